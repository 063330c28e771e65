/*
 * Tests AutoLocateWindow against a simulated serial bench on virtual time. Each test fills a
 * SerialBench with silent ports or simulated instruments on chosen port numbers and builds the
 * window over bench.ctx. It then runs a search to its end, either through locateAll or through a
 * button click followed by finishOperations, and checks the status log, labels, buttons, cursor,
 * the DVM1Comm link and the stored settings. Timeouts on silent ports pass on the bench clock, so
 * no real time is spent waiting. AnsweringLine lets a test act on the window while a question is
 * still unanswered, and the bench session's operations decide whether a search may start at all.
 */
#include "common/Finish.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WhenAsked.h"
#include "common/WindowProbe.h"
#include "link/Utility.h"
#include "locate/AutoLocateWindow.h"
#include "locate/PortEntries.h"
#include "platform/Awaiting.h"
#include "platform/WindowHelpers.h"
#include "sim/SimInstrument.h"
#include "sim/SimSerialLine.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

namespace {
// Answers "*IDN?" as a 2614 calibrator does, and lets a test look at the window while the
// question is being answered.
struct AnsweringLine : SerialDevice {
    // Called once for each complete "*IDN?" line, before the reply is delivered, so a test sees
    // the window while the exchange is still waiting.
    std::function<void()> onQuestion;
    // The port this device is attached to. After detach it is null, and replies are then dropped
    // instead of delivered.
    MemorySerialPort* port = nullptr;
    // Bytes received but not yet ended by a CR. A command may arrive split over several receive
    // calls.
    QByteArray pending;
    // Counts "*IDN?" commands only. Other commands are not counted.
    int questions = 0;

    void attach(MemorySerialPort* p) override { port = p; }
    void detach(MemorySerialPort* p) override {
        // Clears only when the detaching port is the one attached, so detaching some other port
        // leaves the current attachment in place.
        if (port == p) port = nullptr;
    }
    // Splits the accumulated bytes on CR. For example, "x\r*IDN?\r*ID" skips "x", answers "*IDN?"
    // and keeps "*ID" pending for the next call.
    void receive(const QByteArray& bytes) override {
        pending += bytes;
        qsizetype at;
        while ((at = pending.indexOf('\r')) >= 0) {
            const QByteArray command = pending.left(at);
            pending.remove(0, at + 1);
            // Anything but an exact "*IDN?" gets no answer. That includes an empty command from a
            // bare CR, so the asker sees silence.
            if (command != "*IDN?") continue;
            ++questions;
            // A handler may clear or replace itself while it runs: run a copy, so the closure
            // and what it captured stay alive until it returns.
            if (onQuestion) {
                const std::function<void()> handler = onQuestion;
                handler();
            }
            // The reply ends in CR LF and is sent only while a port is still attached.
            if (port) port->deliver("Belvoraxen,2614,1234,1.0\r\n");
        }
    }
};


// These helpers read the widgets the assertions check, looked up by their object names.
QString statusLog(AutoLocateWindow& form) { return child<CrLfTextBox>(form, "Text_Status")->text(); }
QString resultText(AutoLocateWindow& form) { return child<QLabel>(form, "Label_Result")->text(); }
QString progressCaption(AutoLocateWindow& form) {
    return child<CrLfLabel>(form, "Label_Progress")->caption();
}
bool okIsBold(AutoLocateWindow& form) {
    return child<QPushButton>(form, "Command_OK")->font().bold();
}

// Texts of every item in list order. Used to compare whole lists at once.
QStringList entries(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Turns a SettingsKeys name into the QString the settings store is read with.
QString key(const char* name) { return QString::fromLatin1(name); }

// The whole search, awaited to its end.
bool locateAll(SerialBench& bench, AutoLocateWindow& form) {
    // Runs the bench clock until the search's result is ready and returns whether an instrument
    // was found.
    return Awaiting::finish(bench.clock, form.locateAll());
}

// A click starts the search; the test lets it run to its end.
void click(SerialBench& bench, QPushButton* button) {
    // The click only starts the search. finishOperations then runs the session's operations on the
    // bench clock, so the assertions see the finished state.
    button->click();
    finishOperations(bench.clock, bench.ctx.session);
}
}  // namespace

// Lets QFETCH carry SimFamily values in data rows.
Q_DECLARE_METATYPE(SimFamily)

class TestLocate : public QObject {
    Q_OBJECT
private slots:
    void listEntriesCarryTheirPort_data();
    void listEntriesCarryTheirPort();
    void storedPortNumber_data();
    void storedPortNumber();

    void noSerialPorts();
    void echoingInstrumentCountsAsNoReply();
    void foundInstrumentBecomesTheLink();
    void firstInstrumentWins();
    void probeAsksAsThe2600Family_data();
    void probeAsksAsThe2600Family();
    void failedSearchKeepsStoredPort();
    void portListsShowExistingPorts();
    void scannerSetting_data();
    void scannerSetting();
    void detailsToggle();
    void searchCannotBeStartedTwice();
    void anotherWindowsOperationHoldsTheSearch();
    void find4718ScansOnItsOwn();
    void okStaysPlainUntilReload();
    void closingStopsTheSearch();
};

// Each row puts an instrument on the given port, next to a silent port 1. It may also overwrite
// the text of every list item before the search runs.
void TestLocate::listEntriesCarryTheirPort_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("shown");  // the text the items are given afterwards; null: as listed
    QTest::newRow("one digit") << 3 << QString();
    QTest::newRow("two digits") << 16 << QString();
    QTest::newRow("entry of our own making") << 12 << QString();
    // The text is only shown: whatever it says, the search asks the port the item stands for.
    QTest::newRow("no number in the text") << 3 << "COM";
    QTest::newRow("letters after COM") << 16 << "COMx";
}

// Traced for the row with port 16 and text "COMx": both items read "COMx", yet the log shows port
// 1 timing out and then port 16 being checked. The search therefore takes the port stored with
// each item, not one parsed from its text.
void TestLocate::listEntriesCarryTheirPort() {
    QFETCH(int, port);
    QFETCH(QString, shown);
    SerialBench bench;
    // The silent port 1 makes the search log a timeout before it reaches the instrument.
    bench.emptyPortOn(1);
    bench.instrumentOn(port);
    AutoLocateWindow form(bench.ctx);
    form.show();
    auto* list = child<QListWidget>(form, "List_RS2321");
    QCOMPARE(entries(list),
             (QStringList{QStringLiteral("COM1"), QStringLiteral("COM") + QString::number(port)}));
    QCOMPARE(entries(list).last(), portListEntry(port));
    QCOMPARE(list->item(0)->toolTip(), SerialBench::devicePath(1));
    // Only rows with a non-null text overwrite the items.
    if (!shown.isNull()) {
        for (int row = 0; row < list->count(); ++row) list->item(row)->setText(shown);
    }

    // The 4718 button starts its own scan of the listed ports.
    click(bench, child<QPushButton>(form, "Command_Locate4718"));

    QVERIFY2(statusLog(form).contains(QStringLiteral("Checking Port 1\r\nReply: TIMEOUT\r\n"
                                                     "Checking Port ") +
                                      QString::number(port) + QStringLiteral("\r\n")),
             qPrintable(statusLog(form)));
    QVERIFY(form.FoundSummary().endsWith(QStringLiteral("On port ") + QString::number(port) +
                                         QStringLiteral("\r\n")));
    QCOMPARE(form.foundPort(), std::optional<int>(port));
    // Finding a port moves DVM1Comm to it but writes nothing to the settings.
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_CommPort)));
    QCOMPARE(bench.DVM1Comm.CommPort(), port);
}

// Rows give the stored text and the port number it must parse to. For example, "3.6" rounds to 4,
// and "-99999", being outside 16 bits, gives 0.
void TestLocate::storedPortNumber_data() {
    QTest::addColumn<QString>("stored");  // null: key absent
    QTest::addColumn<int>("port");
    QTest::newRow("absent reads as port 1") << QString() << 1;
    QTest::newRow("plain number") << "4" << 4;
    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("fraction rounds") << "3.6" << 4;
    QTest::newRow("garbage is no port") << "abc" << 0;
    QTest::newRow("empty is no port") << "" << 0;
    QTest::newRow("beyond 16 bits is no port") << "-99999" << 0;
}

// Calls the free parsing function directly, without a window.
void TestLocate::storedPortNumber() {
    QFETCH(QString, stored);
    QFETCH(int, port);
    MemorySettingsStore settings;
    // A null row value leaves the key absent rather than storing an empty text.
    if (!stored.isNull()) settings.write(QStringLiteral("DVM1_CommPort"), stored);
    QCOMPARE(::storedPortNumber(settings, QStringLiteral("DVM1_CommPort")), port);
}

// With no ports at all, the search checks nothing and logs only the closing line. Both lists stay
// empty and nothing is stored. OK and Retry are enabled again, and no override cursor remains.
void TestLocate::noSerialPorts() {
    SerialBench bench;
    AutoLocateWindow form(bench.ctx);

    QVERIFY(!locateAll(bench, form));

    QVERIFY(statusLog(form).endsWith(QStringLiteral("No Meter Found on serial ports\r\n")));
    QVERIFY(!statusLog(form).contains(QStringLiteral("Checking Port")));
    QCOMPARE(resultText(form), QStringLiteral("No Instrument Found"));
    QCOMPARE(progressCaption(form), QStringLiteral("No instruments found."));
    QCOMPARE(child<QListWidget>(form, "List_RS2321")->count(), 0);
    QCOMPARE(child<QListWidget>(form, "List_RS232S")->count(), 0);
    QVERIFY(form.FoundSummary().isEmpty());
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_CommPort)));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    QVERIFY(child<QPushButton>(form, "Command_OK")->isEnabled());
    QVERIFY(child<QPushButton>(form, "Command_Retry")->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestLocate::echoingInstrumentCountsAsNoReply() {
    SerialBench bench;
    // The Echo fault sends back what the line hears. An echo is logged as "No Reply" rather than
    // as a "Reply:" line.
    bench.instrumentOn(1).serialLine().setFault(SimSerialLine::Fault::Echo);
    AutoLocateWindow form(bench.ctx);

    QVERIFY(!locateAll(bench, form));

    QVERIFY2(statusLog(form).contains(QStringLiteral("Checking Port 1\r\nNo Reply\r\n")),
             qPrintable(statusLog(form)));
    QVERIFY(!statusLog(form).contains(QStringLiteral("Reply: ")));
    QCOMPARE(resultText(form), QStringLiteral("No Instrument Found"));
}

// Three silent ports come before the calibrator on port 4, and port 1 is stored. The search must
// move the link to port 4 without touching the stored setting until Keep This Port is clicked.
void TestLocate::foundInstrumentBecomesTheLink() {
    SerialBench bench;
    for (int port = 1; port <= 3; ++port) bench.emptyPortOn(port);
    bench.instrumentOn(4);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("1"));
    AutoLocateWindow form(bench.ctx);

    QVERIFY(locateAll(bench, form));

    // The reply keeps the CR it ended with, so "On port" follows it without a blank.
    static const QRegularExpression found(
        QStringLiteral("^Found (Belvoraxen[^\r\n]*2614[^\r\n]*)\rOn port 4\r\n$"));
    // The summary is matched by pattern, so only the identification's shape, its trailing CR and
    // the port line are fixed.
    QVERIFY2(found.match(form.FoundSummary()).hasMatch(), qPrintable(form.FoundSummary()));
    // The log ends with the same text the summary holds.
    QVERIFY(statusLog(form).endsWith(form.FoundSummary()));
    // A port with nothing behind it stays silent until the exchange gives up.
    QVERIFY2(statusLog(form).contains(QStringLiteral("Checking Port 3\r\nReply: TIMEOUT\r\n")),
             qPrintable(statusLog(form)));
    QCOMPARE(resultText(form), QStringLiteral("Instrument Found"));
    // The progress label shows the whole found summary.
    QCOMPARE(progressCaption(form), form.FoundSummary());
    QCOMPARE(form.windowTitle(), QStringLiteral("Automatic 2600 Location"));

    // The link is left on the found port, closed.
    QCOMPARE(bench.DVM1Comm.CommPort(), 4);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
    // The driver's description names the family and the RS232 port found.
    QCOMPARE(bench.ctx.CurrentDriver->description(),
             QStringLiteral("Belvoraxen 2600\r\nRS232 Port 4"));
    // OK turns bold after a success in a window that was never shown, unlike after a show (see
    // okStaysPlainUntilReload).
    QVERIFY(okIsBold(form));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The port found is the link of this run only, until the technician keeps it.
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("1"));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    // Keep This Port writes both the interface and the port, then disables and hides itself so the
    // port cannot be kept twice.
    auto* keep = child<QPushButton>(form, "Command_KeepPort");
    QCOMPARE(keep->text(), QStringLiteral("Keep This Port"));
    QVERIFY(keep->isEnabled());
    QVERIFY(keep->isVisibleTo(&form));
    keep->click();
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_Interface)), QStringLiteral("RS232"));
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("4"));
    QVERIFY(!keep->isEnabled());
    QVERIFY(!keep->isVisibleTo(&form));
}

// The search stops at the first calibrator. Port 3 is never checked, and the instrument on port 5
// hears nothing at all.
void TestLocate::firstInstrumentWins() {
    SerialBench bench;
    bench.emptyPortOn(1);
    Simulation& second = bench.instrumentOn(2);
    bench.emptyPortOn(3);
    Simulation& fifth = bench.instrumentOn(5);
    AutoLocateWindow form(bench.ctx);

    QVERIFY(locateAll(bench, form));

    QCOMPARE(form.foundPort(), std::optional<int>(2));
    QCOMPARE(bench.DVM1Comm.CommPort(), 2);
    QVERIFY(form.FoundSummary().endsWith(QStringLiteral("On port 2\r\n")));
    // Exactly one "Found " line proves that no second instrument was taken.
    QCOMPARE(form.FoundSummary().count(QStringLiteral("Found ")), 1);
    QVERIFY(!statusLog(form).contains(QStringLiteral("Checking Port 3")));
    QVERIFY(second.instrument().received().contains(QStringLiteral("*IDN?")));
    QVERIFY2(fifth.instrument().received().isEmpty(),
             qPrintable(fifth.instrument().received().join(QLatin1Char('|'))));
}

// Rows pair the current driver's family with the instrument's family. Only the 2600 calibrator is
// found, whether the driver is 2600 or 4700. The reference meter and the 2650 calibrator answer
// but are not taken.
void TestLocate::probeAsksAsThe2600Family_data() {
    QTest::addColumn<QString>("currentFamily");
    QTest::addColumn<SimFamily>("instrument");
    QTest::addColumn<bool>("found");
    QTest::newRow("2600 calibrator, 2600 driver") << "2600" << SimFamily::Cal2600 << true;
    QTest::newRow("2600 calibrator, reference meter driver")
        << "4700" << SimFamily::Cal2600 << true;
    QTest::newRow("reference meter, reference meter driver")
        << "4700" << SimFamily::Ref4718 << false;
    QTest::newRow("2650 calibrator, 2650 driver") << "2650" << SimFamily::Cal2650 << false;
}

void TestLocate::probeAsksAsThe2600Family() {
    QFETCH(QString, currentFamily);
    QFETCH(SimFamily, instrument);
    QFETCH(bool, found);
    // The bench is built for the row's driver family.
    SerialBench bench(currentFamily);
    bench.instrumentOn(1, instrument);
    AutoLocateWindow form(bench.ctx);

    QCOMPARE(locateAll(bench, form), found);

    // Rows where an instrument is found check only the return value.
    if (found) return;
    // Another family's instrument answers; its reply is logged, not taken.
    static const QRegularExpression replyLine(
        QStringLiteral("Checking Port 1\r\nReply: Belvoraxen[^\r\n]*\r\r\n"));
    QVERIFY2(replyLine.match(statusLog(form)).hasMatch(), qPrintable(statusLog(form)));
    // A reply from another family stores no port.
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_CommPort)));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
    QVERIFY(bench.ctx.CurrentDriver->description().endsWith(QLatin1Char('.')));
}

// The link is open on port 1 before the search and port 3 is stored. After a failed search the
// link is back on the stored port 3 and closed, and the settings are unchanged.
void TestLocate::failedSearchKeepsStoredPort() {
    SerialBench bench;
    for (int port = 1; port <= 3; ++port) bench.emptyPortOn(port);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("3"));
    bench.DVM1Comm.setCommPort(1);
    bench.DVM1Comm.setPortOpen(true);
    AutoLocateWindow form(bench.ctx);

    QVERIFY(!locateAll(bench, form));

    QCOMPARE(bench.DVM1Comm.CommPort(), 3);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("3"));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
}

// Both lists show the existing ports sorted by number. The DVM list selects the stored port 9, and
// the scanner list selects nothing because port 4 does not exist.
void TestLocate::portListsShowExistingPorts() {
    SerialBench bench;
    bench.emptyPortOn(2);
    bench.emptyPortOn(9);
    bench.emptyPortOn(16);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("9"));
    bench.settings.write(key(SettingsKeys::ScannerCommPort), QStringLiteral("4"));
    AutoLocateWindow form(bench.ctx);

    form.show();

    auto* dvmList = child<QListWidget>(form, "List_RS2321");
    auto* scannerList = child<QListWidget>(form, "List_RS232S");
    const QStringList expected = {QStringLiteral("COM2"), QStringLiteral("COM9"),
                                  QStringLiteral("COM16")};
    QCOMPARE(entries(dvmList), expected);
    QCOMPARE(entries(scannerList), expected);
    QVERIFY(dvmList->currentItem());
    QCOMPARE(dvmList->currentItem()->text(), QStringLiteral("COM9"));
    // The tooltip shows the system device path of the selected port.
    QCOMPARE(dvmList->currentItem()->toolTip(), SerialBench::devicePath(9));
    // The stored scanner port does not exist: nothing is chosen for it.
    QCOMPARE(scannerList->currentItem(), nullptr);
    // Showing the window places the link on the stored DVM port.
    QCOMPARE(bench.DVM1Comm.CommPort(), 9);
}

// An absent key ticks the scanner box with COM1 chosen. A stored "0" leaves the box unticked and
// nothing chosen. A stored "2" chooses COM2.
void TestLocate::scannerSetting_data() {
    QTest::addColumn<QString>("stored");  // null: key absent
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("absent: default port 1") << QString() << true << "COM1";
    QTest::newRow("0: no scanner") << "0" << false << "";
    QTest::newRow("port 2") << "2" << true << "COM2";
}

void TestLocate::scannerSetting() {
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    QFETCH(QString, chosen);
    SerialBench bench;
    bench.emptyPortOn(1);
    bench.emptyPortOn(2);
    if (!stored.isNull()) bench.settings.write(key(SettingsKeys::ScannerCommPort), stored);
    AutoLocateWindow form(bench.ctx);

    // The search result is not checked here, only the scanner controls afterwards.
    locateAll(bench, form);

    QCOMPARE(child<QCheckBox>(form, "Check_Scanner")->isChecked(), ticked);
    auto* scannerList = child<QListWidget>(form, "List_RS232S");
    QCOMPARE(scannerList->isEnabled(), ticked);
    // When nothing is selected, a null text is compared with the row's empty text, which QString
    // treats as equal.
    QCOMPARE(scannerList->currentItem() ? scannerList->currentItem()->text() : QString(), chosen);
}

// The Details button flips between showing and hiding the status log. Each state has its own fixed
// window height and button caption.
void TestLocate::detailsToggle() {
    SerialBench bench;
    AutoLocateWindow form(bench.ctx);
    auto* details = child<QPushButton>(form, "Command_Details");
    auto* log = child<CrLfTextBox>(form, "Text_Status");

    // Starts from the shown state so the first click hides the log.
    form.SetShowDetails(true);
    QCOMPARE(details->text(), QStringLiteral("Details <<"));
    QVERIFY(!log->isHidden());
    QCOMPARE(form.height(), 347);

    details->click();
    QVERIFY(!form.ShowDetails());
    QCOMPARE(details->text(), QStringLiteral("Details >>"));
    QVERIFY(log->isHidden());
    QCOMPARE(form.height(), 147);

    details->click();
    QVERIFY(form.ShowDetails());
    QVERIFY(!log->isHidden());
}

// AnsweringLine records the window's state mid-exchange and tries to start a second search from
// inside that exchange. The nested locateAll must resolve false, and the 4718 click must start
// nothing, so only one question is ever asked.
void TestLocate::searchCannotBeStartedTwice() {
    SerialBench bench;
    AnsweringLine& line = bench.deviceOn(1, std::make_unique<AnsweringLine>());
    AutoLocateWindow form(bench.ctx);
    auto* ok = child<QPushButton>(form, "Command_OK");
    auto* retry = child<QPushButton>(form, "Command_Retry");

    bool okEnabled = true;
    bool retryEnabled = true;
    bool nestedResult = true;
    bool hourglass = false;
    line.onQuestion = [&] {
        okEnabled = ok->isEnabled();
        retryEnabled = retry->isEnabled();
        hourglass = QApplication::overrideCursor() != nullptr;
        // Clears itself so it runs only once. The copy taken in receive keeps this closure alive
        // until it returns.
        line.onQuestion = nullptr;
        // Clicks still arrive while the exchange waits; neither may start a second search.
        form.locateAll().then([&nestedResult](bool result) { nestedResult = result; });
        child<QPushButton>(form, "Command_Locate4718")->click();
    };

    QVERIFY(locateAll(bench, form));

    QVERIFY(!okEnabled);
    QVERIFY(!retryEnabled);
    QVERIFY(hourglass);
    QVERIFY(!nestedResult);
    // A second search would have asked port 1 again.
    QCOMPARE(line.questions, 1);
    // OK and Retry are enabled again once the one search ends.
    QVERIFY(ok->isEnabled());
    QVERIFY(retry->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// While another object holds a session operation, OK, Retry and Locate4718 are disabled but
// Details is not. Neither locateAll nor the slot called directly sends anything, logs anything or
// stores anything.
void TestLocate::anotherWindowsOperationHoldsTheSearch() {
    SerialBench bench;
    Simulation& calibrator = bench.instrumentOn(1);
    AutoLocateWindow form(bench.ctx);
    form.SetShowDetails(true);
    form.show();
    const char* held[] = {"Command_OK", "Command_Retry", "Command_Locate4718"};
    QObject otherWindow;
    {
        // The other operation lasts until the end of this block. After it ends, the buttons are
        // enabled again and a search succeeds.
        Operation other = bench.ctx.session.begin(&otherWindow);
        QVERIFY(other);
        for (const char* name : held) QVERIFY2(!child<QPushButton>(form, name)->isEnabled(), name);
        QVERIFY(child<QPushButton>(form, "Command_Details")->isEnabled());

        QVERIFY(!locateAll(bench, form));
        // Invoking the slot directly gets past the disabled button, so this checks that the slot
        // itself refuses to start.
        QVERIFY(QMetaObject::invokeMethod(&form, "onLocate4718Clicked"));
        QVERIFY(calibrator.instrument().received().isEmpty());
        QVERIFY(statusLog(form).isEmpty());
        QVERIFY(resultText(form).isEmpty());
        QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_CommPort)));

        // Listing the ports again on showing would close the port under the other exchange.
        form.close();
        bench.DVM1Comm.setCommPort(1);
        QVERIFY(bench.DVM1Comm.setPortOpen(true));
        form.show();
        QVERIFY(bench.DVM1Comm.PortOpen());
        QCOMPARE(bench.DVM1Comm.CommPort(), 1);
    }
    for (const char* name : held) QVERIFY2(child<QPushButton>(form, name)->isEnabled(), name);
    QVERIFY(locateAll(bench, form));
}

// The calibrator on port 2 is listed together with silent port 1.
void TestLocate::find4718ScansOnItsOwn() {
    SerialBench bench;
    bench.emptyPortOn(1);
    bench.instrumentOn(2);
    AutoLocateWindow form(bench.ctx);
    form.show();
    QCOMPARE(child<QListWidget>(form, "List_RS2321")->count(), 2);
    // A port left open by an earlier exchange must not be asked in place of the listed ones,
    // or the instrument on port 2 would answer for port 1.
    bench.DVM1Comm.setCommPort(2);
    QVERIFY(bench.DVM1Comm.setPortOpen(true));

    // Port 1 times out, so the scan cannot have used the port left open on 2.
    click(bench, child<QPushButton>(form, "Command_Locate4718"));

    QCOMPARE(form.foundPort(), std::optional<int>(2));
    QCOMPARE(bench.DVM1Comm.CommPort(), 2);
    QVERIFY(form.FoundSummary().endsWith(QStringLiteral("On port 2\r\n")));
    QVERIFY(statusLog(form).contains(QStringLiteral("Checking Port 1\r\nReply: TIMEOUT\r\n")));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// OK is bold when the window is shown, and turns plain after a search result, even after a later
// success through Retry. Hiding the window with OK and showing it again makes OK bold once more.
void TestLocate::okStaysPlainUntilReload() {
    SerialBench bench;
    AutoLocateWindow form(bench.ctx);
    form.show();
    QVERIFY(okIsBold(form));

    QVERIFY(!locateAll(bench, form));
    QVERIFY(!okIsBold(form));

    // The instrument appears only after the first, failed search, so the Retry search finds what
    // the first one could not.
    bench.instrumentOn(1);
    click(bench, child<QPushButton>(form, "Command_Retry"));
    QCOMPARE(resultText(form), QStringLiteral("Instrument Found"));
    QVERIFY(!okIsBold(form));

    child<QPushButton>(form, "Command_OK")->click();
    QVERIFY(!form.isVisible());
    form.show();
    QVERIFY(okIsBold(form));
    // Showing sets this title. A window never shown kept "Automatic 2600 Location" in
    // foundInstrumentBecomesTheLink.
    QCOMPARE(form.windowTitle(), QStringLiteral("Automatic 2600 Series Location"));
}

// The window closes while the calibrator on port 1 is being asked. Its answer is dropped, port 2
// is never asked, and the link returns to the stored port 3, closed.
void TestLocate::closingStopsTheSearch() {
    SerialBench bench;
    Simulation& first = bench.instrumentOn(1);
    Simulation& second = bench.instrumentOn(2);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("3"));
    AutoLocateWindow form(bench.ctx);
    form.SetShowDetails(true);
    form.show();
    // Closes the window from inside the exchange with the first instrument.
    whenAskedWhoItIs(first, [&form] { form.close(); });

    QVERIFY(!locateAll(bench, form));

    // The calibrator on port 1 answered, but the technician had left: it is not taken.
    QVERIFY(!form.isVisible());
    QCOMPARE(form.foundPort(), std::nullopt);
    QVERIFY(form.FoundSummary().isEmpty());
    QVERIFY(second.instrument().received().isEmpty());
    QCOMPARE(bench.DVM1Comm.CommPort(), 3);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    // No message box is shown about the stopped search.
    QVERIFY(bench.dialogs.shown().isEmpty());
    // Nor is the search said to have found nothing.
    QVERIFY(!statusLog(form).contains(QStringLiteral("No Meter Found")));
    QVERIFY(resultText(form).isEmpty());
    // The session is free again, so showing the window can start a new search.
    QVERIFY(!bench.ctx.session.busy());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Shown again, the window searches afresh and finds it.
    form.show();
    QVERIFY(locateAll(bench, form));
    QCOMPARE(form.foundPort(), std::optional<int>(1));
}

QTEST_MAIN(TestLocate)
#include "tst_locate.moc"
