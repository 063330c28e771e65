/*
 * Tests the calibrator output window and its procedure against a simulated calibrator on a virtual
 * clock. Each test gets a fresh SerialBench with the simulated instrument on port 1, the current
 * driver bound to that port, and a shown CalibratorOutputWindow; cleanup runs pending operations
 * out before the window and then the bench are destroyed. The click helper presses a button and
 * runs the session to its end only when the click left it busy, and sent() reads back what the
 * simulated instrument received. The tests cover the reply rule that decides whether the display
 * is read, the commands behind Set Output, Output On and Standby, and the output-on indicator.
 * They also cover standby on exit or after a lost link, buttons locked while another object holds
 * the session, captions, the adapter window, and the main window opening at most one window of
 * each kind.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/MainWindow.h"
#include "drivers/StartUp.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/CalibratorOutputWindow.h"
#include "procedures/OutputControlProcedure.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"

// The calibrator output window and the adapter window, against the simulated calibrator on
// virtual time.
class TestCalibratorOutput : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void settingAccepted_data();
    void settingAccepted();

    void setOutputShowsTheDisplay();
    void setOutputSendsTheTextAsTyped_data();
    void setOutputSendsTheTextAsTyped();
    void unacceptedSettingChangesNothing_data();
    void unacceptedSettingChangesNothing();
    void settingWithALineEndIsRefused_data();
    void settingWithALineEndIsRefused();
    void outputOnAndStandby();
    void closingWithTheOutputOn_data();
    void closingWithTheOutputOn();
    void linkLostWithTheOutputOn();
    void buttonsWaitForAnotherWindow();
    void captions_data();
    void captions();
    void adapterWindow();
    void mainWindowOpensOneWindowEach();

private:
    // The commands the simulated instrument received since its list was last cleared, in the order
    // they came.
    QStringList sent() const { return sentCommands(*m_sim); }
    void clearSent() { m_sim->instrument().clearReceived(); }
    void click(const char* button);
    void type(const QString& text) {
        m_form->findChild<QLineEdit*>(QStringLiteral("Text_SetOutput"))->setText(text);
    }
    QString display() const {
        return m_form->findChild<QLabel*>(QStringLiteral("Label_CalibratorDisplay"))->text();
    }
    // Dereferences the instrument's procedure state unchecked; tests read the output's volts and
    // on flag through it.
    SimProcedures& simulated() { return *m_sim->instrument().procedures(); }

    // Owns the whole bench; m_sim points into it and becomes invalid once the bench is reset.
    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    // A QPointer, so it reads null once the window has been deleted, which lets cleanup delete it
    // safely and lets tests observe a deferred delete.
    QPointer<CalibratorOutputWindow> m_form;
};

namespace {
// The display label's text before any reply is shown; seeing it after a command proves the display
// was not read.
const QString Initial = QStringLiteral("Calibrator Display");
}  // namespace

// The serial port is bound to the current driver before the window is built, so the window's
// procedure talks to the simulated instrument from its first exchange.
void TestCalibratorOutput::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_form = new CalibratorOutputWindow(m_bench->ctx);
    m_form->show();
    QCoreApplication::processEvents();
}

// Pending operations are run out first so no later step touches a deleted window; deferred deletes
// are flushed before the bench the window's context refers to is destroyed.
void TestCalibratorOutput::cleanup() {
    finishOperations(m_bench->clock, m_bench->ctx.session);
    delete m_form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

// QVERIFY2 returns from this helper only, but the failure is still recorded against the running
// test.
void TestCalibratorOutput::click(const char* button) {
    auto* control = m_form->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY2(control, button);
    QVERIFY2(control->isEnabled(), button);
    control->click();
    // Only when something runs: running the time line also deletes a closed window, which
    // the tests that close one look at themselves.
    if (m_bench->ctx.session.busy()) finishOperations(m_bench->clock, m_bench->ctx.session);
}

// Only a reply that is "*0" followed by exactly one CR, with blanks around allowed, counts as
// accepted; a LF, a missing CR, other text, another code, a second acknowledgement, the driver's
// status words or nothing all count as refused.
void TestCalibratorOutput::settingAccepted_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("done") << "*0\r" << true;
    QTest::newRow("done with blanks around") << "  *0\r   " << true;
    QTest::newRow("done with CR LF") << "*0\r\n" << false;
    QTest::newRow("done without its CR") << "*0" << false;
    QTest::newRow("text before done") << "10V\r*0\r" << false;
    QTest::newRow("refused") << "*9\r" << false;
    QTest::newRow("out of range") << "*5\r" << false;
    QTest::newRow("done twice") << "*0\r*0\r" << false;
    QTest::newRow("time-out") << "TIMEOUT" << false;
    QTest::newRow("busy") << "BUSY" << false;
    QTest::newRow("empty") << "" << false;
}

// A static rule, checked without any window or instrument.
void TestCalibratorOutput::settingAccepted() {
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    QCOMPARE(OutputControlProcedure::settingAccepted(reply), accepted);
}

// With the simulation's default answer the setting is acknowledged, so the window follows it with
// X and shows that reply; setting a value leaves the output off.
void TestCalibratorOutput::setOutputShowsTheDisplay() {
    QCOMPARE(display(), Initial);
    type(QStringLiteral("1.5"));
    click("Command_SetOutput");
    QCOMPARE(sent(), (QStringList{"o1.5", "X"}));
    // The whole reply, its lines and acknowledgement as they came.
    QCOMPARE(display(), QStringLiteral("+1.500000 V\rSTANDBY\r*0\r"));
    QCOMPARE(simulated().output().volts, 1.5);
    QVERIFY(!simulated().output().on);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
}

// The typed text follows the letter o unchanged: nothing is trimmed, parsed, scaled or refused for
// its form, and an empty box sends the bare letter.
void TestCalibratorOutput::setOutputSendsTheTextAsTyped_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("command");
    QTest::newRow("empty setting: the letter alone") << ""
                                                     << "o";
    QTest::newRow("blanks kept") << " 10 "
                                 << "o 10 ";
    QTest::newRow("a unit") << "10V"
                            << "o10V";
    QTest::newRow("exponent form as typed") << "1e3"
                                            << "o1e3";
}

void TestCalibratorOutput::setOutputSendsTheTextAsTyped() {
    QFETCH(QString, setting);
    QFETCH(QString, command);
    // Every command starting with o is answered with a refusal, so no X follows and exactly one
    // command is sent.
    m_sim->instrument().addCommand(QStringLiteral("o"), answering(QStringLiteral("*9\r\n")),
                                   SimInstrument::Match::Prefix);
    type(setting);
    click("Command_SetOutput");
    QCOMPARE(sent(), QStringList{command});
}

// The display in the accepted case holds bare CRs, so CR LF line ends reach the rule as CR; that
// is why the CR LF rows here count as accepted while CR LF is refused in settingAccepted_data.
void TestCalibratorOutput::unacceptedSettingChangesNothing_data() {
    QTest::addColumn<QString>("reply");  // what the setting is answered with
    QTest::addColumn<bool>("accepted");
    QTest::newRow("done") << "*0\r\n" << true;
    QTest::newRow("done with trailing blanks") << "*0\r\n   " << true;
    QTest::newRow("refused") << "*9\r\n" << false;
    QTest::newRow("out of range") << "*5\r\n" << false;
    QTest::newRow("text before done") << "OK\r\n*0\r\n" << false;
    QTest::newRow("no reply") << "" << false;
}

void TestCalibratorOutput::unacceptedSettingChangesNothing() {
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    m_sim->instrument().addCommand(QStringLiteral("o"), answering(reply),
                                   SimInstrument::Match::Prefix);
    // A distinctive X reply, so the display proves whether the read happened.
    m_sim->instrument().addCommand(QStringLiteral("X"),
                                   answering(QStringLiteral("12.0 V\r\nSTBY\r\n*0\r\n")));
    type(QStringLiteral("12"));
    click("Command_SetOutput");
    // A refusal stops after the setting: X is never sent, the display keeps its initial text, and
    // no box is shown in either case.
    QCOMPARE(sent(), accepted ? (QStringList{"o12", "X"}) : QStringList{"o12"});
    QCOMPARE(display(), accepted ? QStringLiteral("12.0 V\rSTBY\r*0\r") : Initial);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
}

// Each setting holds a control character; the window refuses it before anything is sent and shows
// one exclamation box.
void TestCalibratorOutput::settingWithALineEndIsRefused_data() {
    QTest::addColumn<QString>("setting");
    QTest::newRow("CR and a second command") << "10\rS0";
    QTest::newRow("LF") << "10\n";
    // The explicit length of 3 keeps the trailing NUL, where a plain literal would end before it.
    QTest::newRow("NUL") << QString::fromLatin1("10\0", 3);
    QTest::newRow("tab") << "10\tV";
}

void TestCalibratorOutput::settingWithALineEndIsRefused() {
    QFETCH(QString, setting);
    // Set on the procedure: a paste may bring what a typed line cannot.
    m_form->procedure().setSetting(setting);
    click("Command_SetOutput");
    QCOMPARE(sent(), QStringList());
    QVERIFY(!simulated().output().on);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const MessageBoxRequest box = m_bench->dialogs.shown().first();
    QCOMPARE(box.text, OutputControlProcedure::ControlCharacterMessage);
    QCOMPARE(box.title, QStringLiteral("Calibrator Setup"));
    QCOMPARE(box.icon, MsgIcon::Exclamation);
}

// Output On sends S0 and Standby sends S1, and the indicator's visibility follows outputMayBeOn on
// the procedure.
void TestCalibratorOutput::outputOnAndStandby() {
    QLabel* indicator = m_form->outputOnIndicator();
    QVERIFY(!indicator->isVisible());
    click("Command_OutputOn");
    QVERIFY(simulated().output().on);
    QVERIFY(m_form->procedure().outputMayBeOn());
    // A live output is in view for as long as the program may have it on.
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->text(), QStringLiteral("OUTPUT ON"));
    click("Command_Standby");
    QVERIFY(!simulated().output().on);
    QVERIFY(!indicator->isVisible());
    QCOMPARE(sent(), (QStringList{"S0", "S1"}));
    // Their replies are not examined: a refusal shows nothing.
    m_sim->instrument().addCommand(QStringLiteral("S0"), answering(QStringLiteral("*9\r\n")));
    // A refused S0 still shows no box and leaves the display untouched, since that reply is not
    // read.
    click("Command_OutputOn");
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QCOMPARE(display(), Initial);
}

// The helper is told whether the output is still on when the window exits.
void TestCalibratorOutput::closingWithTheOutputOn_data() {
    QTest::addColumn<bool>("outputOn");
    QTest::newRow("output on") << true;
    QTest::newRow("output put to standby") << false;
}

void TestCalibratorOutput::closingWithTheOutputOn() {
    QFETCH(bool, outputOn);
    click("Command_OutputOn");
    if (!outputOn) click("Command_Standby");
    // Cleared so the helper sees only what exiting sends.
    clearSent();

    verifyExitPutsTheOutputToStandby(m_form, *m_sim, m_bench->clock, m_bench->ctx.session,
                                     outputOn);
}

// After the port is lost with the output on, the next Set Output first sends S1, then the setting
// and the read, and the output ends off.
void TestCalibratorOutput::linkLostWithTheOutputOn() {
    click("Command_OutputOn");
    QSignalSpy lost(&m_bench->DVM1Comm, &SerialControl::portLost);
    // Unplugging must raise portLost exactly once.
    m_sim->serialLine().attachedPort()->unplug();
    QCOMPARE(lost.count(), 1);
    clearSent();

    type(QStringLiteral("2"));
    click("Command_SetOutput");

    QCOMPARE(sent(), (QStringList{"S1", "o2", "X"}));
    QVERIFY(!simulated().output().on);
}

void TestCalibratorOutput::buttonsWaitForAnotherWindow() {
    // While elsewhere holds an operation, the three instrument buttons are disabled, Exit stays
    // enabled, and calling outputOn directly sends nothing.
    QObject elsewhere;
    {
        // Scoped to this block: the operation ends at the closing brace, which must re-enable the
        // buttons.
        Operation other = m_bench->ctx.session.begin(&elsewhere);
        for (const char* name : {"Command_SetOutput", "Command_OutputOn", "Command_Standby"})
            QVERIFY2(!m_form->findChild<QPushButton*>(QLatin1String(name))->isEnabled(), name);
        QVERIFY(m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->isEnabled());
        m_form->procedure().outputOn();
        QVERIFY(sent().isEmpty());
    }
    QVERIFY(m_form->findChild<QPushButton*>(QStringLiteral("Command_OutputOn"))->isEnabled());
}

// Object name of each control and the caption it must carry.
void TestCalibratorOutput::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "Form_CalibratorOutput"
                            << "Calibrator";
    QTest::newRow("setting") << "Text_SetOutput"
                             << "Output Setting";
    QTest::newRow("set output") << "Command_SetOutput"
                                << "Set Output";
    QTest::newRow("output on") << "Command_OutputOn"
                               << "Output On";
    QTest::newRow("standby") << "Command_Standby"
                             << "Standby";
    QTest::newRow("display") << "Label_CalibratorDisplay"
                             << "Calibrator Display";
    QTest::newRow("exit") << "Command_Exit"
                          << "Exit";
}

void TestCalibratorOutput::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    verifyCaption(*m_form, control, caption);
    // Nothing is sent when the window opens.
    QVERIFY(sent().isEmpty());
}

// The adapter window has only an Exit button; clicking it closes the window, which is deleted once
// deferred deletes are flushed, so the QPointer reads null and nothing was sent.
void TestCalibratorOutput::adapterWindow() {
    QPointer<AdapterSetupWindow> adapters = new AdapterSetupWindow(m_bench->ctx);
    adapters->show();
    verifyCaption(*adapters, QStringLiteral("Form_AdapterSetup"),
                  QStringLiteral("Adapter Mode Setup"));
    verifyCaption(*adapters, QStringLiteral("Command_Exit"), QStringLiteral("Exit"));
    QCOMPARE(adapters->findChildren<QPushButton*>().size(), 1);
    adapters->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!adapters);
    QVERIFY(sent().isEmpty());
}

// The fixture's own window is deleted first so the count below sees only windows the main window
// opened; cleanup's delete then meets a null QPointer.
void TestCalibratorOutput::mainWindowOpensOneWindowEach() {
    delete m_form;
    SelectDriverFromSettings(m_bench->ctx);
    MainWindow main(m_bench->ctx);
    main.show();
    // The first load (the stored link asked) runs on the time line.
    m_bench->clock.runUntil([&] { return main.loaded(); });
    QVERIFY(main.loaded());
    // Counts visible top-level widgets with the given object name; each bool adds 0 or 1.
    const auto open = [](const QString& name) {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += window->objectName() == name && window->isVisible();
        return count;
    };
    // Each button is pressed twice, so a second press must reuse the open window instead of adding
    // one.
    for (const char* button :
         {"Command_SetOutput", "Command_SetOutput", "Command_Adapters", "Command_Adapters"}) {
        auto* control = main.findChild<QPushButton*>(QLatin1String(button));
        QVERIFY2(control && control->isEnabled(), button);
        control->click();
        QCoreApplication::processEvents();
    }
    QCOMPARE(open(QStringLiteral("Form_CalibratorOutput")), 1);
    QCOMPARE(open(QStringLiteral("Form_AdapterSetup")), 1);
    // Modeless: the main window stays usable.
    QVERIFY(main.findChild<QPushButton*>(QStringLiteral("Command_CalFactors"))->isEnabled());
    main.close();
}

QTEST_MAIN(TestCalibratorOutput)
#include "tst_calibratoroutput.moc"
