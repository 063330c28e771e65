/*
 * Drives the Options window, which picks the DVM1 link as an RS232 port or a GPIB address, against
 * a GpibBench of simulated serial ports, GPIB bus and instruments. OpenOptions shows the window as
 * the main window would; press clicks a button and then finishOperations advances the bench clock
 * until the session's operation has ended. Scripted dialogs record every message box and answer
 * from a queue that tests fill with answerNext before the click, and boxTexts, callTimes and the
 * bus call log read back what happened. The parsing helpers gpibAddressToApply, changeAddressValue
 * and gpibAddressCommand are checked on their own through data rows before the window tests.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <optional>

#include "common/BlockingExchanges.h"
#include "common/GpibBench.h"
#include "common/Operations.h"
#include "common/ScriptedDialogs.h"
#include "common/WhenAsked.h"
#include "common/WindowProbe.h"
#include "locate/OptionsWindow.h"
#include "locate/LinkOptions.h"
#include "sim/SimInstrument.h"

Q_DECLARE_METATYPE(std::optional<qint16>)
Q_DECLARE_METATYPE(MsgIcon)

namespace {
// Titles the message boxes are expected to carry: identification for search questions and scan
// errors, address change for board errors met while changing an address, and the application title
// for plain notices.
const QString IdentificationTitle = QStringLiteral("Instrument Identification");
const QString AddressChangeTitle = QStringLiteral("GPIB Address Change");
const QString AppTitle = QStringLiteral("Calibrator Setup");
// Identification strings as the default simulated instrument and the Ref4718 simulation answer
// them, used to build the expected box texts.
const QString Id2614 = QStringLiteral("Belvoraxen,2614,SIM00001,2.14");
const QString Id4718 = QStringLiteral("Belvoraxen,4718,SIM00003,1.27");
// Ends each serial identification line inside a question's text.
constexpr QChar CR = QLatin1Char('\r');


// SettingsKeys are char strings; this turns one into the QString key the settings store takes.
QString key(const char* name) { return QString::fromLatin1(name); }

// The window as the main window opens it, loaded.
struct OpenOptions {
    // Shown at once so load runs as it does when the main window opens the window; the destructor
    // closes it so no test leaves it open.
    explicit OpenOptions(GpibBench& bench) : form(bench.ctx), m_bench(bench) { form.show(); }
    ~OpenOptions() { form.close(); }

    // A real click on the radio button, so the window's own handlers switch frames as they would
    // for a technician: _1 is GPIB, _0 is RS232.
    void chooseGpib(bool gpib) {
        child<QRadioButton>(form, gpib ? "Option_DVM1_Interface_1" : "Option_DVM1_Interface_0")
            ->click();
    }
    void click(const char* button) { child<QAbstractButton>(form, button)->click(); }
    // A click that starts an operation returns at its first wait; the test lets it end.
    void press(const char* button) {
        click(button);
        finishOperations(m_bench.clock, m_bench.ctx.session);
    }
    // Find DMM runs the serial search or the bus scan, whichever link is chosen, and returns only
    // once it has ended.
    void findDmm() { press("Command_DVM1_Locate_0"); }
    QComboBox& address() { return *child<QComboBox>(form, "Combo_GPIB1"); }
    // findText gives -1 for a text not in the list, and setCurrentIndex(-1) leaves the combo
    // blank; that is how an empty text chooses no new address.
    void setNewAddress(const QString& text) {
        QComboBox* combo = child<QComboBox>(form, "Combo_GPIB_NewAddress");
        combo->setCurrentIndex(combo->findText(text));
    }
    QListWidget& ports() { return *child<QListWidget>(form, "List_RS2321"); }
    QStringList portEntries() {
        QStringList texts;
        for (int i = 0; i < ports().count(); ++i) texts << ports().item(i)->text();
        return texts;
    }
    // Empty when no port is selected, so rows can expect "" for no selection.
    QString selectedPort() {
        const QList<QListWidgetItem*> selected = ports().selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->text();
    }

    OptionsWindow form;

private:
    GpibBench& m_bench;
};

QStringList boxTexts(const ScriptedDialogs& dialogs) {
    QStringList texts;
    for (const MessageBoxRequest& box : dialogs.shown()) texts << box.text;
    return texts;
}

// Bench clock times in milliseconds of one kind of bus call to one address, in call order, so
// tests can measure the delays between calls.
QList<qint64> callTimes(const SimGpibBus& bus, SimGpibCall kind, int address) {
    QList<qint64> times;
    for (const SimGpibBus::Call& call : bus.calls()) {
        if (call.call == kind && call.address == address) times << call.atMs;
    }
    return times;
}

// What the window and the cursor look like while the instrument hears a command.
struct DuringExchange {
    // Defaults are the opposite of what a busy window shows, so a watch that never fires fails the
    // checks.
    bool hourglass = false;
    bool okEnabled = true;
    bool findEnabled = true;
};

// Takes a snapshot at each exchange with the simulated instrument; the last exchange overwrites
// earlier ones.
void watch(OptionsWindow& form, Simulation& simulation, DuringExchange& seen) {
    QObject::connect(&simulation.instrument(), &SimInstrument::exchanged, &form, [&form, &seen] {
        seen.hourglass = QApplication::overrideCursor() != nullptr;
        seen.okEnabled = child<QPushButton>(form, "Command_OK")->isEnabled();
        seen.findEnabled = child<QPushButton>(form, "Command_DVM1_Locate_0")->isEnabled();
    });
}
}  // namespace

// The ways the GPIB board or its library can fail, each set up on the bench by inject.
enum class BoardFault { NoLibrary, NoBoard, BusError, Locked, OpenFails };
Q_DECLARE_METATYPE(BoardFault)

// The ways a technician leaves the window.
enum class WayOut { CancelButton, Escape, CloseBox };
Q_DECLARE_METATYPE(WayOut)

namespace {
// NoLibrary takes the GPIB library out of the context altogether; the next three make the board
// report an error, and OpenFails makes opening a device fail.
void inject(GpibBench& bench, BoardFault fault) {
    switch (fault) {
        case BoardFault::NoLibrary:
            bench.ctx.gpib.setLibrary(nullptr);
            break;
        case BoardFault::NoBoard:
            bench.bus.setBoardError(Gpib::ENEB);
            break;
        case BoardFault::BusError:
            bench.bus.setBoardError(Gpib::EBUS);
            break;
        case BoardFault::Locked:
            bench.bus.setBoardError(Gpib::ELCK);
            break;
        case BoardFault::OpenFails:
            bench.bus.setOpenFails(true);
            break;
    }
}

// Shared by the scan and the address change, so one fault gives the same message text in both; the
// tests differ only in the title they expect.
void boardFaultRows() {
    QTest::addColumn<BoardFault>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("no GPIB library on the machine")
        << BoardFault::NoLibrary << "GPIB Interface Not Installed";
    QTest::newRow("no board (7)") << BoardFault::NoBoard << "GPIB Interface Not Installed";
    QTest::newRow("bus error (14)") << BoardFault::BusError << "No GPIB Devices on Bus";
    QTest::newRow("locked (21)") << BoardFault::Locked << "GPIB Already Locked";
    QTest::newRow("descriptor -1") << BoardFault::OpenFails << "Error initalising GPIB";
}
}  // namespace

class TestFormOptions : public QObject {
    Q_OBJECT
private slots:
    void gpibAddressToApply_data();
    void gpibAddressToApply();
    void changeAddressValue_data();
    void changeAddressValue();
    void addressCommand_data();
    void addressCommand();

    void load_data();
    void load();
    void portList_data();
    void portList();
    void okValidation_data();
    void okValidation();
    void okKeepsTheFamily_data();
    void okKeepsTheFamily();
    void okClosesTheMainPort();
    void cancelStoresNothing();

    void serialSearch_data();
    void serialSearch();
    void serialSearchLeavesTheMainPortAlone();
    void cancelDuringASearchStopsIt();
    void everyWayOutDuringASearchStopsIt_data();
    void everyWayOutDuringASearchStopsIt();
    void anotherWindowsOperationHoldsTheButtons_data();
    void anotherWindowsOperationHoldsTheButtons();

    void scanAsksForEachListener();
    void scanWithoutAYes_data();
    void scanWithoutAYes();
    void scanOpensTheBoardTwice();
    void scanSilentListener();
    void scanBoardFailure_data();
    void scanBoardFailure();
    void scanBusErrorOnListenerCheck();
    void scanAfterRefusedRegistration();

    void changeAddress_data();
    void changeAddress();
    void changeAddressFailures_data();
    void changeAddressFailures();
    void changeAddressSelection_data();
    void changeAddressSelection();
    void changeAddressBoardFailure_data();
    void changeAddressBoardFailure();
    void changeAddressBusErrorOnNewAddress();

    void windowIsModal();
    void controls_data();
    void controls();
};

// The rows show the range check acts on the parsed number before rounding: any value above 0 and
// below 25 passes, so 0.5 gives 0 and 24.9 gives 25. Leading blanks and a tail after the number
// are tolerated, an exponent is read, and a number too large to hold is refused.
void TestFormOptions::gpibAddressToApply_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint16>>("applied");
    QTest::newRow("empty") << "" << std::optional<qint16>();
    QTest::newRow("letters") << "abc" << std::optional<qint16>();
    QTest::newRow("24 is the highest") << "24" << std::optional<qint16>(24);
    QTest::newRow("25 is refused") << "25" << std::optional<qint16>();
    QTest::newRow("0 is refused") << "0" << std::optional<qint16>();
    QTest::newRow("0.5 passes and rounds to 0") << "0.5" << std::optional<qint16>(0);
    QTest::newRow("negative") << "-3" << std::optional<qint16>();
    QTest::newRow("exponent") << "1e1" << std::optional<qint16>(10);
    QTest::newRow("blanks and a tail") << " 7 x" << std::optional<qint16>(7);
    QTest::newRow("just below 25 rounds up") << "24.9" << std::optional<qint16>(25);
    QTest::newRow("too large for a number") << "1e999" << std::optional<qint16>();
}

void TestFormOptions::gpibAddressToApply() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint16>, applied);
    QCOMPARE(::gpibAddressToApply(text), applied);
}

// Here rounding comes first and the rounded address must be 1 to 24: 0.5 becomes 0 and is refused,
// 24.4 becomes 24, 24.6 becomes 25 and is refused.
void TestFormOptions::changeAddressValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint16>>("address");
    QTest::newRow("nothing chosen") << "" << std::optional<qint16>();
    QTest::newRow("1") << "1" << std::optional<qint16>(1);
    QTest::newRow("24") << "24" << std::optional<qint16>(24);
    QTest::newRow("25") << "25" << std::optional<qint16>();
    QTest::newRow("0.5 rounds to 0") << "0.5" << std::optional<qint16>();
    QTest::newRow("24.4 rounds to 24") << "24.4" << std::optional<qint16>(24);
    QTest::newRow("24.6 rounds to 25") << "24.6" << std::optional<qint16>();
}

void TestFormOptions::changeAddressValue() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint16>, address);
    QCOMPARE(::changeAddressValue(text), address);
}

// The address is zero-padded to two digits and the command ends with a newline.
void TestFormOptions::addressCommand_data() {
    QTest::addColumn<qint16>("address");
    QTest::addColumn<QString>("command");
    QTest::newRow("one digit gets a zero") << qint16(5) << "SYST:COMM:GPIB:ADDR 05\n";
    QTest::newRow("two digits") << qint16(15) << "SYST:COMM:GPIB:ADDR 15\n";
}

void TestFormOptions::addressCommand() {
    QFETCH(qint16, address);
    QFETCH(QString, command);
    QCOMPARE(gpibAddressCommand(address), command);
}

// Each row gives settings written before the window opens, whether GPIB is chosen, the address
// text shown and the family list. With nothing stored only 2600 is listed; a stored family other
// than 2600 is added after it and shown. Interface names match exactly, so "gpib" leaves RS232,
// and a stored address is shown as typed, "1e1" included.
void TestFormOptions::load_data() {
    QTest::addColumn<QStringList>("stored");  // key, value, key, value ...
    QTest::addColumn<bool>("gpib");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("families");  // the family list; the first is shown
    QTest::newRow("nothing stored")
        << QStringList() << false << "15" << QStringList{"2600", "2600"};
    QTest::newRow("a stored 4718 is shown, GPIB at 7")
        << QStringList{"DVM1", "4718", "DVM1_Interface", "GPIB", "DVM1_GPIBPort", "7"} << true
        << "7" << QStringList{"4718", "2600", "4718"};
    QTest::newRow("a stored 2650 is shown")
        << QStringList{"DVM1", "2650"} << false << "15" << QStringList{"2650", "2600", "2650"};
    QTest::newRow("link names are exact")
        << QStringList{"DVM1_Interface", "gpib"} << false << "15" << QStringList{"2600", "2600"};
    QTest::newRow("address text as typed")
        << QStringList{"DVM1_Interface", "GPIB", "DVM1_GPIBPort", "1e1"} << true << "1e1"
        << QStringList{"2600", "2600"};
}

void TestFormOptions::load() {
    QFETCH(QStringList, stored);
    QFETCH(bool, gpib);
    QFETCH(QString, address);
    QFETCH(QStringList, families);
    GpibBench bench;
    // Reads key, value pairs; the i + 1 bound drops a key with no value.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2)
        bench.settings.write(stored[i], stored[i + 1]);
    OpenOptions options(bench);
    OptionsWindow& form = options.form;

    QComboBox* family = child<QComboBox>(form, "Combo_DVM1");
    QStringList items;
    for (int i = 0; i < family->count(); ++i) items << family->itemText(i);
    // The first entry of families is the text shown; the rest are the combo's items.
    QCOMPARE(items, families.mid(1));
    QCOMPARE(family->currentText(), families.first());
    QCOMPARE(child<QRadioButton>(form, "Option_DVM1_Interface_1")->isChecked(), gpib);
    QCOMPARE(child<QRadioButton>(form, "Option_DVM1_Interface_0")->isChecked(), !gpib);
    QCOMPARE(child<QGroupBox>(form, "Frame_GPIB1")->isVisible(), gpib);
    QCOMPARE(child<QGroupBox>(form, "Frame_RS2321")->isVisible(), !gpib);
    QCOMPARE(options.address().currentText(), address);
    // Both address combos list 24 entries ending with "24"; the current-address combo is editable,
    // while the new-address one only offers its list and starts blank.
    QCOMPARE(options.address().count(), 24);
    QCOMPARE(options.address().itemText(23), QStringLiteral("24"));
    QComboBox* next = child<QComboBox>(form, "Combo_GPIB_NewAddress");
    QCOMPARE(next->count(), 24);
    QCOMPARE(next->currentText(), QString());
    QVERIFY(!next->isEditable());
    QVERIFY(options.address().isEditable());

    // Switching the link flips which frame is visible.
    options.chooseGpib(!gpib);
    QCOMPARE(child<QGroupBox>(form, "Frame_GPIB1")->isVisible(), !gpib);
    QCOMPARE(child<QGroupBox>(form, "Frame_RS2321")->isVisible(), gpib);
}

// The bench has ports 1, 3 and 16. The stored number picks the selection and is also where the
// main port control ends up: "3" selects COM3, "2" selects COM1 and "0" selects nothing, with the
// control left on 2 and 0.
void TestFormOptions::portList_data() {
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("commPortAfter");
    QTest::newRow("stored port selected") << "3"
                                          << "COM3" << 3;
    // The last item added when the stored number comes up is selected, whatever it is.
    QTest::newRow("stored port missing: the item before it") << "2"
                                                             << "COM1" << 2;
    QTest::newRow("stored port below every item") << "0"
                                                  << "" << 0;
}

void TestFormOptions::portList() {
    QFETCH(QString, storedPort);
    QFETCH(QString, selected);
    QFETCH(int, commPortAfter);
    GpibBench bench;
    bench.emptyPortOn(1);
    bench.emptyPortOn(3);
    bench.instrumentOn(16);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), storedPort);
    // The main port control is open on 16 before the window loads; loading must close it and move
    // it to the stored number.
    bench.DVM1Comm.setCommPort(16);
    bench.DVM1Comm.setPortOpen(true);

    OpenOptions options(bench);

    QCOMPARE(options.portEntries(), (QStringList{"COM1", "COM3", "COM16"}));
    // The second item's tool tip is its device path.
    QCOMPARE(options.ports().item(1)->toolTip(), SerialBench::devicePath(3));
    QCOMPARE(options.selectedPort(), selected);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.DVM1Comm.CommPort(), commPortAfter);
}

// Description is that of the current driver after OK: "untouched" is the driver as it stood before
// the click. Accepted addresses follow gpibAddressToApply, so "1e1" applies 10 and "0.5" applies
// 0, and an RS232 OK needs a selected port.
void TestFormOptions::okValidation_data() {
    QTest::addColumn<bool>("gpib");
    QTest::addColumn<QString>("port");  // item to select; "" selects none
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("description");  // of the current driver afterwards

    const QString serial = QStringLiteral("Belvoraxen 2600\r\nRS232 Port 3");
    const QString untouched = QStringLiteral("Belvoraxen 2600\r\n.");
    const QString invalidPort = QStringLiteral("DVM1: Invalid Serial Port\r");
    const QString invalidAddress = QStringLiteral("DVM1: Invalid GPIB Address\r");
    QTest::newRow("RS232 with a port") << false << "COM3"
                                       << "15"
                                       << "" << serial;
    QTest::newRow("RS232 without a port") << false << ""
                                          << "15" << invalidPort << untouched;
    QTest::newRow("GPIB 24") << true << "COM3"
                             << "24"
                             << ""
                             << "Belvoraxen 2600\r\nGPIB Address 24";
    QTest::newRow("GPIB 1e1") << true << ""
                              << "1e1"
                              << ""
                              << "Belvoraxen 2600\r\nGPIB Address 10";
    QTest::newRow("GPIB 0.5 applies 0") << true << ""
                                        << "0.5"
                                        << ""
                                        << "Belvoraxen 2600\r\nGPIB Address 0";
    QTest::newRow("GPIB 25") << true << "COM3"
                             << "25" << invalidAddress << untouched;
    QTest::newRow("GPIB 0") << true << ""
                            << "0" << invalidAddress << untouched;
    QTest::newRow("GPIB empty") << true << ""
                                << "" << invalidAddress << untouched;
    QTest::newRow("GPIB abc") << true << ""
                              << "abc" << invalidAddress << untouched;
    QTest::newRow("GPIB -3") << true << ""
                             << "-3" << invalidAddress << untouched;
}

void TestFormOptions::okValidation() {
    QFETCH(bool, gpib);
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(QString, error);
    QFETCH(QString, description);
    GpibBench bench;
    bench.emptyPortOn(1);
    bench.emptyPortOn(3);
    // A stored family and GPIB address let each row see whether OK keeps or overwrites them.
    bench.settings.write(key(SettingsKeys::DVM1), QStringLiteral("4700"));
    bench.settings.write(key(SettingsKeys::DVM1_GPIBPort), QStringLiteral("12"));
    OpenOptions options(bench);
    options.chooseGpib(gpib);
    // Selection is cleared first and then set on the item whose text matches port, so "" leaves
    // nothing selected.
    options.ports().clearSelection();
    for (int i = 0; i < options.ports().count(); ++i) {
        if (options.ports().item(i)->text() == port) options.ports().setCurrentRow(i);
    }
    options.address().setEditText(address);

    options.press("Command_OK");

    const SettingsStore& settings = bench.settings;
    // The stored family stays, whatever else OK stores or refuses.
    QCOMPARE(settings.read(key(SettingsKeys::DVM1)), QStringLiteral("4700"));
    // Checked for every row before the branch: the interface choice is stored even when OK then
    // refuses the port or address.
    QCOMPARE(settings.read(key(SettingsKeys::DVM1_Interface)),
             gpib ? QStringLiteral("GPIB") : QStringLiteral("RS232"));
    QCOMPARE(bench.ctx.CurrentDriver->description(), description);
    // On success the window closes accepted with no box. GPIB stores the address text exactly as
    // typed and no comm port; RS232 stores port 3, moves the main control there and keeps the
    // stored GPIB address 12.
    if (error.isEmpty()) {
        QVERIFY(bench.dialogs.shown().isEmpty());
        QVERIFY(!options.form.isVisible());
        QCOMPARE(options.form.result(), int(QDialog::Accepted));
        if (gpib) {
            QCOMPARE(settings.read(key(SettingsKeys::DVM1_GPIBPort)), address);
            QVERIFY(!settings.contains(key(SettingsKeys::DVM1_CommPort)));
        } else {
            QCOMPARE(settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("3"));
            QCOMPARE(bench.DVM1Comm.CommPort(), 3);
            QCOMPARE(settings.read(key(SettingsKeys::DVM1_GPIBPort)), QStringLiteral("12"));
        }
        return;
    }
    // On refusal exactly one critical box names the fault, the window stays open and neither port
    // setting changes.
    QCOMPARE(bench.dialogs.shown().size(), 1);
    const MessageBoxRequest box = bench.dialogs.shown().first();
    QCOMPARE(box.text, error);
    QCOMPARE(box.title, QStringLiteral("Error Saving Settings"));
    QCOMPARE(box.icon, MsgIcon::Critical);
    QVERIFY(options.form.isVisible());
    QCOMPARE(settings.read(key(SettingsKeys::DVM1_GPIBPort)), QStringLiteral("12"));
    QVERIFY(!settings.contains(key(SettingsKeys::DVM1_CommPort)));
}

// A null QString marks none stored, not chosen or none expected, kept apart from an empty string
// by isNull.
void TestFormOptions::okKeepsTheFamily_data() {
    QTest::addColumn<QString>("stored");  // null: none stored
    QTest::addColumn<QString>("chosen");  // null: the list left as shown
    QTest::addColumn<QString>("after");   // null: still none stored
    QTest::newRow("a stored 4718 stays") << "4718" << QString() << "4718";
    QTest::newRow("a stored 4700 stays") << "4700" << QString() << "4700";
    QTest::newRow("none stored stays none") << QString() << QString() << QString();
    QTest::newRow("the technician moves a 4718 to 2600") << "4718" << "2600" << "2600";
}

void TestFormOptions::okKeepsTheFamily() {
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(QString, after);
    GpibBench bench;
    bench.emptyPortOn(2);
    if (!stored.isNull()) bench.settings.write(key(SettingsKeys::DVM1), stored);
    // Port 2 exists and is stored, so OK on RS232 succeeds and only the family handling is in
    // question.
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("2"));
    OpenOptions options(bench);
    if (!chosen.isNull()) {
        QComboBox* family = child<QComboBox>(options.form, "Combo_DVM1");
        family->setCurrentIndex(family->findText(chosen));
    }

    options.press("Command_OK");

    QVERIFY(!options.form.isVisible());
    QCOMPARE(bench.settings.contains(key(SettingsKeys::DVM1)), !after.isNull());
    if (!after.isNull()) QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1)), after);
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("2"));
}

// The port is opened after the load, which would otherwise close it, so only OK can close it here.
void TestFormOptions::okClosesTheMainPort() {
    GpibBench bench;
    bench.instrumentOn(2);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("2"));
    OpenOptions options(bench);
    bench.DVM1Comm.setPortOpen(true);
    options.press("Command_OK");
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QVERIFY(!options.form.isVisible());
}

// Cancel closes rejected and stores nothing, even after GPIB and an address were chosen; the
// driver keeps its serial link.
void TestFormOptions::cancelStoresNothing() {
    GpibBench bench;
    bench.emptyPortOn(1);
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.address().setEditText(QStringLiteral("9"));
    options.click("Command_Cancel");
    QVERIFY(!options.form.isVisible());
    QCOMPARE(options.form.result(), int(QDialog::Rejected));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1)));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_GPIBPort)));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
}

// Ports 1 (a 2614), 2 (empty), 3 (a 4718) and 4 (empty, the stored port) are searched in order.
// Answers are taken in order: Yes or No for each identification question, Ok for each no-response
// notice. The search stops at the first Yes and selects that port; with no Yes the stored COM4
// stays selected.
void TestFormOptions::serialSearch_data() {
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("thirdAsked");

    // Each question names the port and the identity line with its trailing CR.
    const QString first = useInstrumentQuestion(QStringLiteral("COM1: ") + Id2614 + CR);
    const QString third = useInstrumentQuestion(QStringLiteral("COM3: ") + Id4718 + CR);
    const QString silent = QStringLiteral("COM2: No response");
    QTest::newRow("yes to the first")
        << QList<MsgResult>{MsgResult::Yes} << QStringList{first} << "COM1" << false;
    QTest::newRow("no, then yes to the third")
        << QList<MsgResult>{MsgResult::No, MsgResult::Ok, MsgResult::Yes}
        << QStringList{first, silent, third} << "COM3" << true;
    QTest::newRow("no to both: the stored port stays selected")
        << QList<MsgResult>{MsgResult::No, MsgResult::Ok, MsgResult::No}
        << QStringList{first, silent, third, QStringLiteral("COM4: No response")} << "COM4" << true;
}

void TestFormOptions::serialSearch() {
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(QString, selected);
    QFETCH(bool, thirdAsked);
    GpibBench bench;
    Simulation& first = bench.instrumentOn(1);
    bench.emptyPortOn(2);
    Simulation& third = bench.instrumentOn(3, SimFamily::Ref4718);
    bench.emptyPortOn(4);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("4"));
    OpenOptions options(bench);
    QCOMPARE(options.selectedPort(), QStringLiteral("COM4"));
    // Queued before the click, since the search asks its questions inside findDmm.
    for (MsgResult answer : answers) bench.dialogs.answerNext(answer);
    DuringExchange seen;
    // Samples the window while the first instrument is being asked: hourglass on, OK and Find DMM
    // disabled.
    watch(options.form, first, seen);

    options.findDmm();

    QCOMPARE(boxTexts(bench.dialogs), boxes);
    const MessageBoxRequest question = bench.dialogs.shown().first();
    QCOMPARE(question.title, IdentificationTitle);
    QCOMPARE(question.icon, MsgIcon::Question);
    QCOMPARE(question.buttons, MsgButtons::YesNo);
    if (boxes.size() > 1) {
        const MessageBoxRequest silent = bench.dialogs.shown().at(1);
        QCOMPARE(silent.title, AppTitle);
        QCOMPARE(silent.icon, MsgIcon::None);
        QCOMPARE(silent.buttons, MsgButtons::Ok);
    }
    QCOMPARE(options.selectedPort(), selected);
    // A Yes on COM1 stops the search there, so COM3 is never asked for its identity.
    QCOMPARE(third.instrument().received().contains(QStringLiteral("*IDN?")), thirdAsked);
    // A lone CR goes out before each question.
    QCOMPARE(first.instrument().received().mid(0, 2), (QStringList{QString(), "*IDN?"}));
    // The search only moves the selection; the interface is not stored and the stored port stays
    // 4.
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("4"));
    QVERIFY(seen.hourglass);
    QVERIFY(!seen.okEnabled);
    QVERIFY(!seen.findEnabled);
    // After the search the cursor is restored and both buttons are enabled again.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(child<QPushButton>(options.form, "Command_OK")->isEnabled());
    QVERIFY(child<QPushButton>(options.form, "Command_DVM1_Locate_0")->isEnabled());
}

void TestFormOptions::serialSearchLeavesTheMainPortAlone() {
    // The current driver talks through the main port control; a search that left it on the
    // last port asked would send the next command to whatever sits there.
    GpibBench bench;
    Simulation& home = bench.instrumentOn(1);
    Simulation& other = bench.instrumentOn(2, SimFamily::Ref4718);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("1"));
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    OpenOptions options(bench);
    bench.dialogs.answerNext(MsgResult::No);
    // No to the instrument on port 1, Yes to the one on port 2, then Cancel: the main control must
    // go back to port 1 and be closed, and a command from the driver must reach port 1 only.
    bench.dialogs.answerNext(MsgResult::Yes);

    options.findDmm();
    options.click("Command_Cancel");

    QCOMPARE(bench.DVM1Comm.CommPort(), 1);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    home.instrument().clearReceived();
    other.instrument().clearReceived();
    Blocking::send(*bench.ctx.CurrentDriver, bench.ctx.link.clock, QStringLiteral("T"), true, 5, 1);
    QVERIFY(home.instrument().received().contains(QStringLiteral("T")));
    QVERIFY(other.instrument().received().isEmpty());
}

void TestFormOptions::cancelDuringASearchStopsIt() {
    // Cancel stays usable while the search waits for replies; the search must stop there
    // instead of asking about instruments for a window already closed.
    GpibBench bench;
    Simulation& first = bench.instrumentOn(1);
    for (int port = 2; port <= 4; ++port) bench.emptyPortOn(port);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("1"));
    OpenOptions options(bench);
    // Cancel is clicked from inside the first instrument's exchange, that is in the middle of the
    // search.
    QObject::connect(&first.instrument(), &SimInstrument::exchanged, &options.form,
                     [&options] { options.click("Command_Cancel"); });

    options.findDmm();

    QVERIFY(!options.form.isVisible());
    QCOMPARE(options.form.result(), int(QDialog::Rejected));
    // No question is shown for an instrument found after the cancel, and the main control is left
    // on the stored port 1.
    QVERIFY(bench.dialogs.shown().isEmpty());
    QCOMPARE(bench.DVM1Comm.CommPort(), 1);
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
}

// Cancel during the serial search is covered by cancelDuringASearchStopsIt; these rows cover the
// other ways out and all three during the bus scan.
void TestFormOptions::everyWayOutDuringASearchStopsIt_data() {
    QTest::addColumn<WayOut>("way");
    QTest::addColumn<bool>("gpib");
    QTest::newRow("Escape during the serial search") << WayOut::Escape << false;
    QTest::newRow("close box during the serial search") << WayOut::CloseBox << false;
    QTest::newRow("Cancel during the bus scan") << WayOut::CancelButton << true;
    QTest::newRow("Escape during the bus scan") << WayOut::Escape << true;
    QTest::newRow("close box during the bus scan") << WayOut::CloseBox << true;
}

void TestFormOptions::everyWayOutDuringASearchStopsIt() {
    QFETCH(WayOut, way);
    QFETCH(bool, gpib);
    GpibBench bench;
    // Bus addresses 5 and 15 or serial ports 1 and 2; the second must never be asked once the
    // window is left.
    Simulation& first = gpib ? bench.instrumentAt(5) : bench.instrumentOn(1);
    Simulation& second = gpib ? bench.instrumentAt(15) : bench.instrumentOn(2);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("2"));
    OpenOptions options(bench);
    options.chooseGpib(gpib);
    bool shownWhileUnwinding = false;
    // The way out is taken when the first instrument is asked who it is, so the search is running
    // at that moment.
    whenAskedWhoItIs(first, [&] {
        switch (way) {
            case WayOut::CancelButton:
                options.click("Command_Cancel");
                break;
            case WayOut::Escape:
                QTest::keyClick(&options.form, Qt::Key_Escape);
                break;
            case WayOut::CloseBox:
                options.form.close();
                break;
        }
        // Not closed under the running search: that would leave it asking for nobody.
        shownWhileUnwinding = options.form.isVisible();
    });

    options.findDmm();

    // Still visible right after the way out, as the close waits for the search to unwind, and
    // closed as rejected once it has.
    QVERIFY(shownWhileUnwinding);
    QVERIFY(!options.form.isVisible());
    QCOMPARE(options.form.result(), int(QDialog::Rejected));
    QVERIFY(bench.dialogs.shown().isEmpty());
    // Nothing survives the search: the second instrument was never asked, the main control is back
    // on port 2 and closed, no GPIB descriptor is open, the session is idle and nothing is stored.
    QVERIFY(!second.instrument().received().contains(QStringLiteral("*IDN?")));
    QCOMPARE(bench.DVM1Comm.CommPort(), 2);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.bus.openDescriptors(), 0);
    QVERIFY(!bench.ctx.session.busy());
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
}

// Each row names the slot invoked by name while another owner holds the session; the Find DMM slot
// is reached on both links.
void TestFormOptions::anotherWindowsOperationHoldsTheButtons_data() {
    QTest::addColumn<bool>("gpib");
    QTest::addColumn<QByteArray>("handler");
    QTest::newRow("Find DMM on RS232") << false << QByteArray("onDvm1LocateClicked");
    QTest::newRow("Find DMM on GPIB") << true << QByteArray("onDvm1LocateClicked");
    QTest::newRow("Change Address") << true << QByteArray("onSetGpibClicked");
    QTest::newRow("OK") << false << QByteArray("onOkClicked");
}

void TestFormOptions::anotherWindowsOperationHoldsTheButtons() {
    QFETCH(bool, gpib);
    QFETCH(QByteArray, handler);
    GpibBench bench;
    Simulation& onPort = bench.instrumentOn(1);
    Simulation& onBus = bench.instrumentAt(15);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("1"));
    OpenOptions options(bench);
    options.chooseGpib(gpib);
    options.address().setEditText(QStringLiteral("15"));
    options.setNewAddress(QStringLiteral("5"));
    const char* held[] = {"Command_DVM1_Locate_0", "Command_SetGPIB", "Command_OK"};
    QObject otherWindow;
    {
        // Another owner takes the session; leaving this block ends that operation, which frees the
        // buttons again.
        Operation other = bench.ctx.session.begin(&otherWindow);
        QVERIFY(other);
        for (const char* name : held)
            QVERIFY2(!child<QPushButton>(options.form, name)->isEnabled(), name);
        QVERIFY(child<QPushButton>(options.form, "Command_Cancel")->isEnabled());

        // A handler reached anyway (a queued click) is refused and does nothing at all.
        const bool invoked =
            handler == "onDvm1LocateClicked"
                ? QMetaObject::invokeMethod(&options.form, handler.constData(), Q_ARG(int, 0))
                : QMetaObject::invokeMethod(&options.form, handler.constData());
        QVERIFY(invoked);

        // Refused means untouched: no serial exchange, no bus call, no box, the window open,
        // nothing stored, the address text unchanged and the session still owned by the other
        // window.
        QVERIFY(onPort.instrument().received().isEmpty());
        QVERIFY(onBus.instrument().received().isEmpty());
        QVERIFY(bench.bus.calls().isEmpty());
        QVERIFY(bench.dialogs.shown().isEmpty());
        QVERIFY(options.form.isVisible());
        QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1)));
        QCOMPARE(options.address().currentText(), QStringLiteral("15"));
        QCOMPARE(bench.ctx.session.owner(), &otherWindow);
    }
    // With the other operation ended, the held buttons are enabled again.
    for (const char* name : held)
        QVERIFY2(child<QPushButton>(options.form, name)->isEnabled(), name);
}

// Instruments at 5 (a 4718) and 15 (a 2614); No to the first question, Yes to the second. Each
// question repeats all instruments found so far, so the second box holds both entries. The Yes
// sets the address combo to 15 but stores nothing; only OK stores.
void TestFormOptions::scanAsksForEachListener() {
    GpibBench bench;
    Simulation& meter = bench.instrumentAt(5, SimFamily::Ref4718);
    bench.instrumentAt(15);
    OpenOptions options(bench);
    options.chooseGpib(true);
    bench.dialogs.answerNext(MsgResult::No);
    bench.dialogs.answerNext(MsgResult::Yes);

    options.findDmm();

    const QString atFive =
        QStringLiteral("Instrument found at address 5\r  ") + Id4718 + QStringLiteral("\n\r");
    const QString atFifteen =
        QStringLiteral("Instrument found at address 15\r  ") + Id2614 + QStringLiteral("\n\r");
    QCOMPARE(boxTexts(bench.dialogs),
             (QStringList{atFive + QStringLiteral("\rUse this instrument?"),
                          atFive + atFifteen + QStringLiteral("\rUse this instrument?")}));
    for (const MessageBoxRequest& box : bench.dialogs.shown()) {
        QCOMPARE(box.title, IdentificationTitle);
        QCOMPARE(box.icon, MsgIcon::Question);
        QCOMPARE(box.buttons, MsgButtons::YesNo);
    }
    QCOMPARE(options.address().currentText(), QStringLiteral("15"));
    // The 4718 is asked once for its identity, written on the bus with a trailing newline.
    QCOMPARE(meter.instrument().received(), QStringList{"*IDN?"});
    QCOMPARE(bench.bus.writesTo(5), QList<QByteArray>{"*IDN?\n"});
    // The scan stops at the Yes.
    QCOMPARE(callTimes(bench.bus, SimGpibCall::Ibln, 16).size(), 0);
    QCOMPARE(bench.bus.openDescriptors(), 0);
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_GPIBPort)));
}

// With no Yes, a final information box either lists what was found or says no device was found.
void TestFormOptions::scanWithoutAYes_data() {
    QTest::addColumn<bool>("withInstrument");
    QTest::addColumn<QString>("message");
    QTest::newRow("one instrument, answered No")
        << true << QStringLiteral("Instrument found at address 15\r  ") + Id2614 + "\n\r";
    QTest::newRow("nobody on the bus") << false << "No GPIB Devices Found";
}

void TestFormOptions::scanWithoutAYes() {
    QFETCH(bool, withInstrument);
    QFETCH(QString, message);
    GpibBench bench;
    if (withInstrument) bench.instrumentAt(15);
    bench.settings.write(key(SettingsKeys::DVM1_GPIBPort), QStringLiteral("3"));
    OpenOptions options(bench);
    options.chooseGpib(true);
    bench.dialogs.answerNext(MsgResult::No);
    // No answers the question when there is one; Ok answers the final notice.
    bench.dialogs.answerNext(MsgResult::Ok);

    options.findDmm();

    const MessageBoxRequest last = bench.dialogs.shown().last();
    QCOMPARE(last.text, message);
    QCOMPARE(last.title, AppTitle);
    QCOMPARE(last.icon, MsgIcon::Information);
    // With the instrument there are two boxes, its question and the notice; without it only the
    // notice.
    QCOMPARE(bench.dialogs.shown().size(), withInstrument ? 2 : 1);
    // One listener check at address 30 shows the scan went on that far with no Yes; the address
    // shown stays at the stored 3.
    QCOMPARE(callTimes(bench.bus, SimGpibCall::Ibln, 30).size(), 1);
    QCOMPARE(options.address().currentText(), QStringLiteral("3"));
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

void TestFormOptions::scanOpensTheBoardTwice() {
    GpibBench bench;
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.findDmm();
    const QList<qint64> opens = callTimes(bench.bus, SimGpibCall::Ibdev, 1);
    QCOMPARE(opens.size(), 2);
    // The board is opened twice during a scan, 300 ms apart on the bench clock, and both
    // descriptors are closed by the end.
    QCOMPARE(opens[1] - opens[0], qint64(300));
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

void TestFormOptions::scanSilentListener() {
    GpibBench bench;
    bench.instrumentAt(15);
    bench.bus.setDeviceFault(15, SimGpibBus::DeviceFault::Silent);
    OpenOptions options(bench);
    options.chooseGpib(true);
    bench.dialogs.answerNext(MsgResult::Yes);

    options.findDmm();

    // A listener that does not identify is still offered, with "(No Identification)" in place of
    // its identity, and a Yes takes its address.
    QCOMPARE(boxTexts(bench.dialogs),
             QStringList{"Instrument found at address 15\r  (No Identification)\r\r"
                         "Use this instrument?"});
    QCOMPARE(options.address().currentText(), QStringLiteral("15"));
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

void TestFormOptions::scanBoardFailure_data() { boardFaultRows(); }

// Each board fault gives one critical box under the identification title, stops the scan before
// any listener check, leaves no descriptor open and re-enables Find DMM.
void TestFormOptions::scanBoardFailure() {
    QFETCH(BoardFault, fault);
    QFETCH(QString, message);
    GpibBench bench;
    bench.instrumentAt(15);
    inject(bench, fault);
    OpenOptions options(bench);
    options.chooseGpib(true);

    options.findDmm();

    QCOMPARE(bench.dialogs.shown().size(), 1);
    const MessageBoxRequest box = bench.dialogs.shown().first();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, IdentificationTitle);
    QCOMPARE(box.icon, MsgIcon::Critical);
    QVERIFY(!bench.bus.callKinds().contains(SimGpibCall::Ibln));
    QCOMPARE(bench.bus.openDescriptors(), 0);
    QVERIFY(child<QPushButton>(options.form, "Command_DVM1_Locate_0")->isEnabled());
}

void TestFormOptions::scanBusErrorOnListenerCheck() {
    GpibBench bench;
    bench.instrumentAt(15);
    // Listener checks fail with the bus error; the scan gives up after the first one and shows the
    // bus message.
    bench.bus.failCalls(SimGpibCall::Ibln, Gpib::EBUS, -1);
    OpenOptions options(bench);
    options.chooseGpib(true);

    options.findDmm();

    QCOMPARE(boxTexts(bench.dialogs), QStringList{"No GPIB Devices on Bus"});
    QCOMPARE(bench.dialogs.shown().first().title, IdentificationTitle);
    QCOMPARE(bench.dialogs.shown().first().icon, MsgIcon::Critical);
    QCOMPARE(bench.bus.callKinds().count(SimGpibCall::Ibln), 1);
}

void TestFormOptions::scanAfterRefusedRegistration() {
    GpibBench bench;
    bench.instrumentAt(15);
    // Registration is scripted to be refused; the program-end hook, counted here, must run once
    // and no bus call may follow.
    bench.bus.scriptRegistration({2});
    int ends = 0;
    bench.ctx.gpib.setProgramEnd([&ends] { ++ends; });
    OpenOptions options(bench);
    options.chooseGpib(true);

    options.findDmm();

    QCOMPARE(boxTexts(bench.dialogs),
             QStringList{"Operating System is not multi-threaded. Quitting the Program!"});
    QCOMPARE(ends, 1);
    QVERIFY(bench.bus.calls().isEmpty());
}

// Moving to the same address still sends the command and identifies the instrument there.
void TestFormOptions::changeAddress_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("15 to 5") << 15 << 5;
    QTest::newRow("same address still sends and identifies") << 15 << 15;
    QTest::newRow("1 to 24") << 1 << 24;
}

void TestFormOptions::changeAddress() {
    QFETCH(int, from);
    QFETCH(int, to);
    GpibBench bench;
    Simulation& calibrator = bench.instrumentAt(from);
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.address().setEditText(QString::number(from));
    options.setNewAddress(QString::number(to));
    DuringExchange seen;
    watch(options.form, calibrator, seen);

    options.press("Command_SetGPIB");

    // The address command goes first to the old address and the identity query last to the new
    // one, where the bus now places the instrument.
    const QByteArray command = gpibAddressCommand(qint16(to)).toLatin1();
    QCOMPARE(bench.bus.writesTo(from).first(), command);
    QCOMPARE(bench.bus.writesTo(to).last(), QByteArray("*IDN?\n"));
    QCOMPARE(bench.bus.addressOf(calibrator.instrument()), to);
    // A plain notice confirms the change and the address combo shows the new address.
    QCOMPARE(boxTexts(bench.dialogs),
             QStringList{QStringLiteral("GPIB Address changed to ") + QString::number(to)});
    const MessageBoxRequest box = bench.dialogs.shown().first();
    QCOMPARE(box.title, AppTitle);
    QCOMPARE(box.icon, MsgIcon::None);
    QCOMPARE(options.address().currentText(), QString::number(to));
    // The instrument gets 250 ms on its new address before anyone looks for it there.
    const QList<qint64> offline = callTimes(bench.bus, SimGpibCall::Ibonl, from);
    const QList<qint64> looked = callTimes(bench.bus, SimGpibCall::Ibln, to);
    // The 250 ms is counted from the last offline call at the old address, or, when from and to
    // are equal, from the one before it, since that address also carries the calls made once the
    // instrument sits there.
    QCOMPARE(looked.last() - offline.at(offline.size() - (from == to ? 2 : 1)), qint64(250));
    QCOMPARE(bench.bus.openDescriptors(), 0);
    QVERIFY(seen.hourglass);
    QVERIFY(!seen.okEnabled);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(child<QPushButton>(options.form, "Command_OK")->isEnabled());
    // Changing the address stores nothing; only OK stores it.
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_GPIBPort)));
}

// With the instrument at 9 nobody listens at 15; with it silent at 15 the command goes out but no
// identity comes back. Either way one notice is shown, the combo stays at 15 and the address
// command is the only write to 15.
void TestFormOptions::changeAddressFailures_data() {
    QTest::addColumn<int>("instrumentAt");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");
    QTest::newRow("nobody at the current address") << 9 << false << "No GPIB Devices Listening";
    QTest::newRow("moved but does not identify") << 15 << true << "GPIB Address change failed";
}

void TestFormOptions::changeAddressFailures() {
    QFETCH(int, instrumentAt);
    QFETCH(bool, silent);
    QFETCH(QString, message);
    GpibBench bench;
    bench.instrumentAt(instrumentAt);
    if (silent) bench.bus.setDeviceFault(instrumentAt, SimGpibBus::DeviceFault::Silent);
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.address().setEditText(QStringLiteral("15"));
    options.setNewAddress(QStringLiteral("5"));

    options.press("Command_SetGPIB");

    QCOMPARE(boxTexts(bench.dialogs), QStringList{message});
    QCOMPARE(bench.dialogs.shown().first().title, AppTitle);
    QCOMPARE(bench.dialogs.shown().first().buttons, MsgButtons::Ok);
    QCOMPARE(options.address().currentText(), QStringLiteral("15"));
    QCOMPARE(bench.bus.writesTo(15), QList<QByteArray>{"SYST:COMM:GPIB:ADDR 05\n"});
    QCOMPARE(bench.bus.openDescriptors(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// A blank new address, or a current one that rounds outside 1 to 24 or is not a number, gives the
// same notice and no bus call at all.
void TestFormOptions::changeAddressSelection_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::newRow("no new address chosen") << "15"
                                           << "";
    QTest::newRow("current 0.5 rounds to 0") << "0.5"
                                             << "5";
    QTest::newRow("current 25") << "25"
                                << "5";
    QTest::newRow("current not a number") << "abc"
                                          << "5";
}

void TestFormOptions::changeAddressSelection() {
    QFETCH(QString, current);
    QFETCH(QString, next);
    GpibBench bench;
    bench.instrumentAt(15);
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.address().setEditText(current);
    options.setNewAddress(next);

    options.press("Command_SetGPIB");

    QCOMPARE(boxTexts(bench.dialogs), QStringList{"Select a new GPIB address"});
    QCOMPARE(bench.dialogs.shown().first().icon, MsgIcon::Information);
    QCOMPARE(bench.dialogs.shown().first().title, AppTitle);
    QVERIFY(bench.bus.calls().isEmpty());
}

void TestFormOptions::changeAddressBoardFailure_data() { boardFaultRows(); }

// Board faults during an address change show under the address change title and nothing is written
// to the instrument.
void TestFormOptions::changeAddressBoardFailure() {
    QFETCH(BoardFault, fault);
    QFETCH(QString, message);
    GpibBench bench;
    bench.instrumentAt(15);
    inject(bench, fault);
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.address().setEditText(QStringLiteral("15"));
    options.setNewAddress(QStringLiteral("5"));

    options.press("Command_SetGPIB");

    QCOMPARE(boxTexts(bench.dialogs), QStringList{message});
    QCOMPARE(bench.dialogs.shown().first().title, AddressChangeTitle);
    QCOMPARE(bench.dialogs.shown().first().icon, MsgIcon::Critical);
    QVERIFY(bench.bus.writesTo(15).isEmpty());
    QCOMPARE(bench.bus.openDescriptors(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestFormOptions::changeAddressBusErrorOnNewAddress() {
    GpibBench bench;
    Simulation& calibrator = bench.instrumentAt(15);
    // The bus fails once the address command is out, when the new address is looked for.
    QObject::connect(&calibrator.instrument(), &SimInstrument::exchanged, &calibrator,
                     [&bench] { bench.bus.failCalls(SimGpibCall::Ibln, Gpib::EBUS); });
    OpenOptions options(bench);
    options.chooseGpib(true);
    options.address().setEditText(QStringLiteral("15"));
    options.setNewAddress(QStringLiteral("5"));

    options.press("Command_SetGPIB");

    // Met after the command, the bus error shows under the identification title and nothing is
    // sent to the new address.
    QCOMPARE(boxTexts(bench.dialogs), QStringList{"No GPIB Devices on Bus"});
    QCOMPARE(bench.dialogs.shown().first().title, IdentificationTitle);
    QCOMPARE(bench.dialogs.shown().first().icon, MsgIcon::Critical);
    QVERIFY(bench.bus.writesTo(5).isEmpty());

    bench.dialogs.clear();
    // Failing from the start instead, the same message comes under the address change title, which
    // tells which stage met the error.
    bench.bus.failCalls(SimGpibCall::Ibln, Gpib::EBUS);
    options.press("Command_SetGPIB");
    QCOMPARE(boxTexts(bench.dialogs), QStringList{"No GPIB Devices on Bus"});
    QCOMPARE(bench.dialogs.shown().first().title, AddressChangeTitle);
}

// The window is modal and titled "Options" as constructed, before it is shown.
void TestFormOptions::windowIsModal() {
    GpibBench bench;
    OptionsWindow form(bench.ctx);
    QVERIFY(form.isModal());
    QCOMPARE(form.windowTitle(), QStringLiteral("Options"));
}

// Every control must carry its accessible name; controls without a caption, the combos and the
// port list, give "" and are checked by accessible name only.
void TestFormOptions::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("Frame_DVMa") << "Frame_DVMa"
                                << "Communication Port Setup"
                                << "Communication Port Setup";
    QTest::newRow("Option RS232") << "Option_DVM1_Interface_0"
                                  << "RS232"
                                  << "RS232";
    QTest::newRow("Option GPIB") << "Option_DVM1_Interface_1"
                                 << "GPIB"
                                 << "GPIB";
    QTest::newRow("Find DMM") << "Command_DVM1_Locate_0"
                              << "Find DMM"
                              << "Find DMM";
    QTest::newRow("Frame_RS2321") << "Frame_RS2321"
                                  << "Available RS232 Ports"
                                  << "Available RS232 Ports";
    QTest::newRow("Frame_GPIB1") << "Frame_GPIB1"
                                 << "GPIB Address"
                                 << "GPIB Address";
    QTest::newRow("Change Address") << "Command_SetGPIB"
                                    << "Change Address"
                                    << "Change Address";
    QTest::newRow("OK") << "Command_OK"
                        << "OK"
                        << "OK";
    QTest::newRow("Cancel") << "Command_Cancel"
                            << "Cancel"
                            << "Cancel";
    QTest::newRow("Combo_DVM1") << "Combo_DVM1"
                                << ""
                                << "Instrument family";
    QTest::newRow("List_RS2321") << "List_RS2321"
                                 << ""
                                 << "Available RS232 Ports";
    QTest::newRow("Combo_GPIB1") << "Combo_GPIB1"
                                 << ""
                                 << "GPIB Address";
    QTest::newRow("Combo_GPIB_NewAddress") << "Combo_GPIB_NewAddress"
                                           << ""
                                           << "New GPIB address";
}

void TestFormOptions::controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, accessibleName);
    GpibBench bench;
    OptionsWindow form(bench.ctx);
    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->accessibleName(), accessibleName);
    // Only buttons compare their text and only group boxes their title.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), caption);
    if (auto* frame = qobject_cast<QGroupBox*>(control)) QCOMPARE(frame->title(), caption);
}

QTEST_MAIN(TestFormOptions)
#include "tst_formoptions.moc"
