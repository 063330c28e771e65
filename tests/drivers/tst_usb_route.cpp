/*
 * Tests the USB route of the instrument drivers against a simulated instrument, on a virtual clock
 * with event pumping switched off. UsbRoute builds the simulation, a set of simulated FTDI
 * adapters and the shared link state. It installs the instrument on one adapter and points a
 * driver at that adapter's serial number; use() later retargets the driver to another serial. Each
 * test then talks through the Blocking helpers or an InstrumentSession. It checks the reply text
 * or typed status, the bytes each adapter received, and that no adapter handle is left open.
 */
#include <QtTest>

#include "common/Finish.h"
#include "common/BlockingExchanges.h"
#include "drivers/Instrument.h"
#include "drivers/InstrumentSession.h"
#include "link/LinkState.h"
#include "link/Utility.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "sim/SimFtdiAdapters.h"
#include "sim/SimLineEngine.h"
#include "sim/Simulation.h"

namespace {
// Discards every activity message; the route hands it to the link as its activity sink.
struct Sink final : ActivitySink {
    void ShowActivity(const QString&) override {}
};

// A driver on USB, with the simulated instrument behind its own adapter and a plain cable
// with nothing behind it beside it.
struct UsbRoute {
    // The default pairs the "2600" driver family with the matching simulated family;
    // sessionOverUsb passes "4718" with SimFamily::Ref4718 instead.
    explicit UsbRoute(const QString& family = QStringLiteral("2600"),
                      SimFamily simulated = SimFamily::Cal2600)
        : simulation(simulated, clock) {
        clock.setPumpEvents(false);
        link.usb = &adapters;
        link.activity = &sink;
        // Index of the adapter the simulated instrument sits on, later used to read what that
        // adapter was sent or to fault and replug it.
        own = simulation.installOnUsb(adapters);
        driver = Instrument::forFamily(link, family);
        use(simulation.usbSerialNumber());
    }

    // Retargets the driver to the adapter with this serial number, for example PlainCable for one
    // with nothing behind it or "UNPLUGGED" for one that cannot be opened.
    void use(const QString& serialNumber) {
        // Resets the whole record first, so no field of the previously chosen device survives into
        // the new choice.
        link.CurrentUsbDevice = UsbDeviceRecord();
        link.CurrentUsbDevice.SerialNumber = serialNumber;
        driver->useLink(LinkKind::Usb);
        driver->followUsbDevice();
    }

    // Declared before the simulation, the adapters and the link, because members are initialised
    // in declaration order and all three are built on this clock.
    VirtualClock clock;
    Simulation simulation;
    SimFtdiAdapters adapters{clock};
    LinkState link{clock};
    Sink sink;
    int own = 0;
    std::unique_ptr<Instrument> driver;
    // Receives the driver when a test hands it to an InstrumentSession, which is given this
    // pointer rather than the driver itself.
    std::unique_ptr<Instrument> current;
};

const QString PlainCable = QStringLiteral("A50285BI");
}  // namespace

class TestUsbRoute : public QObject {
    Q_OBJECT
private slots:
    void familyStatuses_data();
    void familyStatuses();
    void commandWithoutWaitDiscardsTheReply();
    void typedReplies_data();
    void typedReplies();
    void driverKeepsItsOwnAdapter();
    void nestedExchangeIsBusy();
    void sessionOverUsb();
    void unplugThroughTheSession();
};

// What sits at the far end of the chosen adapter: the instrument, a cable with nothing behind it,
// or an adapter that cannot be opened.
enum class Far { Instrument, Nothing, Absent };
Q_DECLARE_METATYPE(Far)

void TestUsbRoute::familyStatuses_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<Far>("far");
    QTest::addColumn<QString>("reply");
    for (const char* family : {"4718", "2600", "2650"}) {
        // Only the "4718" family counts as a meter here. With an unopenable adapter it returns an
        // empty text, while the calibrator families report "TIMEOUT".
        const bool calibrator = QByteArray(family) != "4718";
        QTest::addRow("%s: adapter that cannot be opened", family)
            << family << Far::Absent << (calibrator ? "TIMEOUT" : "");
        QTest::addRow("%s: nothing answers", family) << family << Far::Nothing << "TIMEOUT";
    }
    QTest::newRow("the instrument answers") << "2600" << Far::Instrument << "*0\r";
}

void TestUsbRoute::familyStatuses() {
    QFETCH(QString, family);
    QFETCH(Far, far);
    QFETCH(QString, reply);
    UsbRoute route(family);
    if (far == Far::Nothing) route.use(PlainCable);
    if (far == Far::Absent) route.use(QStringLiteral("UNPLUGGED"));
    QCOMPARE(Blocking::send(*route.driver, route.clock, QStringLiteral("SYSTEM:PASSWORD 6203518"), true, 2, 1), reply);
    // Only an adapter that cannot be opened marks the link as failed; a silent cable is just a
    // timed-out exchange.
    QCOMPARE(route.link.LinkFailed, far == Far::Absent);
}

void TestUsbRoute::commandWithoutWaitDiscardsTheReply() {
    UsbRoute route;
    QCOMPARE(Blocking::send(*route.driver, route.clock, QStringLiteral("T"), false, 10, 1), QString());
    // A send-only command still goes out, with a carriage return appended: "T" becomes "T\r".
    QCOMPARE(route.adapters.written(route.own), QByteArray("T\r"));
    // Sent without waiting, to nothing: the one-second wait for a line still reads as late.
    route.use(PlainCable);
    const qint64 start = route.clock.monotonicMs();
    QCOMPARE(Blocking::send(*route.driver, route.clock, QStringLiteral("S1"), false, 10, 1),
             QStringLiteral("TIMEOUT"));
    // The time-out argument is 10, yet the exchange ends in under 1100 ms, so a send-only command
    // waits about one second regardless.
    QVERIFY(route.clock.monotonicMs() - start < 1100);
}

enum class Adapter { Own, Plain, Unplugged, NoneChosen };
Q_DECLARE_METATYPE(Adapter)
Q_DECLARE_METATYPE(LinkReply::Status)

void TestUsbRoute::typedReplies_data() {
    QTest::addColumn<Adapter>("adapter");
    QTest::addColumn<bool>("calibrator");
    QTest::addColumn<bool>("waitForAck");
    QTest::addColumn<QString>("waitingBefore");
    QTest::addColumn<LinkReply::Status>("status");
    QTest::addColumn<QString>("driverText");
    // Whether any bytes reached either the instrument's adapter or adapter 1, which takes the
    // plain cable's writes (see driverKeepsItsOwnAdapter).
    QTest::addColumn<bool>("written");
    using S = LinkReply::Status;
    QTest::newRow("answered")
        << Adapter::Own << true << true << "" << S::Complete << "*0\r\n" << true;
    QTest::newRow("send-only, its line dropped")
        << Adapter::Own << true << false << "" << S::Sent << "" << true;
    QTest::newRow("nothing answers") << Adapter::Plain << true << true << "" << S::TimedOut
                                     << "TIMEOUT" << true;
    QTest::newRow("send-only, nothing answers within the second")
        << Adapter::Plain << true << false << "" << S::TimedOut << "TIMEOUT" << true;
    QTest::newRow("unopenable, calibrator")
        << Adapter::Unplugged << true << true << "" << S::TimedOut << "TIMEOUT" << false;
    // The same unopenable adapter gives TimedOut to a calibrator link but NotSent to a meter link,
    // decided by the flag UsbInstrumentLink is built with.
    QTest::newRow("unopenable, reference meter")
        << Adapter::Unplugged << false << true << "" << S::NotSent << "" << false;
    QTest::newRow("no adapter chosen")
        << Adapter::NoneChosen << true << true << "" << S::NotSent << "" << false;
    // Input already waiting makes the exchange OutOfStep. Nothing is written, yet the driver text
    // is still "TIMEOUT".
    QTest::newRow("input waiting before the command")
        << Adapter::Own << true << true << "2.14\r\n" << S::OutOfStep << "TIMEOUT" << false;
    QTest::newRow("input waiting before a send-only command")
        << Adapter::Own << true << false << "2.14\r\n" << S::OutOfStep << "TIMEOUT" << false;
}

// The link's own statuses, and the texts the drivers make of them.
void TestUsbRoute::typedReplies() {
    QFETCH(Adapter, adapter);
    QFETCH(bool, calibrator);
    QFETCH(bool, waitForAck);
    QFETCH(QString, waitingBefore);
    QFETCH(LinkReply::Status, status);
    QFETCH(QString, driverText);
    QFETCH(bool, written);
    UsbRoute route;
    // Used directly, without a driver, so the typed LinkReply can be checked alongside the text
    // the drivers derive from it.
    UsbInstrumentLink usb(route.link, calibrator);
    UsbDeviceRecord device;
    switch (adapter) {
        case Adapter::Own:
            device.SerialNumber = route.simulation.usbSerialNumber();
            break;
        case Adapter::Plain:
            device.SerialNumber = PlainCable;
            break;
        case Adapter::Unplugged:
            device.SerialNumber = QStringLiteral("UNPLUGGED");
            break;
        // Leaves the record default-constructed, so no serial number is chosen.
        case Adapter::NoneChosen:
            break;
    }
    usb.setDevice(device);
    // Plants the input that was already waiting before the command.
    route.link.usbLeftover = waitingBefore;

    const LinkReply reply = Awaiting::finish(
        route.clock, usb.send(QStringLiteral("SYSTEM:PASSWORD 6203518"),
                              {.waitForAck = waitForAck, .timeoutS = 2,
                               .end = PacketEnd::Acknowledgement}));

    QCOMPARE(reply.status, status);
    QCOMPARE(reply.driverText(), driverText);
    QCOMPARE(route.adapters.written(route.own).size() + route.adapters.written(1).size() > 0,
             written);
    // Every case, success or failure, must close the adapter again once the exchange is over.
    QCOMPARE(route.adapters.openHandles(), 0);
}

void TestUsbRoute::driverKeepsItsOwnAdapter() {
    UsbRoute route;
    // A second driver on the same LinkState. It follows the plain cable and so overwrites the
    // shared current device.
    auto other = Instrument::forFamily(route.link, QStringLiteral("2600"));
    route.link.CurrentUsbDevice.SerialNumber = PlainCable;
    other->useLink(LinkKind::Usb);
    other->followUsbDevice();

    // Each puts its own adapter back before it talks.
    QCOMPARE(Blocking::send(*route.driver, route.clock, QStringLiteral("SYSTEM:PASSWORD 6203518"), true, 2, 1),
             QStringLiteral("*0\r"));
    QCOMPARE(Blocking::send(*other, route.clock, QStringLiteral("X"), true, 1, 1), QStringLiteral("TIMEOUT"));
    QCOMPARE(route.adapters.written(1), QByteArray("X\r"));
    // The shared record still names the plain cable, yet the next exchange reaches the instrument,
    // so each driver keeps its own adapter choice.
    QCOMPARE(route.link.CurrentUsbDevice.SerialNumber, PlainCable);
    QCOMPARE(Blocking::send(*route.driver, route.clock, QStringLiteral("SYSTEM:PASSWORD 6203518"), true, 2, 1),
             QStringLiteral("*0\r"));
    QCOMPARE(route.driver->description(), QStringLiteral("Belvoraxen 2600\r\nUSB \r\n"));
}

void TestUsbRoute::nestedExchangeIsBusy() {
    UsbRoute route;
    QString nested;
    // Fires while the outer exchange writes to the instrument's adapter. The guard ensures only
    // the first write starts a nested exchange.
    route.adapters.setWriteHook(route.own, [&](const QByteArray&) {
        if (nested.isEmpty()) nested = Blocking::send(*route.driver, route.clock, QStringLiteral("T"), true, 5, 1);
    });
    Blocking::send(*route.driver, route.clock, QStringLiteral("SYSTEM:PASSWORD 6203518"), true, 2, 1);
    // A second exchange started while one is in progress on the same driver is refused with
    // "BUSY".
    QCOMPARE(nested, QStringLiteral("BUSY"));
    // Only the outer command was written; the refused nested one never reached the adapter.
    QCOMPARE(route.adapters.written(route.own), QByteArray("SYSTEM:PASSWORD 6203518\r"));
}

void TestUsbRoute::sessionOverUsb() {
    UsbRoute route(QStringLiteral("4718"), SimFamily::Ref4718);
    // The session is given route.current, so the driver is moved there first.
    route.current = std::move(route.driver);
    InstrumentSession session(route.current, route.link, nullptr);
    QObject owner;
    Operation op = session.begin(&owner);
    QVERIFY(op);

    const QString identity = Blocking::identify(op, *op.driver());
    QVERIFY2(route.current->recognises(identity), qPrintable(identity));
    QVERIFY(identity.contains(QStringLiteral("4718")));
    const Reply reply = Blocking::send(op, QStringLiteral("T"), true, 5, 1);
    QCOMPARE(reply.status(), Reply::Status::Accepted);
    // An accepted reply to "T" over this route carries more than two lines.
    QVERIFY(reply.lines().size() > 2);
    // Held open for the operation, so that an answer arriving between its exchanges is seen.
    QCOMPARE(route.adapters.openHandles(), 1);
    // Releasing the operation closes the adapter the session held open.
    op = Operation();
    QCOMPARE(route.adapters.openHandles(), 0);
}

void TestUsbRoute::unplugThroughTheSession() {
    UsbRoute route;
    route.current = std::move(route.driver);
    InstrumentSession session(route.current, route.link, nullptr);
    QObject owner;
    SimLineEngine& far = *route.adapters.engine(route.own);
    // The simulated instrument vanishes partway through, after eight characters of line traffic.
    far.setFault(SimFault::Vanish);
    far.setVanishAfterCharacters(8);
    QSignalSpy lost(&route.link.usbStatus, &LinkStatus::lost);

    {
        Operation op = session.begin(&owner);
        const qint64 start = route.clock.monotonicMs();
        const Reply reply = Blocking::send(op, QStringLiteral("T"), true, 10, 1);
        QCOMPARE(reply.status(), Reply::Status::PortLost);
        QVERIFY(reply.failed());
        // The line time of eight characters and a few polls, not the ten-second time-out.
        QVERIFY(route.clock.monotonicMs() - start < 200);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(route.link.usbStatus.state(), LinkStatus::State::Lost);
        QCOMPARE(route.adapters.openHandles(), 0);
    }

    // Clears the fault and replugs the same adapter; a new operation then works again through the
    // same session.
    far.setFault(SimFault::None);
    route.adapters.plug(route.own);
    Operation op = session.begin(&owner);
    QCOMPARE(Blocking::send(op, QStringLiteral("T"), true, 10, 1).status(), Reply::Status::Accepted);
}

// Generates main() with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestUsbRoute)
#include "tst_usb_route.moc"
