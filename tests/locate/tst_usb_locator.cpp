/*
 * Exercises the USB locator against simulated FTDI adapters and simulated instruments, all running
 * on the bench's virtual clock. The locator's jobs are listing adapters and asking each who it is,
 * selecting one as the instrument's link, autolocating a meter, picking an adapter by its
 * description alone, and a one-line test exchange. Each test builds a UsbBench, adds adapters or a
 * simulation behind one, and begins an Operation on the bench's session. Awaiting::finish then
 * drives the locator's coroutine to completion on the bench clock. Assertions read the locator's
 * rows, the recorded message boxes, the stored settings, the bytes each adapter was sent, open
 * handle counts, and the current driver's link kind.
 */
#include <QtTest>

#include "common/Finish.h"
#include "common/SerialBench.h"
#include "common/WhenAsked.h"
#include "drivers/Instrument.h"
#include "link/UsbLink.h"
#include "locate/UsbLocator.h"
#include "platform/Awaiting.h"
#include "sim/SimFtdiAdapters.h"
#include "sim/SimInstrument.h"

namespace {
// Expected box titles: AppTitle after a manual selection, AutolocationTitle after autolocate;
// PlainCable is the serial number the simulation's plain cable is listed with.
const QString AppTitle = QStringLiteral("Calibrator Setup");
const QString AutolocationTitle = QStringLiteral("USB Autolocation");
const QString PlainCable = QStringLiteral("A50285BI");

// Turns the SettingsKeys C strings into QString for settings lookups.
QString key(const char* name) { return QString::fromLatin1(name); }

// The context of the program with simulated USB adapters where the FTDI library would be.
struct UsbBench : SerialBench {
    // The bench's driver family defaults to "2600". Pointing ctx.link.usb at the simulated
    // adapters is what lets the locator reach them; the missing-library case sets it back to null.
    explicit UsbBench(const QString& family = QStringLiteral("2600")) : SerialBench(family) {
        ctx.link.usb = &adapters;
    }
    // Members are destroyed before the SerialBench base, so the context's pointer is cleared first
    // rather than left on destroyed adapters.
    ~UsbBench() { ctx.link.usb = nullptr; }

    // The simulated instrument behind its own adapter, with a plain cable beside it.
    Simulation& instrumentOnUsb(SimFamily family) {
        // Kept in the bench's list so the returned reference stays valid. The installed meter is
        // adapter 0 and its cable adapter 1, matching the row order the tests expect.
        simulations.push_back(std::make_unique<Simulation>(family, clock, nullptr));
        simulations.back()->installOnUsb(adapters);
        return *simulations.back();
    }

    // Texts of every recorded box, in the order shown; boxTitle gives the last box's title, or an
    // empty string when none was shown.
    QStringList boxTexts() const {
        QStringList texts;
        for (const MessageBoxRequest& box : dialogs.shown()) texts << box.text;
        return texts;
    }
    QString boxTitle() const {
        return dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().title;
    }
    // The USB record held by the current driver, used to check that a selection reached the driver
    // and not only the context.
    const UsbDeviceRecord& driverAdapter() {
        return ctx.CurrentDriver->usbDevice();
    }

    SimFtdiAdapters adapters{clock};
    UsbLocator locator{ctx};
};

// Column 0 gives names, 1 serial numbers, and any other value the replies.
QStringList column(const UsbLocator& locator, int which) {
    QStringList texts;
    for (const UsbListRow& row : locator.rows())
        texts << (which == 0 ? row.name : which == 1 ? row.serialNumber : row.reply);
    return texts;
}
}  // namespace

// Each slot is one test; a slot ending in _data supplies the rows for the slot of the same name.
class TestUsbLocator : public QObject {
    Q_OBJECT
private slots:
    void listsAdaptersWithWhatAnswers();
    void listingRetriesUntilAdaptersAppear();
    void nothingToList_data();
    void nothingToList();
    void selectDevice();
    void selectOnlyFromTheListOnShow();
    void autolocate_data();
    void autolocate();
    void automaticByAdapterId_data();
    void automaticByAdapterId();
    void testTerminal();
    void questionsGoThroughTheSession_data();
    void questionsGoThroughTheSession();
    void closingTheWindowEndsTheSearch_data();
    void closingTheWindowEndsTheSearch();
};

void TestUsbLocator::listsAdaptersWithWhatAnswers() {
    UsbBench bench;
    bench.instrumentOnUsb(SimFamily::Ref4718);
    Operation op = bench.ctx.session.begin(this);

    // listDevices yields the number of rows listed: here the meter and its cable.
    QCOMPARE(Awaiting::finish(bench.clock, bench.locator.listDevices(op)), 2);

    QCOMPARE(column(bench.locator, 0),
             (QStringList{QStringLiteral("Belvoraxen 4718 USB"), QStringLiteral("FT232R USB UART")}));
    QCOMPARE(column(bench.locator, 1), (QStringList{QStringLiteral("BVX471801"), PlainCable}));
    const QString identity = bench.locator.devices().at(0).Identity;
    QVERIFY2(identity.startsWith(QStringLiteral("Belvoraxen,4718")), qPrintable(identity));
    // The reply's CR LF is not shown.
    QVERIFY(!identity.contains(QLatin1Char('\r')) && !identity.contains(QLatin1Char('\n')));
    QCOMPARE(column(bench.locator, 2), (QStringList{identity, QStringLiteral("No Reply")}));
    // Both were asked; both are closed again.
    QCOMPARE(bench.adapters.written(1), QByteArray("*IDN?\r"));
    QCOMPARE(bench.adapters.openHandles(), 0);
    QVERIFY(bench.dialogs.shown().isEmpty());
}

void TestUsbLocator::listingRetriesUntilAdaptersAppear() {
    UsbBench bench;
    bench.instrumentOnUsb(SimFamily::Cal2600);
    bench.adapters.unplug(0);
    bench.adapters.unplug(1);
    // Both adapters return only at 600 ms, so the first tries find nothing and the listing must
    // keep retrying; the clock check below confirms the waits happened.
    bench.clock.callAfter(600, nullptr, [&] {
        bench.adapters.plug(0);
        bench.adapters.plug(1);
    });
    Operation op = bench.ctx.session.begin(this);
    QCOMPARE(Awaiting::finish(bench.clock, bench.locator.listDevices(op)), 2);
    // Listed on the third try, each try followed by its 250 ms.
    QCOMPARE(bench.locator.listedCount(), 2);
    QVERIFY(bench.clock.monotonicMs() >= 750);
}

// Three ways a listing comes up empty or unusable; declared as a metatype so it can be a QTest
// column.
enum class Missing { Adapters, Permission, Library };
Q_DECLARE_METATYPE(Missing)

void TestUsbLocator::nothingToList_data() {
    QTest::addColumn<Missing>("missing");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("no adapter attached") << Missing::Adapters << QStringList();
    QTest::newRow("no permission")
        << Missing::Permission
        << QStringList{QStringLiteral("no permission to open the USB adapter; see README")};
    QTest::newRow("no FTDI library")
        << Missing::Library
        << QStringList{QStringLiteral("USB adapters cannot be reached: neither libftdi1 nor the "
                                      "FTDI D2XX library is installed; see README")};
}

// With no adapters or no library, the locator retries five times before showing a placeholder row.
// With no permission both rows are listed but neither can be opened, so both read "No Reply".
void TestUsbLocator::nothingToList() {
    QFETCH(Missing, missing);
    QFETCH(QStringList, boxes);
    UsbBench bench;
    if (missing == Missing::Permission) {
        // Listed, but not to be opened: what the user meets without the udev rule.
        bench.instrumentOnUsb(SimFamily::Cal2600);
        bench.adapters.setProblem(FtdiProblem::NoPermission);
    }
    // A null adapter interface is how the bench presents a missing FTDI library.
    if (missing == Missing::Library) bench.ctx.link.usb = nullptr;
    Operation op = bench.ctx.session.begin(this);

    Awaiting::finish(bench.clock, bench.locator.listDevices(op));
    if (missing != Missing::Permission) {
        QCOMPARE(column(bench.locator, 0), QStringList{QStringLiteral("No USB Devices Detected")});
        // Five tries, 250 ms each.
        QCOMPARE(bench.clock.monotonicMs(), qint64(5 * 250));
    } else {
        QCOMPARE(column(bench.locator, 2),
                 (QStringList{QStringLiteral("No Reply"), QStringLiteral("No Reply")}));
    }
    QCOMPARE(bench.boxTexts(), boxes);

    // Only the placeholder list is checked for selection; with no permission the rows are real
    // adapters.
    if (missing == Missing::Permission) return;
    bench.dialogs.clear();
    // Row 0 is the placeholder, so selecting it fails: an error box, nothing stored, and the
    // driver stays on its serial link.
    bench.locator.selectDevice(op, 0);
    QCOMPARE(bench.boxTexts(), QStringList{QStringLiteral("Error setting USB Device")});
    QVERIFY(!bench.settings.contains(key(SettingsKeys::USB_SerialNumber)));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
}

void TestUsbLocator::selectDevice() {
    UsbBench bench;
    bench.instrumentOnUsb(SimFamily::Cal2600);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, bench.locator.listDevices(op));

    // With two rows listed, -1 picks nothing; compare the single-row case, where -1 takes the only
    // row.
    bench.locator.selectDevice(op, -1);
    QCOMPARE(bench.boxTexts(), QStringList{QStringLiteral("No Device Selected")});
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);

    // Spied before selecting so exactly one activeChanged from this selection is counted.
    QSignalSpy active(&bench.locator, &UsbLocator::activeChanged);
    bench.dialogs.clear();
    // Selecting the cable stores the interface, the adapter's name and its serial, and switches
    // the driver to USB.
    bench.locator.selectDevice(op, 1);
    QCOMPARE(bench.boxTexts(), QStringList{PlainCable + QStringLiteral(" selected")});
    QCOMPARE(bench.boxTitle(), AppTitle);
    QCOMPARE(active.count(), 1);
    QCOMPARE(bench.ctx.link.CurrentUsbDevice.SerialNumber, PlainCable);
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_Interface)), QStringLiteral("USB"));
    QCOMPARE(bench.settings.read(key(SettingsKeys::USB_Name)), QStringLiteral("FT232R USB UART"));
    QCOMPARE(bench.settings.read(key(SettingsKeys::USB_SerialNumber)), PlainCable);
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Usb);
    QCOMPARE(bench.driverAdapter().SerialNumber, PlainCable);
}

void TestUsbLocator::selectOnlyFromTheListOnShow() {
    UsbBench bench;
    bench.adapters.addAdapter(QStringLiteral("Only Cable"), QStringLiteral("ONLY0001"), nullptr);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, bench.locator.listDevices(op));
    // A single row is chosen without being selected.
    bench.locator.selectDevice(op, -1);
    QCOMPARE(bench.ctx.link.CurrentUsbDevice.SerialNumber, QStringLiteral("ONLY0001"));

    // Pulled out and listed again: the earlier listing's adapter is not on show any more.
    bench.adapters.unplug(0);
    Awaiting::finish(bench.clock, bench.locator.listDevices(op));
    bench.dialogs.clear();
    // After the replug, index 0 no longer names a listed adapter, so selection fails.
    bench.locator.selectDevice(op, 0);
    QCOMPARE(bench.boxTexts(), QStringList{QStringLiteral("Error setting USB Device")});
}

// The bench is set to the 4718 family: a 4718 behind its adapter is found, while a 2600 calibrator
// is not accepted.
void TestUsbLocator::autolocate_data() {
    QTest::addColumn<SimFamily>("family");
    QTest::addColumn<bool>("found");
    QTest::newRow("a 4718 behind its adapter") << SimFamily::Ref4718 << true;
    QTest::newRow("a calibrator is not what it looks for") << SimFamily::Cal2600 << false;
}

void TestUsbLocator::autolocate() {
    QFETCH(SimFamily, family);
    QFETCH(bool, found);
    UsbBench bench(QStringLiteral("4718"));
    Simulation& simulation = bench.instrumentOnUsb(family);
    Operation op = bench.ctx.session.begin(this);

    Awaiting::finish(bench.clock, bench.locator.autolocate(op));

    QCOMPARE(bench.boxTitle(), AutolocationTitle);
    // Exactly one box in either outcome.
    QCOMPARE(bench.dialogs.shown().size(), 1);
    if (!found) {
        QCOMPARE(bench.boxTexts(), QStringList{QStringLiteral("No device detected")});
        QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
        return;
    }
    const QString identity = bench.locator.devices().at(0).Identity;
    // Success text: the identity, " selected", CR LF, then the adapter's serial in parentheses.
    QCOMPARE(bench.boxTexts(), QStringList{identity + QStringLiteral(" selected\r\n(") +
                                           simulation.usbSerialNumber() + QStringLiteral(")")});
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Usb);
    QCOMPARE(bench.driverAdapter().SerialNumber, simulation.usbSerialNumber());
    QCOMPARE(bench.settings.read(key(SettingsKeys::USB_SerialNumber)),
             simulation.usbSerialNumber());
    // Listed and asked, then asked again: two questions through each adapter.
    QCOMPARE(bench.adapters.written(1), QByteArray("*IDN?\r*IDN?\r"));
    // And the link works: the driver reaches the meter over USB.
    const QString answer =
        Awaiting::finish(bench.clock, op.identification(*bench.ctx.CurrentDriver));
    QVERIFY(bench.ctx.CurrentDriver->recognises(answer));
}

// Each row gives the adapters' descriptions in order, the index expected to be chosen (-1 for
// none), the single expected box, and whether the link switches to USB. A listed "FT232R USB UART"
// is taken, the maker's name matches in a different case, otherwise the first adapter is used
// without switching.
void TestUsbLocator::automaticByAdapterId_data() {
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("switched");
    QTest::newRow("a plain 232 cable listed first is taken")
        << QStringList{"FT232R USB UART", "Belvoraxen 2600 USB"} << 0
        << "Using FT232R USB UART (SER0)" << true;
    QTest::newRow("the maker's name, in any case")
        << QStringList{"USB Serial Converter", "BelvoraXen Interface"} << 1
        << "Using BelvoraXen Interface (SER1)" << true;
    QTest::newRow("nothing known: the first, without switching the link")
        << QStringList{"USB Serial Converter", "Other Cable"} << 0
        << "No Belvoraxen USB Devices Found\rUsing USB Serial Converter" << false;
    QTest::newRow("no adapter") << QStringList{} << -1 << "No USB Devices Found" << false;
}

void TestUsbLocator::automaticByAdapterId() {
    QFETCH(QStringList, descriptions);
    QFETCH(int, chosen);
    QFETCH(QString, box);
    QFETCH(bool, switched);
    UsbBench bench;
    // Serials are SER followed by the index, so a row's chosen index maps straight to its expected
    // serial.
    for (int i = 0; i < descriptions.size(); ++i)
        bench.adapters.addAdapter(descriptions.at(i), QStringLiteral("SER%1").arg(i), nullptr);
    Operation op = bench.ctx.session.begin(this);

    Awaiting::finish(bench.clock, bench.locator.automaticByAdapterId(op));

    QCOMPARE(bench.boxTexts(), QStringList{box});
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(),
             switched ? LinkKind::Usb : LinkKind::Serial);
    // Nobody was asked who they are: the reply column stays "-".
    for (int i = 0; i < descriptions.size(); ++i) QVERIFY(bench.adapters.written(i).isEmpty());
    // With no adapter nothing is chosen or stored.
    if (chosen < 0) {
        QVERIFY(!bench.settings.contains(key(SettingsKeys::USB_SerialNumber)));
        return;
    }
    // No adapter was asked, so every reply cell keeps "-".
    QCOMPARE(column(bench.locator, 2), QStringList(descriptions.size(), QStringLiteral("-")));
    const QString serial = QStringLiteral("SER%1").arg(chosen);
    QCOMPARE(bench.ctx.link.CurrentUsbDevice.SerialNumber, serial);
    if (!switched) {
        // Only the window's adapter: not the instrument's link, so not stored as one, or the
        // next start would take it for the link.
        QVERIFY(!bench.settings.contains(key(SettingsKeys::USB_SerialNumber)));
        QVERIFY(!bench.settings.contains(key(SettingsKeys::USB_Name)));
        QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
        return;
    }
    QCOMPARE(bench.settings.read(key(SettingsKeys::USB_SerialNumber)), serial);
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_Interface)), QStringLiteral("USB"));
}

void TestUsbLocator::testTerminal() {
    UsbBench bench;
    Simulation& simulation = bench.instrumentOnUsb(SimFamily::Cal2600);
    Operation op = bench.ctx.session.begin(this);
    // testExchange talks to the context's current USB device, so setting its serial picks the
    // adapter.
    bench.ctx.link.CurrentUsbDevice.SerialNumber = simulation.usbSerialNumber();

    const QString id = Awaiting::finish(
        bench.clock,
        bench.locator.testExchange(op, QStringLiteral("*IDN?"), PacketEnd::FirstLine, false));
    // The reply keeps its trailing CR.
    QVERIFY2(id.startsWith(QStringLiteral("Belvoraxen,26")) && id.endsWith(QLatin1Char('\r')),
             qPrintable(id));
    QCOMPARE(bench.adapters.written(0), QByteArray("*IDN?\r"));

    // The cable opens but never answers, so the exchange ends in "Read Timeout\r".
    bench.ctx.link.CurrentUsbDevice.SerialNumber = PlainCable;
    QCOMPARE(Awaiting::finish(bench.clock, bench.locator.testExchange(op, QStringLiteral("x"),
                                                                      PacketEnd::FirstLine, true)),
             QStringLiteral("Read Timeout\r"));
    // No adapter has this serial, so opening fails.
    bench.ctx.link.CurrentUsbDevice.SerialNumber = QStringLiteral("GONE");
    QCOMPARE(Awaiting::finish(bench.clock, bench.locator.testExchange(op, QStringLiteral("x"),
                                                                      PacketEnd::FirstLine, true)),
             QStringLiteral("Error Opening Device\r"));
    // The same failure with the last argument false yields an empty string instead of the error
    // text.
    QCOMPARE(Awaiting::finish(bench.clock, bench.locator.testExchange(op, QStringLiteral("x"),
                                                                      PacketEnd::FirstLine, false)),
             QString());
}

void TestUsbLocator::questionsGoThroughTheSession_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("List USB Devices") << "list";
    QTest::newRow("Autolocate") << "autolocate";
    QTest::newRow("the test line") << "test";
}

void TestUsbLocator::questionsGoThroughTheSession() {
    QFETCH(QString, action);
    UsbBench bench;
    Simulation& simulation = bench.instrumentOnUsb(SimFamily::Ref4718);
    bench.ctx.link.CurrentUsbDevice.SerialNumber = simulation.usbSerialNumber();
    // What the session owes the instrument (a standby after a lost link) must reach it before
    // any question of the window.
    QObject owner;
    int preambles = 0;
    // Starts non-empty so the comparison below fails unless the preamble actually ran.
    QByteArray writtenBefore = "not run";
    // (Nothing here is awaited, so the captures are used before the preamble could suspend.)
    bench.ctx.session.addPreamble(&owner, [&](Operation&) -> QCoro::Task<> {
        ++preambles;
        writtenBefore = bench.adapters.written(0) + bench.adapters.written(1);
        co_return;
    });
    Operation op = bench.ctx.session.begin(this);

    if (action == QLatin1String("list"))
        Awaiting::finish(bench.clock, bench.locator.listDevices(op));
    if (action == QLatin1String("autolocate"))
        Awaiting::finish(bench.clock, bench.locator.autolocate(op));
    if (action == QLatin1String("test"))
        Awaiting::finish(bench.clock, bench.locator.testExchange(op, QStringLiteral("*IDN?"),
                                                                 PacketEnd::FirstLine, true));

    // The preamble runs once, and nothing had been written to either adapter when it did.
    QCOMPARE(preambles, 1);
    QCOMPARE(writtenBefore, QByteArray());
    QVERIFY(bench.adapters.written(0).startsWith("*IDN?\r"));
    // Every adapter opened for the question is closed again.
    QCOMPARE(bench.adapters.openHandles(), 0);
    // The window's own adapter is the current one again after every adapter was asked.
    QCOMPARE(bench.ctx.link.CurrentUsbDevice.SerialNumber, simulation.usbSerialNumber());
}

void TestUsbLocator::closingTheWindowEndsTheSearch_data() {
    QTest::addColumn<bool>("autolocating");
    QTest::newRow("List USB Devices") << false;
    QTest::newRow("Autolocate") << true;
}

void TestUsbLocator::closingTheWindowEndsTheSearch() {
    // The window closed while the meter's adapter was being asked: the meter's answer is not
    // taken, the cable beside it is not asked, and the link stays on what it was.
    QFETCH(bool, autolocating);
    UsbBench bench(QStringLiteral("4718"));
    Simulation& simulation = bench.instrumentOnUsb(SimFamily::Ref4718);
    // A stored serial that must survive the stopped search unchanged.
    bench.ctx.link.CurrentUsbDevice.SerialNumber = QStringLiteral("STORED01");
    QObject window;
    // When the meter is asked who it is, the session is asked to stop the operation owned by the
    // window.
    whenAskedWhoItIs(simulation, [&] { bench.ctx.session.requestStop(&window); });
    // The window owns the operation, so its stop request ends this search.
    Operation op = bench.ctx.session.begin(&window);

    if (autolocating) {
        Awaiting::finish(bench.clock, bench.locator.autolocate(op));
    } else {
        // The listing still reports both rows even though it was stopped before taking any reply.
        QCOMPARE(Awaiting::finish(bench.clock, bench.locator.listDevices(op)), 2);
    }

    // A single question in total: the meter was asked, the cable never.
    QCOMPARE(bench.adapters.written(0) + bench.adapters.written(1), QByteArray("*IDN?\r"));
    // The meter's answer is dropped, so both reply cells keep "-".
    QCOMPARE(column(bench.locator, 2), (QStringList{QStringLiteral("-"), QStringLiteral("-")}));
    QVERIFY(bench.dialogs.shown().isEmpty());
    QCOMPARE(bench.adapters.openHandles(), 0);
    QCOMPARE(bench.ctx.link.CurrentUsbDevice.SerialNumber, QStringLiteral("STORED01"));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
    QVERIFY(!bench.settings.contains(key(SettingsKeys::USB_SerialNumber)));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
}

// Runs without a GUI application; boxes are only recorded by the bench, never displayed.
QTEST_GUILESS_MAIN(TestUsbLocator)
#include "tst_usb_locator.moc"
