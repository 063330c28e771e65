/*
 * Drives the main window through start-up, buttons, menus and closing against simulated
 * instruments, ports, USB adapters and an Ethernet module, all running on a bench clock. Each case
 * builds a SerialBench or GpibBench, places simulated devices and writes settings, calls
 * SelectDriverFromSettings, and only then constructs MainWindow on the bench context, since the
 * window reads the chosen driver and settings from that context. Most cases then call showAndLoad
 * and check connection text, status bar, settings and the commands the simulated instrument
 * received. Functions ending in _data supply rows to the case of the same name, and helpers in the
 * anonymous namespace wrap lookups by object name.
 */
#include "app/MainWindow.h"
#include "app/ProgressDialog.h"
#include "app/StartDialog.h"
#include "caldata/CalFactorsWindow.h"
#include "drivers/StartUp.h"
#include "link/Utility.h"
#include "locate/AutoLocateWindow.h"
#include "common/MainWindowStart.h"
#include "common/GpibBench.h"
#include "common/Operations.h"
#include "common/WindowProbe.h"
#include "platform/WindowHelpers.h"
#include "sim/SimInstrument.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "link/EthernetLink.h"
#include "platform/UdpSocket.h"
#include "sim/SimEthernetModule.h"
#include "sim/SimFtdiAdapters.h"
#include "sim/SimLineEngine.h"

#include <functional>

namespace {
// A click returns at its operation's first wait: the time line runs on until the session is
// free again.
void click(SerialBench& bench, QWidget& window, const char* button) {
    // The button is found by its object name, the same names the captions rows list;
    // finishOperations then advances bench.clock against bench.ctx.session, so checks made after
    // click see the whole exchange and not just its first step.
    child<QAbstractButton>(window, QString::fromLatin1(button))->click();
    finishOperations(bench.clock, bench.ctx.session);
}

QString textOf(QWidget& window, const char* box) {
    // text() keeps the box's CR LF pairs, unlike toPlainText(), which gives bare LF
    // (startUpFindsTheInstrument checks both), so expected strings read through textOf use "\r\n".
    return child<CrLfTextBox>(window, QString::fromLatin1(box))->text();
}

// What the instrument was sent, without the lone CRs that end half-typed commands.
QStringList receivedCommands(Simulation& simulation) {
    QStringList commands = simulation.instrument().received();
    // removeAll(QString()) drops every empty entry: a received list of "", "*IDN?", "" becomes
    // just "*IDN?".
    commands.removeAll(QString());
    return commands;
}

bool onScreen(const QWidget& window) {
    const QScreen* screen = window.screen();
    // A window with no screen counts as off screen; the whole frame, title bar included, must lie
    // inside availableGeometry, which leaves out the desktop's reserved areas such as task bars.
    return screen && screen->availableGeometry().contains(window.frameGeometry());
}

// Turns a SettingsKeys name into the QString key that bench.settings reads and writes.
QString key(const char* name) { return QString::fromLatin1(name); }

// A port whose cable the test can pull out.
struct UnpluggablePort {
    // A QPointer becomes null if the port object is deleted, so the test never follows a stale
    // pointer; the struct sits behind a shared_ptr so the factory lambda and the test see the same
    // slot.
    QPointer<MemorySerialPort> port;
};
}  // namespace

// Each private slot is one test case run by QTEST_MAIN in declaration order; a slot ending in
// _data fills the rows that QFETCH reads in the case of the same name.
class TestFormMain : public QObject {
    Q_OBJECT
private slots:
    void usbAdapterFromTheStart();
    void ethernetModuleFromTheStart();
    void otherLinksReportTheirProblems();
    void startUpFindsTheInstrument();
    void startUpWithoutInstrument();
    void closedDuringTheStartUpSearchesNothing();
    void closingTheProgramWaitsForAGridWithUnwrittenEdits();
    void updateShowsLabelledInformation();
    void commandsSent_data();
    void commandsSent();
    void autolocateFetchesInformationWhenFound_data();
    void autolocateFetchesInformationWhenFound();
    void portPanelFollowsThePort();
    void lostPortIsReported();
    void statusBarRefreshWithPortClosed();
    void closingStoresPosition_data();
    void closingStoresPosition();
    void aboutShowsVersion();
    void activityStrokesAndProgress();
    void mainStatusReachesTheTechnician();
    void hooksLeaveWithTheWindow();
    void garbageSettings();
    void storedLinkAtStartUp_data();
    void storedLinkAtStartUp();
    void captions_data();
    void captions();
    void accessibleNames_data();
    void accessibleNames();
};

// With no link stored and an instrument on port 1, start-up must find it by searching, show the
// locate window with details folded, and leave the settings untouched.
void TestFormMain::startUpFindsTheInstrument() {
    SerialBench bench;
    Simulation& instrument = bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);

    showAndLoad(bench, form);

    QCOMPARE(textOf(form, "Text_ConnectionStatus"),
             QStringLiteral("Belvoraxen 2600\r\nRS232 Port 1"));
    // toPlainText() turns each CR LF pair into a single LF, so the same two lines read differently
    // here than through textOf.
    QCOMPARE(child<CrLfTextBox>(form, QStringLiteral("Text_ConnectionStatus"))->toPlainText(),
             QStringLiteral("Belvoraxen 2600\nRS232 Port 1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Calibrator Setup"));
    AutoLocateWindow& locate = form.locateWindow();
    QVERIFY(locate.isVisible());
    QVERIFY(!locate.ShowDetails());
    QCOMPARE(child<QLabel>(locate, QStringLiteral("Label_Result"))->text(),
             QStringLiteral("Instrument Found"));
    // Used for this run; stored only when the technician keeps it.
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_CommPort)));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    // The identification query is how the search knew the instrument: it reached port 1 even
    // though nothing named that port.
    QVERIFY(receivedCommands(instrument).contains(QStringLiteral("*IDN?")));
    // The search closes every port it opens.
    QCOMPARE(form.panelText(1), QString());
    QVERIFY(onScreen(form));
    // No override cursor left after loading: whatever busy cursor start-up set has been restored.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// No device on any port: the window still shows, the search reports failure, and the connection
// text ends in a bare period.
void TestFormMain::startUpWithoutInstrument() {
    SerialBench bench;
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);

    showAndLoad(bench, form);

    QVERIFY(form.isVisible());
    QCOMPARE(child<QLabel>(form.locateWindow(), QStringLiteral("Label_Result"))->text(),
             QStringLiteral("No Instrument Found"));
    // No port was found for the driver: its description has no port number.
    QCOMPARE(textOf(form, "Text_ConnectionStatus"), QStringLiteral("Belvoraxen 2600\r\n."));
}

// Port 2 is stored but empty, so identification there waits for a reply that never comes; port 1
// holds a real instrument that a search would reach.
void TestFormMain::closedDuringTheStartUpSearchesNothing() {
    SerialBench bench;
    Simulation& onPort1 = bench.instrumentOn(1);
    bench.emptyPortOn(2);
    bench.settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("RS232"));
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("2"));
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    QSignalSpy closed(&form, &MainWindow::closed);

    // The stored port stays silent; the technician closes the program while it is asked.
    form.show();
    // At 100 on the bench clock the identification of port 2 is still unanswered, so the close
    // lands in the middle of start-up.
    bench.clock.callAfter(100, &form, [&form] { form.close(); });
    // runUntil advances the bench clock only until the closed signal has been seen once;
    // finishOperations then drains whatever the session still had running.
    bench.clock.runUntil([&closed] { return closed.count() > 0; });
    finishOperations(bench.clock, bench.ctx.session);

    QCOMPARE(closed.count(), 1);
    QVERIFY(!form.loaded());
    // No search follows the unanswered identification of a program that is ending.
    QCOMPARE(form.findChild<AutoLocateWindow*>(), nullptr);
    QVERIFY(receivedCommands(onPort1).isEmpty());
}

void TestFormMain::closingTheProgramWaitsForAGridWithUnwrittenEdits() {
    SerialBench bench;
    bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    QSignalSpy closed(&form, &MainWindow::closed);
    // Closed, the grid is deleted soon after: the test keeps only a guarded pointer.
    QPointer<CalFactorsWindow> grid = new CalFactorsWindow(bench.ctx, &form);
    grid->show();
    // An edit in the first cell that is not yet written to the instrument; without it the grid
    // would close without asking.
    QVERIFY(grid->model()->edit(0, 0, QStringLiteral("5")));

    // The grid asks; answered No, both windows stay and the program goes on.
    bench.dialogs.answerNext(MsgResult::No);
    form.close();
    // qWait(0) runs pending events so any close handling the window defers has happened before the
    // checks.
    QTest::qWait(0);
    QCOMPARE(closed.count(), 0);
    QVERIFY(form.isVisible());
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->model()->text(0, 0), QStringLiteral("5"));
    // Exactly one question was asked, so the main window did not ask a second time after the
    // grid's No.
    QCOMPARE(bench.dialogs.shown().size(), 1);
    QCOMPARE(bench.dialogs.shown().first().text,
             QStringLiteral("There are changes that have not been written to the instrument. "
                            "Close and lose them?"));

    // Answered Yes, the grid goes; the program ends at the next close.
    bench.dialogs.answerNext(MsgResult::Yes);
    form.close();
    // QTRY_VERIFY polls because the grid closes and is deleted asynchronously; the null test comes
    // first since the QPointer clears on deletion.
    QTRY_VERIFY(!grid || !grid->isVisible());
    // The first close after Yes took only the grid, so a second close is needed before closed is
    // emitted once.
    form.close();
    QCOMPARE(closed.count(), 1);
}

void TestFormMain::updateShowsLabelledInformation() {
    SerialBench bench;
    Simulation& instrument = bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    // Drops the start-up traffic so that only what Update sends is compared below.
    instrument.instrument().clearReceived();

    click(bench, form, "Command_GetInfo");

    // Update sends one command, "T", and nothing else.
    QCOMPARE(receivedCommands(instrument), QStringList{QStringLiteral("T")});
    const QString info = textOf(form, "Text_Info");
    QVERIFY(info.endsWith(QStringLiteral("\r\n")));
    // Because the text ends in CR LF, the split leaves an empty last element: "Version
    // :x\r\n...\r\n*0\r\n" splits into [..., "*0", ""], hence lines.size() - 2 below.
    const QStringList lines = info.split(QStringLiteral("\r\n"));
    // At least six elements so that indices 0 to 5 used below exist; the info text is printed if
    // not.
    QVERIFY2(lines.size() >= 6, qPrintable(info));
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Version :")));
    for (const QString& label : {QStringLiteral("Version :"), QStringLiteral("Model :"),
                                 QStringLiteral("Date :"), QStringLiteral("Time :")}) {
        QVERIFY2(!lines.at(1).startsWith(label), qPrintable(lines.at(1)));
        QVERIFY2(!lines.at(5).startsWith(label), qPrintable(lines.at(5)));
    }
    QVERIFY(lines.at(2).startsWith(QStringLiteral("Model :")));
    QVERIFY(lines.at(2).contains(QStringLiteral("2614")));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("Date :")));
    QVERIFY(lines.at(4).startsWith(QStringLiteral("Time :")));
    // The acknowledgement is shown too, as the last line.
    QVERIFY(lines.at(lines.size() - 2).startsWith(QStringLiteral("*0")));
    // No timeout marker anywhere: every reply arrived within its wait.
    QVERIFY(!info.contains(QStringLiteral("TIMEOUT")));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestFormMain::commandsSent_data() {
    // Each row pairs a button's object name with the exact commands, in order, the instrument must
    // receive.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("Send Setup Password")
        << "Command_SetupPassword" << QStringList{"SYSTEM:PASSWORD 6203518"};
    QTest::newRow("Send Cal Password")
        << "Command_SendPassword" << QStringList{"CALIBRATE:PASSWORD 6942"};
    QTest::newRow("Exit Setup Mode")
        << "Command_SendExitPassword" << QStringList{"CAL:PASSWORD 0", "L"};
    QTest::newRow("Reboot") << "Command_Reboot" << QStringList{"SYSTEM:REBOOT"};
}

void TestFormMain::commandsSent() {
    QFETCH(QString, button);
    QFETCH(QStringList, commands);
    SerialBench bench;
    Simulation& instrument = bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    instrument.instrument().clearReceived();

    // Clicked directly because the name is a QString here, unlike the const char* click helper
    // takes.
    child<QAbstractButton>(form, button)->click();
    finishOperations(bench.clock, bench.ctx.session);
    // 500 more on the bench clock, so a command that arrives late is still in the received list
    // when the comparison runs.
    bench.clock.sleep(500);

    QCOMPARE(receivedCommands(instrument), commands);
}

void TestFormMain::autolocateFetchesInformationWhenFound_data() {
    QTest::addColumn<bool>("instrumentPresent");
    QTest::newRow("found: information fetched") << true;
    QTest::newRow("not found: nothing more") << false;
}

// Start-up runs with an empty port 1, so its search finds nothing; only afterwards is port 1
// replaced by an instrument or left removed.
void TestFormMain::autolocateFetchesInformationWhenFound() {
    QFETCH(bool, instrumentPresent);
    SerialBench bench;
    bench.emptyPortOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    // The empty port is removed before instrumentOn(1) puts an instrument in the same place.
    bench.ports.removePort(1);
    Simulation* instrument = instrumentPresent ? &bench.instrumentOn(1) : nullptr;
    // Closing the locate window here means the visibility check after the click proves Autolocate
    // opened it again.
    form.locateWindow().close();

    click(bench, form, "Command_Autolocate");

    AutoLocateWindow& locate = form.locateWindow();
    QVERIFY(locate.isVisible());
    if (instrumentPresent) {
        // "T" is the command Update sends, so after a successful search the information was
        // fetched without pressing Update.
        QVERIFY(receivedCommands(*instrument).contains(QStringLiteral("T")));
        QVERIFY(textOf(form, "Text_Info").startsWith(QStringLiteral("Version :")));
        QCOMPARE(textOf(form, "Text_ConnectionStatus"),
                 QStringLiteral("Belvoraxen 2600\r\nRS232 Port 1"));
    } else {
        // Without an instrument the info box stays empty and the connection text keeps its
        // portless form.
        QCOMPARE(textOf(form, "Text_Info"), QString());
        QCOMPARE(textOf(form, "Text_ConnectionStatus"), QStringLiteral("Belvoraxen 2600\r\n."));
    }
}

void TestFormMain::portPanelFollowsThePort() {
    SerialBench bench;
    bench.instrumentOn(3);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);

    // The port is opened on the control directly, not through the window; the panel must still
    // follow it, naming port 3 as "Com3".
    QVERIFY(bench.DVM1Comm.setPortOpen(true));
    QCOMPARE(form.panelText(1), QStringLiteral("Com3 Open"));

    click(bench, form, "Command_CloseComm");
    // Close Comm Port closes the port; a second press on the closed port below must change
    // nothing.
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(form.panelText(1), QString());

    // Closing a closed port is no error.
    click(bench, form, "Command_CloseComm");
    QCOMPARE(form.panelText(1), QString());
}

void TestFormMain::lostPortIsReported() {
    SerialBench bench;
    // Shared between the port factory and the test so the test can reach the port the factory
    // made.
    auto cable = std::make_shared<UnpluggablePort>();
    // The factory runs whenever port 1 is opened and records the new port in cable, so cable->port
    // is the port currently in use.
    bench.ports.setPort(1, QStringLiteral("/dev/ttyUSB0"), [cable] {
        auto port = std::make_unique<MemorySerialPort>(nullptr, QStringLiteral("/dev/ttyUSB0"));
        cable->port = port.get();
        return port;
    });
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    bench.DVM1Comm.setCommPort(1);
    QVERIFY(bench.DVM1Comm.setPortOpen(true));
    QCOMPARE(form.panelText(1), QStringLiteral("Com1 Open"));
    QSignalSpy lost(&bench.DVM1Comm, &SerialControl::portLost);

    // Unplugging must emit portLost exactly once, empty the port panel and put a message in the
    // status bar.
    cable->port->unplug();

    QCOMPARE(lost.count(), 1);
    QCOMPARE(form.panelText(1), QString());
    const QString message = form.statusBar()->currentMessage();
    // The message starts with the port's name followed by a space; the rest of its text is not
    // fixed here.
    QVERIFY2(message.startsWith(QStringLiteral("Com1 ")), qPrintable(message));

    // Opening the port again clears the report.
    QVERIFY(bench.DVM1Comm.setPortOpen(true));
    QCOMPARE(form.statusBar()->currentMessage(), QString());
}

void TestFormMain::usbAdapterFromTheStart() {
    SerialBench bench;
    Simulation& serialSide = bench.instrumentOn(1);
    // A second simulated calibrator that answers only over USB, separate from the one on serial
    // port 1.
    Simulation usbSide(SimFamily::Cal2600, bench.clock);
    SimFtdiAdapters adapters(bench.clock);
    bench.ctx.link.usb = &adapters;
    // installOnUsb returns the adapter's index, used below to read what was written to it and to
    // set its faults.
    const int own = usbSide.installOnUsb(adapters);
    bench.settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("USB"));
    // Storing this adapter's serial number makes USB the link to use at start-up.
    bench.settings.write(key(SettingsKeys::USB_SerialNumber), usbSide.usbSerialNumber());
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);

    // The stored adapter is the link: no search of the serial ports takes it away.
    QCOMPARE(textOf(form, "Text_ConnectionStatus"), QStringLiteral("Belvoraxen 2600\r\nUSB \r\n"));
    QVERIFY(receivedCommands(serialSide).isEmpty());
    click(bench, form, "Command_GetInfo");
    QVERIFY(textOf(form, "Text_Info").contains(QStringLiteral("2614")));
    // Asked who it is at the start, then the information.
    QCOMPARE(adapters.written(own), QByteArray("*IDN?\rT\r"));

    // Pulled out mid-reply: the status bar says so.
    adapters.engine(own)->setFault(SimFault::Vanish);
    // The adapter disappears four characters into its reply, so the exchange fails part way
    // through.
    adapters.engine(own)->setVanishAfterCharacters(4);
    click(bench, form, "Command_GetInfo");
    // The status bar message names the adapter by its serial number.
    QVERIFY2(form.statusBar()->currentMessage().contains(usbSide.usbSerialNumber()),
             qPrintable(form.statusBar()->currentMessage()));

    // Closing the main window under a running exchange closes the adapter first.
    adapters.engine(own)->setFault(SimFault::Silent);
    adapters.plug(own);
    QSignalSpy closed(&form, &MainWindow::closed);
    int openWhenClosing = -1;
    int openOnceClosed = -1;
    // The hook fires when the click writes to the adapter and schedules a close 100 later on the
    // bench clock, while the exchange still waits.
    adapters.setWriteHook(own, [&](const QByteArray&) {
        bench.clock.callAfter(100, &form, [&] {
            openWhenClosing = adapters.openHandles(own);
            form.close();
            openOnceClosed = adapters.openHandles(own);
        });
    });
    click(bench, form, "Command_GetInfo");
    // One handle was open while the exchange ran and none right after close() returned, so the
    // adapter is closed before close() gives back control.
    QCOMPARE(openWhenClosing, 1);
    QCOMPARE(openOnceClosed, 0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(adapters.openHandles(), 0);
    // Cleared before adapters, a local declared after bench, is destroyed, so bench never holds a
    // pointer to it.
    bench.ctx.link.usb = nullptr;
}

void TestFormMain::ethernetModuleFromTheStart() {
    SerialBench bench;
    Simulation& serialSide = bench.instrumentOn(1);
    MemoryUdpNetwork network(bench.clock);
    // The window's side and the module's side each take two sockets from one in-memory network;
    // the module is started with a management port and a data port.
    EthernetPort ethernet(bench.clock, bench.dialogs, network.createSocket(),
                          network.createSocket());
    bench.ctx.link.ethernet = &ethernet;
    SimInstrument behindModule(SimFamily::Cal2600, bench.clock);
    SimEthernetModule module(behindModule, bench.clock, network.createSocket(),
                             network.createSocket());
    module.start(QStringLiteral("127.0.0.7"), EthernetPort::DefaultManagementPort,
                 SimEthernetModule::DefaultDataPort);
    bench.settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("Ethernet"));
    // The stored address is the one the module was started on, so start-up reaches the module
    // through it.
    bench.settings.write(key(SettingsKeys::Ethernet_IP), QStringLiteral("127.0.0.7"));
    bench.settings.write(key(SettingsKeys::Ethernet_Port), QStringLiteral("10001"));
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);

    // The stored module is the link: no search of the serial ports takes it away.
    QVERIFY(textOf(form, "Text_ConnectionStatus")
                .startsWith(QStringLiteral("Belvoraxen 2600\r\nEthernet")));
    QVERIFY(receivedCommands(serialSide).isEmpty());
    // Cleared while ethernet, a local declared after bench, still exists.
    bench.ctx.link.ethernet = nullptr;
}

void TestFormMain::otherLinksReportTheirProblems() {
    // What the USB adapter, the GPIB device and the Ethernet module report reaches the status
    // bar, where a lost serial port is told.
    SerialBench bench;
    bench.instrumentOn(1);
    MemoryUdpNetwork network(bench.clock);
    EthernetPort ethernet(bench.clock, bench.dialogs, network.createSocket(),
                          network.createSocket());
    bench.ctx.link.ethernet = &ethernet;
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);

    // Each report replaces the status bar message, so each check sees only the most recent one.
    bench.ctx.link.usbStatus.setLost(QStringLiteral("USB adapter A1 closed: it went away"));
    QCOMPARE(form.statusBar()->currentMessage(),
             QStringLiteral("USB adapter A1 closed: it went away"));
    bench.ctx.gpib.linkStatus().setError(LinkStatus::Error::NotInstalled,
                                         QStringLiteral("GPIB Interface Not Installed"));
    QCOMPARE(form.statusBar()->currentMessage(), QStringLiteral("GPIB Interface Not Installed"));
    ethernet.linkStatus().setError(LinkStatus::Error::WriteFailed, QStringLiteral("refused"));
    QCOMPARE(form.statusBar()->currentMessage(), QStringLiteral("refused"));
    bench.ctx.link.ethernet = nullptr;
}

void TestFormMain::statusBarRefreshWithPortClosed() {
    SerialBench bench;
    bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    QVERIFY(!bench.DVM1Comm.PortOpen());

    // Switches the driver to USB without opening any adapter, then refreshes the status bar by
    // hand.
    bench.ctx.CurrentDriver->useLink(LinkKind::Usb);
    form.UpdateStatusBar();

    QCOMPARE(textOf(form, "Text_ConnectionStatus"), QStringLiteral("Belvoraxen 2600\r\nUSB \r\n"));
    // Port panel 1 stays empty because the serial port is closed.
    QCOMPARE(form.panelText(1), QString());
}

void TestFormMain::closingStoresPosition_data() {
    QTest::addColumn<bool>("minimised");
    QTest::newRow("normal window stores its position") << false;
    QTest::newRow("minimised window stores nothing") << true;
}

void TestFormMain::closingStoresPosition() {
    QFETCH(bool, minimised);
    SerialBench bench;
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    // The window's position is stored as the strings "120" and "80" under MainLeft and MainTop.
    form.move(120, 80);
    // A minimised window's position is not stored, so neither key appears.
    if (minimised) form.showMinimized();
    QSignalSpy closed(&form, &MainWindow::closed);
    // The locate window is open before Exit, so the check after Exit proves it is closed with the
    // main window.
    QVERIFY(form.locateWindow().isVisible());

    click(bench, form, "Command_Exit");

    QCOMPARE(closed.count(), 1);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.locateWindow().isVisible());
    if (minimised) {
        QVERIFY(!bench.settings.contains(key(SettingsKeys::MainLeft)));
        QVERIFY(!bench.settings.contains(key(SettingsKeys::MainTop)));
    } else {
        QCOMPARE(bench.settings.read(key(SettingsKeys::MainLeft)), QStringLiteral("120"));
        QCOMPARE(bench.settings.read(key(SettingsKeys::MainTop)), QStringLiteral("80"));
    }
}

void TestFormMain::aboutShowsVersion() {
    SerialBench bench;
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);

    QString title;
    QString version;
    bool okVisible = false;
    bool modal = false;
    // The lambda runs from the event loop once the box exists, reads it and presses OK; if no box
    // is found it leaves its variables unset, so the checks below fail.
    QTimer::singleShot(0, &form, [&] {
        auto* about = form.findChild<StartDialog*>();
        if (!about) return;
        title = about->windowTitle();
        version = child<QLabel>(*about, QStringLiteral("VerLab"))->text();
        auto* ok = child<QAbstractButton>(*about, QStringLiteral("OKBut"));
        okVisible = ok->isVisible();
        // The box must be the active modal widget, blocking the main window while it is open.
        modal = QApplication::activeModalWidget() == about;
        ok->click();
    });
    child<QAction>(form, QStringLiteral("AboutMenu"))->trigger();
    // The box opens and the menu returns; the box is gone once closed.
    QCoreApplication::processEvents();
    // Runs deleteLater deletions now, so the findChild check below proves the box was deleted, not
    // just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(title, QStringLiteral("4700 Series Setup Utility"));
    QCOMPARE(version, QStringLiteral("V1.0"));
    QVERIFY(okVisible);
    QVERIFY(modal);
    QCOMPARE(form.findChild<StartDialog*>(), nullptr);
}

void TestFormMain::activityStrokesAndProgress() {
    SerialBench bench;
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    // Constructing the window makes it the link's activity sink, before any show or load.
    QCOMPARE(bench.ctx.link.activity, &form);
    auto* bar = child<QProgressBar>(form.progressWindow(), QStringLiteral("ProgressBar1"));
    auto* message = child<QLabel>(form.progressWindow(), QStringLiteral("LabelMessage"));

    // Each call adds a stroke to panel 2: after 25 calls it holds 25 bars, and the 26th empties
    // it, so the strokes start over.
    for (int i = 0; i < 25; ++i) bench.ctx.link.showActivity(QString());
    QCOMPARE(form.panelText(2), QString(25, QLatin1Char('|')));
    bench.ctx.link.showActivity(QString());
    QCOMPARE(form.panelText(2), QString());

    // Hidden, the progress window is left alone.
    bench.ctx.link.showActivity(QStringLiteral("a\rb\r"));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(message->text(), QStringLiteral("Message"));

    form.progressWindow().show();
    // The progress window is shown and given ten lines before the same activity is sent again, so
    // the bar now follows it.
    form.progressWindow().SetMaxLines(10);
    bench.ctx.link.showActivity(QStringLiteral("a\rb\r"));
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->value(), 2);
    QCOMPARE(message->text(), QStringLiteral("4 "));
    QCOMPARE(form.panelText(2), QStringLiteral("||"));
}

void TestFormMain::mainStatusReachesTheTechnician() {
    SerialBench bench;
    // No driver is selected and the window is never shown: the status hook works from construction
    // on.
    MainWindow form(bench.ctx);
    QVERIFY(bench.ctx.ShowMainStatus);

    bench.ctx.ShowMainStatus(QStringLiteral("Cal Factors backed up ok"));

    // One message reaches both the status text box and the status bar.
    QCOMPARE(textOf(form, "Text_Status"), QStringLiteral("Cal Factors backed up ok"));
    QCOMPARE(form.statusBar()->currentMessage(), QStringLiteral("Cal Factors backed up ok"));
}

void TestFormMain::hooksLeaveWithTheWindow() {
    SerialBench bench;
    {
        MainWindow form(bench.ctx);
        // Inside the block the window is the activity sink; when form is destroyed at the closing
        // brace it must unhook itself.
        QCOMPARE(bench.ctx.link.activity, &form);
    }
    // An exchange or a window that outlives the main window must not reach into it.
    QCOMPARE(bench.ctx.link.activity, nullptr);
    QVERIFY(!bench.ctx.ShowMainStatus);
    // Calling the link after the window is gone must not reach it; reaching this point without a
    // crash is the check.
    bench.ctx.link.showActivity(QStringLiteral("x"));
}

void TestFormMain::garbageSettings() {
    SerialBench bench;
    bench.instrumentOn(1);
    // A driver family that is not recognised.
    bench.settings.write(key(SettingsKeys::DVM1), QStringLiteral("\x01garbage"));
    // A left edge far off screen and a top that is not a number; the window must still land on
    // screen.
    bench.settings.write(key(SettingsKeys::MainLeft), QStringLiteral("-99999"));
    bench.settings.write(key(SettingsKeys::MainTop), QStringLiteral("abc"));
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("abc"));
    // A number too large for a port.
    bench.settings.write(key(SettingsKeys::ScannerCommPort), QStringLiteral("1e99"));
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);

    showAndLoad(bench, form);

    QVERIFY(onScreen(form));
    QVERIFY(onScreen(form.locateWindow()));
    // An unknown family gets the reference meter driver; the search still finds the calibrator.
    QCOMPARE(textOf(form, "Text_ConnectionStatus"),
             QStringLiteral("Belvoraxen 4718\r\nRS232 Port 1"));
    // The unreadable port setting is left as stored, not rewritten.
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("abc"));
}

// Which kind of stored link a row of storedLinkAtStartUp sets up; Q_DECLARE_METATYPE lets QTest
// columns hold it.
enum class StoredLink { Serial2, Gpib15, UsbAdapter };
Q_DECLARE_METATYPE(StoredLink)

void TestFormMain::storedLinkAtStartUp_data() {
    QTest::addColumn<StoredLink>("stored");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("link");  // the connection text's second line afterwards
    QTest::newRow("a stored serial port that answers") << StoredLink::Serial2 << true
                                                       << "RS232 Port 2";
    QTest::newRow("a stored GPIB address that answers") << StoredLink::Gpib15 << true
                                                        << "GPIB Address 15";
    QTest::newRow("a stored USB adapter that answers") << StoredLink::UsbAdapter << true
                                                       << "USB \r\n";
    QTest::newRow("a stored serial port with nothing behind it")
        << StoredLink::Serial2 << false << "RS232 Port 1";
    QTest::newRow("a stored GPIB address with nothing behind it")
        << StoredLink::Gpib15 << false << "RS232 Port 1";
    QTest::newRow("a stored USB adapter that is gone") << StoredLink::UsbAdapter << false
                                                       << "RS232 Port 1";
}

void TestFormMain::storedLinkAtStartUp() {
    QFETCH(StoredLink, stored);
    QFETCH(bool, answers);
    QFETCH(QString, link);
    // A GpibBench so that an instrument can be placed at a GPIB address as well as on serial
    // ports.
    GpibBench bench;
    Simulation& onPort1 = bench.instrumentOn(1);
    SimFtdiAdapters adapters(bench.clock);
    bench.ctx.link.usb = &adapters;
    Simulation usbSide(SimFamily::Cal2600, bench.clock);
    // Places the simulated device for the row and returns its settings as a flat list of
    // alternating keys and values.
    const QStringList settings = [&]() -> QStringList {
        switch (stored) {
            case StoredLink::Serial2:
                if (answers) {
                    bench.instrumentOn(2);
                } else {
                    bench.emptyPortOn(2);
                }
                return {"DVM1_Interface", "RS232", "DVM1_CommPort", "2"};
            case StoredLink::Gpib15:
                // When the row does not answer, nothing is placed at address 15.
                if (answers) bench.instrumentAt(15);
                return {"DVM1_Interface", "GPIB", "DVM1_GPIBPort", "15"};
            case StoredLink::UsbAdapter:
                // The adapter is installed in both USB rows; the row that is gone stores a serial
                // number that matches no adapter.
                usbSide.installOnUsb(adapters);
                return {"DVM1_Interface", "USB", "USB_SerialNumber",
                        answers ? usbSide.usbSerialNumber() : QStringLiteral("GONE")};
        }
        return {};
    }();
    // Steps through key and value pairs: four entries give i = 0 and i = 2; a lone trailing key
    // would be skipped.
    for (qsizetype i = 0; i + 1 < settings.size(); i += 2)
        bench.settings.write(settings.at(i), settings.at(i + 1));
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);

    showAndLoad(bench, form);

    QCOMPARE(textOf(form, "Text_ConnectionStatus"),
             QStringLiteral("Belvoraxen 2600\r\n") + link);
    // The status bar names the link in use the way a person reads it.
    const QString inUse = link.startsWith(QLatin1String("GPIB")) ? QStringLiteral("GPIB 15")
                          : link.startsWith(QLatin1String("USB"))
                              ? QStringLiteral("USB ") + usbSide.usbSerialNumber()
                              : QStringLiteral("RS232 ") + bench.ctx.DVM1Comm.deviceName();
    const QString status = child<QLabel>(form, QStringLiteral("SessionStatus"))->text();
    QVERIFY2(status.startsWith(inUse), qPrintable(status));
    // Whatever happened, the stored link is what it was.
    for (qsizetype i = 0; i + 1 < settings.size(); i += 2)
        QCOMPARE(bench.settings.read(settings.at(i)), settings.at(i + 1));
    if (answers) {
        // Used again: no search of the serial ports.
        QVERIFY(receivedCommands(onPort1).isEmpty());
        QVERIFY(!form.locateWindow().isVisible());
    } else {
        // The search found the calibrator on port 1 for this run; keeping it stores it.
        AutoLocateWindow& locate = form.locateWindow();
        QVERIFY(locate.isVisible());
        // The search found port 1 for this run only; pressing Keep Port below is what stores it.
        QCOMPARE(locate.foundPort(), std::optional<int>(1));
        click(bench, locate, "Command_KeepPort");
        QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_Interface)), QStringLiteral("RS232"));
        QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("1"));
    }
    // Closed before the USB pointer is cleared, so nothing in the window uses adapters after that.
    form.close();
    bench.ctx.link.usb = nullptr;
}

void TestFormMain::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    // Each pair is a control's object name and the text shown on it; captions with an ampersand
    // keep it, since the check compares raw text.
    const QList<QPair<const char*, const char*>> controls = {
        {"Frame_ConnectionStatus", "Connection Details"},
        {"Command_SetupSerial", "Configure Serial / GPIB"},
        {"Command_SetupEthernet", "Configure Ethernet"},
        {"Command_SetupUSB", "Configure USB"},
        {"Command_Autolocate", "Autolocate Calibrator"},
        {"Frame_Info", "Information"},
        {"Command_GetInfo", "Update"},
        {"Frame2", "Setup"},
        {"Command_Adapters", "Adapters"},
        {"Command_KVAMP", "kV Amplifier Setup"},
        {"Command_PowerCal", "Power Calibration"},
        {"Command_SetOutput", "Set Output"},
        {"Command_Specifications", "Specifications"},
        {"FrameAdvSetup", "Advanced Setup"},
        {"Command_CalFactors", "Calibration Factors"},
        {"Command_CorrectionFactors", "Correction Factors"},
        {"Command_Date", "Date and Time"},
        {"FrameExtra", "Extra"},
        {"Command_ViewCalHistory", "View Calibration History"},
        {"Command_SetupPassword", "Send Setup Password"},
        {"Command_SendPassword", "Send Cal Password"},
        {"Command_SendExitPassword", "Exit Setup Mode"},
        {"Command_Reboot", "Reboot"},
        {"Command_CloseComm", "Close Comm Port"},
        {"Command_WipeEEPROM", "Wipe EEPROM"},
        {"FrameQuickSetup", "Quick Setup"},
        {"Check_Date", "Set Current Date and Time"},
        {"Check_CalPassword", "User Password"},
        {"Check_ClearCal", "Clear Calibration Factors"},
        {"Check_Specs", "Load Default Specifications"},
        {"Check_Uncerts", "Load Default Imported Uncertainties"},
        {"Check_Thermocouple", "Thermocouple Tables"},
        {"Check_BackupCal", "Backup Active Calibration Factors"},
        {"Command_SetupTasks", "Perform Selected Tasks"},
        {"Command_SetDefaultSpec", "Set Default"},
        {"Command_SetDefaultUncert", "Set Default"},
        {"Command_Exit", "Exit"},
        {"MenuFile", "&File"},
        {"MenuFileExit", "E&xit"},
        {"MenuOptions", "&Options"},
        {"MenuOptionsOptions", "&Options"},
        {"MenuSetup", "4718 Setup"},
        {"MenuSetupCal", "Calibration Factors"},
        {"MenuSetupSpecifications", "Specifications"},
        {"MenuView", "&View"},
        {"MenuViewCommunicationLog", "Communication &Log"},
        {"HelpMenu", "Help"},
        {"AboutMenu", "About"},
    };
    for (const auto& [name, caption] : controls) {
        // Each row is named after the control, so a failure names the control at fault.
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption);
    }
}

void TestFormMain::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    SerialBench bench;
    // Captions are set at construction: the window is neither shown nor loaded.
    MainWindow form(bench.ctx);

    QObject* found = form.findChild<QObject*>(control);
    QVERIFY2(found, qPrintable(control));
    QString shown;
    // One of the four casts must match; a control of any other type leaves shown empty and the
    // comparison fails.
    if (auto* button = qobject_cast<QAbstractButton*>(found)) shown = button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(found)) shown = frame->title();
    if (auto* menu = qobject_cast<QMenu*>(found)) shown = menu->title();
    if (auto* action = qobject_cast<QAction*>(found)) shown = action->text();
    QCOMPARE(shown, caption);
}

void TestFormMain::accessibleNames_data() {
    QTest::addColumn<QString>("window");
    // The main window itself, then three windows found by object name under it.
    QTest::newRow("main window") << "FormMain";
    QTest::newRow("location window") << "FormAutoLocate";
    QTest::newRow("progress window") << "FormProgress";
    QTest::newRow("start screen") << "StartForm";
}

void TestFormMain::accessibleNames() {
    QFETCH(QString, window);
    SerialBench bench;
    bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    // Update fills the information box and the about box is opened, so these windows hold their
    // controls when the names are checked.
    click(bench, form, "Command_GetInfo");
    // Parented to the main window so that findChild can reach it by its object name.
    StartDialog about(&form);
    about.showOKButton();
    about.show();

    // The main window is the root itself; any other window is looked up by object name among its
    // children.
    QWidget* root = window == QLatin1String("FormMain") ? static_cast<QWidget*>(&form)
                                                         : form.findChild<QWidget*>(window);
    QVERIFY(root);
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    int controls = 0;
    for (QWidget* widget : widgets) {
        const QString name = widget->objectName();
        // Unnamed widgets and Qt's own internal ones, whose names start with "qt_", are not
        // counted.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        // A widget belonging to another top-level window is checked only under that window's own
        // row.
        if (widget->window() != root) continue;
        // Hidden (an idle window's empty progress line), it is announced to nobody.
        if (!widget->isVisibleTo(root)) continue;
        // Only these kinds count as controls that need an accessible name.
        const bool isControl = qobject_cast<QAbstractButton*>(widget) ||
                               qobject_cast<QLineEdit*>(widget) ||
                               qobject_cast<QAbstractScrollArea*>(widget) ||
                               qobject_cast<QLabel*>(widget) ||
                               qobject_cast<QGroupBox*>(widget) ||
                               qobject_cast<QProgressBar*>(widget);
        if (!isControl) continue;
        ++controls;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, qPrintable(name));
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(name));
    }
    // At least one control must have been checked, so a row whose window has no named controls
    // cannot pass with nothing checked.
    QVERIFY(controls > 0);
}

// QTEST_MAIN builds the application object and runs every private slot of TestFormMain.
QTEST_MAIN(TestFormMain)
#include "tst_formmain.moc"
