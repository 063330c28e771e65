/*
 * Drives the kV amplifier window with Qt Test against a simulated calibrator on a serial bench
 * with a virtual clock. Each test checks four things: the command strings the simulator received,
 * the text in the window's boxes, the simulator's stored state, and the message boxes the bench
 * recorded. init builds a fresh bench, instrument and window for every test, and cleanup finishes
 * pending operations before deleting both, so nothing carries from one test to the next. Most
 * tests call activate first, because activation is what sends the option check and the DC range
 * selection. click then runs the clock until the session is idle, so the checks after it see the
 * finished exchange.
 */
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/KvAmpWindow.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// An empty text: no message, no title, an empty box.
const QString Empty;
}  // namespace

// The kV amplifier window against the simulated calibrator, on virtual time.
class TestKvAmp : public QObject {
    Q_OBJECT
private slots:
    // Runs once for the whole run: the second window is shown here and stays up for every test.
    void initTestCase();
    void init();
    void cleanup();
    void firstActivationSelectsTheDcRange();
    void optionCheck_data();
    void optionCheck();
    void rangeSelection();
    void outputPoints_data();
    void outputPoints();
    void setSendsTheBoxesAsTheyStand();
    void outputOnAndOff();
    void zeroFactor_data();
    void zeroFactor();
    void fullScaleFactor_data();
    void fullScaleFactor();
    void calculationEmptiesTheMeasuredBox();
    void factorWrite_data();
    void factorWrite();
    void storeKeepsAndAbortRestores();
    void factorReadThatFailsLeavesTheBoxes_data();
    void factorReadThatFailsLeavesTheBoxes();
    void closingWithTheOutputOn_data();
    void closingWithTheOutputOn();
    void exitDuringItsOwnOperationWithTheOutputOn();
    void linkLostThenBack();
    void buttonsWaitForAnotherWindow();
    void captions_data();
    void captions();

private:
    void checkCalculation(const char* button, int factorIndex);
    void activate();
    // Commands the simulator has received since the last clearSent, oldest first.
    QStringList sent() const { return sentCommands(*m_sim); }
    void clearSent() { m_sim->instrument().clearReceived(); }
    void click(const char* button);
    // Null when no line edit has that object name; type and textOf dereference it without a check.
    QLineEdit* box(const char* name) const;
    void type(const char* name, const QString& text) { box(name)->setText(text); }
    QString textOf(const char* name) const { return box(name)->text(); }
    SimProcedures& simulated() { return *m_sim->instrument().procedures(); }

    // Owns the bench; it is rebuilt in init and destroyed last in cleanup.
    std::unique_ptr<SerialBench> m_bench;
    // Points into m_bench, so it is valid only between init and the reset in cleanup.
    Simulation* m_sim = nullptr;
    // Guarded pointer: it becomes null once the window is deleted, which optionCheck and the exit
    // test check with QVERIFY(!m_form).
    QPointer<KvAmpWindow> m_form;
    // Second top-level window; activate moves activation here and back so the form gets a fresh
    // activation each time.
    QWidget m_elsewhere;
};

void TestKvAmp::initTestCase() { m_elsewhere.show(); }

void TestKvAmp::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    // Routes the driver through DVM1Comm, the port that linkLostThenBack sees report portLost when
    // the simulated line is unplugged.
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_form = new KvAmpWindow(m_bench->ctx);
    m_form->show();
}

void TestKvAmp::cleanup() {
    // Lets anything still queued on the virtual clock finish while the window and bench still
    // exist.
    finishOperations(m_bench->clock, m_bench->ctx.session);
    // Deleting a null QPointer does nothing, so tests whose window already deleted itself pass
    // through here unchanged.
    delete m_form;
    // Flushes deleteLater requests before the bench goes, so no object scheduled for deletion
    // outlives the bench it uses.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

void TestKvAmp::activate() {
    // Activating the other window first makes the next line a real activation change, even when
    // the form is already active.
    QApplication::setActiveWindow(&m_elsewhere);
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(m_form);
    QCoreApplication::processEvents();
    // Runs whatever the activation started, such as the option check, to completion on virtual
    // time.
    finishOperations(m_bench->clock, m_bench->ctx.session);
}

void TestKvAmp::click(const char* button) {
    auto* control = m_form->findChild<QPushButton*>(QLatin1String(button));
    // QVERIFY2 inside a helper returns only from this helper; the calling test carries on, but the
    // failure is still recorded.
    QVERIFY2(control, button);
    QVERIFY2(control->isEnabled(), button);
    control->click();
    // Only when something runs: running the time line also deletes a closed window, which
    // the tests that close one look at themselves.
    if (m_bench->ctx.session.busy()) finishOperations(m_bench->clock, m_bench->ctx.session);
}

QLineEdit* TestKvAmp::box(const char* name) const {
    return m_form->findChild<QLineEdit*>(QLatin1String(name));
}

// The first activation sends D0, S1, the DC range r6, a CAL:PRINT read-back and O0, in that order.
// The full-scale box takes element 0 of the DC factor list and the zero box takes element 2.
void TestKvAmp::firstActivationSelectsTheDcRange() {
    activate();
    QCOMPARE(sent(), (QStringList{"D0", "S1", "r6", "CAL:PRINT", "O0"}));
    QCOMPARE(textOf("Text_V"), QStringLiteral("0"));
    QVERIFY(box("Text_Hz")->isHidden());
    QVERIFY(m_form->findChild<QLabel*>(QStringLiteral("Label_Hz"))->isHidden());
    const auto& dc = simulated().kvFactors(false);
    QCOMPARE(textOf("Text_Calfactor_0"), QString::number(dc[0]));
    QCOMPARE(textOf("Text_Calfactor_1"), QString::number(dc[2]));
    QCOMPARE(simulated().function(), SimProcedures::Function::KvDc);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    // A null override cursor means the busy cursor was restored after the exchange.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The check runs once per opening of the window.
    clearSent();
    activate();
    QCOMPARE(sent(), QStringList());
}

// Each row gives a reply to D0, whether the line is silent, and the message expected, if any.
void TestKvAmp::optionCheck_data() {
    QTest::addColumn<QString>("reply");  // null: the simulator's own, without the option
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");  // empty: the window stays
    QTest::newRow("option not installed")
        << QString() << false << "kV Amplifier option not installed";
    QTest::newRow("no reply") << QString() << true << "No reply from calibrator";
    QTest::newRow("another code") << "*1\r\n" << false << "No reply from calibrator";
    // A prompt line before the *0 code still counts as success.
    QTest::newRow("done after a prompt") << "kV>\r\n*0\r\n" << false << Empty;
}

void TestKvAmp::optionCheck() {
    QFETCH(QString, reply);
    QFETCH(bool, silent);
    QFETCH(QString, message);
    // A null reply keeps the simulator's own answer but with the option turned off.
    if (reply.isNull()) {
        simulated().setKvOption(false);
    } else {
        m_sim->instrument().addCommand(QStringLiteral("D0"), answering(reply));
    }
    // Silence is added on top of the null-reply setup, so the no-reply row also has the option
    // switched off.
    if (silent) m_sim->serialLine().setFault(SimFault::Silent);

    activate();

    if (message.isEmpty()) {
        QVERIFY(m_bench->dialogs.shown().isEmpty());
        QVERIFY(m_form->isVisible());
        // Only the first two commands are checked, because the range selection follows them.
        QCOMPARE(sent().mid(0, 2), (QStringList{"D0", "S1"}));
        return;
    }
    // On any failure nothing after D0 is sent, and a single exclamation box titled kV Amplifier
    // Setup is shown.
    QCOMPARE(sent(), QStringList{"D0"});
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const MessageBoxRequest& shown = m_bench->dialogs.shown().first();
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.title, QStringLiteral("kV Amplifier Setup"));
    QCOMPARE(shown.icon, MsgIcon::Exclamation);
    QVERIFY(!m_form->isVisible());
    // The window is gone only after deferred deletes run, so it schedules its own deletion rather
    // than deleting at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_form);
}

void TestKvAmp::rangeSelection() {
    activate();
    clearSent();
    QString cursorDuringRange;
    // Records whether the busy cursor was set at the moment r26 went out. Using m_form as the
    // context object disconnects the lambda when the window is deleted.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form, [&](const QString& command) {
        if (command == QLatin1String("r26") && QApplication::overrideCursor())
            cursorDuringRange = QStringLiteral("busy");
    });

    click("Command2");
    // From DC the frequency box is still hidden when the output is set.
    QCOMPARE(sent(), (QStringList{"S1", "r26", "CAL:PRINT", "O0"}));
    QCOMPARE(cursorDuringRange, QStringLiteral("busy"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!box("Text_Hz")->isHidden());
    QVERIFY(!m_form->findChild<QLabel*>(QStringLiteral("Label_Hz"))->isHidden());
    // Switching to AC shows the frequency box with 50 in it.
    QCOMPARE(textOf("Text_Hz"), QStringLiteral("50"));
    QCOMPARE(textOf("Text_Calfactor_0"), QString::number(simulated().kvFactors(true)[0]));

    clearSent();
    type("Text_V", QStringLiteral("2500"));
    click("Command2");
    // Now the frequency box is visible, so F50 follows O0. The 2500 typed before is reset to 0 by
    // the range change.
    QCOMPARE(sent(), (QStringList{"S1", "r26", "CAL:PRINT", "O0", "F50"}));
    QCOMPARE(textOf("Text_V"), QStringLiteral("0"));

    clearSent();
    click("Command_DC");
    // Back on DC no frequency command is sent, the box is hidden again and the DC factors are
    // shown.
    QCOMPARE(sent(), (QStringList{"S1", "r6", "CAL:PRINT", "O0"}));
    QVERIFY(box("Text_Hz")->isHidden());
    QCOMPARE(textOf("Text_Calfactor_0"), QString::number(simulated().kvFactors(false)[0]));
}

// Zero sends O1000 on both ranges; Full Scale sends O10000 on DC and O6000 on AC. AC adds F50 from
// the frequency box.
void TestKvAmp::outputPoints_data() {
    QTest::addColumn<bool>("ac");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("zero on DC") << false << "Command_Z" << QStringList{"O1000"};
    QTest::newRow("full scale on DC") << false << "Command_FS" << QStringList{"O10000"};
    QTest::newRow("zero on AC") << true << "Command_Z" << QStringList{"O1000", "F50"};
    QTest::newRow("full scale on AC") << true << "Command_FS" << QStringList{"O6000", "F50"};
}

void TestKvAmp::outputPoints() {
    QFETCH(bool, ac);
    QFETCH(QString, button);
    QFETCH(QStringList, commands);
    activate();
    if (ac) click("Command2");
    clearSent();
    click(qPrintable(button));
    QCOMPARE(sent(), commands);
    // The voltage box holds the number after the leading O, e.g. "O6000".mid(1) gives "6000".
    QCOMPARE(textOf("Text_V"), commands.first().mid(1));
    QCOMPARE(simulated().output().volts, commands.first().mid(1).toDouble());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Set sends the box texts unchanged: "1500.50" keeps its trailing zero, so the text is not
// reformatted through a number.
void TestKvAmp::setSendsTheBoxesAsTheyStand() {
    activate();
    click("Command2");
    clearSent();
    type("Text_V", QStringLiteral("1500.50"));
    type("Text_Hz", QStringLiteral("60"));
    click("Command_set");
    QCOMPARE(sent(), (QStringList{"O1500.50", "F60"}));
}

// Output On sends S0 and Output Off sends S1; the simulator's on flag follows each one.
void TestKvAmp::outputOnAndOff() {
    activate();
    clearSent();
    click("Command_On");
    QVERIFY(simulated().output().on);
    click("Command_Off");
    QVERIFY(!simulated().output().on);
    QCOMPARE(sent(), (QStringList{"S0", "S1"}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

namespace {
// Columns shared by zeroFactor and fullScaleFactor. An empty commands list means nothing was sent.
// factorShown is the factor box text afterwards. The icon is kept as an int and compared after
// casting the recorded icon.
void calculationColumns() {
    QTest::addColumn<bool>("ac");
    QTest::addColumn<QString>("nominal");
    QTest::addColumn<QString>("measured");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("factorShown");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
}
}  // namespace

// The zero nominal must read as 1000: "1000.0" and leading blanks pass, while 999.9 and an empty
// box are rejected under the Calibrator Setup title with no icon.
void TestKvAmp::zeroFactor_data() {
    calculationColumns();
    const QString calc = QStringLiteral("Calibration Calculation");
    const QString app = QStringLiteral("Calibrator Setup");
    const int info = int(MsgIcon::Information);
    const int none = int(MsgIcon::None);
    // On DC the expected values fit factor + (measured − nominal) × 20000, e.g. 5000 + 0.1 × 20000
    // = 7000.
    QTest::newRow("DC") << false << "1000"
                        << "1000.1"
                        << "5000" << QStringList{"a1", "Z7000"} << "7000" << Empty << Empty << none;
    QTest::newRow("AC") << true << "1000"
                        << "1000.1"
                        << "5000" << QStringList{"a1", "Z7631"} << "7631" << Empty << Empty << none;
    // 0 + (800 − 1000) × 20000 = −4000000, sent with its minus sign.
    QTest::newRow("negative factor keeps its sign")
        << false << "1000"
        << "800"
        << "0" << QStringList{"a1", "Z-4000000"} << "-4000000" << Empty << Empty << none;
    QTest::newRow("nominal written 1000.0")
        << false << "1000.0"
        << "1000"
        << "12" << QStringList{"a1", "Z12"} << "12" << Empty << Empty << none;
    QTest::newRow("nominal after blanks")
        << false << "  1000"
        << "1000"
        << "12" << QStringList{"a1", "Z12"} << "12" << Empty << Empty << none;
    QTest::newRow("nominal 999.9") << false << "999.9"
                                   << "1000"
                                   << "12" << QStringList{} << "12"
                                   << "Nominal Voltage must be 1000V" << app << none;
    QTest::newRow("empty nominal") << false << Empty << "1000"
                                   << "12" << QStringList{} << "12"
                                   << "Nominal Voltage must be 1000V" << app << none;
    // An empty measured box is rejected before anything is sent, and the box stays empty.
    QTest::newRow("empty measured box") << false << "1000" << Empty << "12" << QStringList{} << "12"
                                        << "Measured Voltage out of range" << calc << info;
    // 10000001 is rejected as an existing factor before anything is sent.
    QTest::newRow("existing factor out of range")
        << false << "1000"
        << "1000"
        << "10000001" << QStringList{} << "10000001"
        << "Existing calibration Factor out of range" << calc << info;
    // The calibrator refuses what the calculation gives; the boxes show what it holds.
    QTest::newRow("calibrator refuses the result")
        << false << "1000"
        << "1100"
        << "9000000" << QStringList{"a1", "Z11000000", "CAL:PRINT"} << "-1500"
        << "Calibration Value out of range"
        << "kV Calibration" << int(MsgIcon::Exclamation);
}

// The zero calculation works on factor box 1.
void TestKvAmp::zeroFactor() { checkCalculation("Command_CalcZero", 1); }

// The expected values fit factor × nominal ÷ measured, truncated: 500000000 × 10000 ÷ 10010 =
// 499500499.5, which gives 499500499.
void TestKvAmp::fullScaleFactor_data() {
    calculationColumns();
    const QString calc = QStringLiteral("Calibration Calculation");
    const int info = int(MsgIcon::Information);
    const int none = int(MsgIcon::None);
    QTest::newRow("10 kV read 10 V high")
        << false << "10000"
        << "10010"
        << "500000000" << QStringList{"a1", "P499500499"} << "499500499" << Empty << Empty << none;
    // 500000000 × 6000 ÷ 5994 = 500500500.5, which gives 500500500.
    QTest::newRow("AC full scale")
        << true << "6000"
        << "5994"
        << "500000000" << QStringList{"a1", "P500500500"} << "500500500" << Empty << Empty << none;
    // A nominal of 1000 is too low for full scale and is reported under the Calibrator Setup title
    // with no icon.
    QTest::newRow("nominal below 1500") << false << "1000"
                                        << "1500"
                                        << "500000000" << QStringList{} << "500000000"
                                        << "Nominal Voltage out of range"
                                        << "Calibrator Setup" << none;
    QTest::newRow("measured above 11000") << false << "10000"
                                          << "11000.5"
                                          << "500000000" << QStringList{} << "500000000"
                                          << "Measured Voltage out of range" << calc << info;
    QTest::newRow("existing factor below 100000000")
        << false << "10000"
        << "10000"
        << "99999999" << QStringList{} << "99999999"
        << "Existing calibration Factor out of range" << calc << info;
    // 900000000 × 10000 ÷ 9900 = 909090909.09, so P909090909 goes out before the refusal and
    // read-back.
    QTest::newRow("calibrator refuses the result")
        << false << "10000"
        << "9900"
        << "900000000" << QStringList{"a1", "P909090909", "CAL:PRINT"} << "512345678"
        << "Calibration Value out of range"
        << "kV Calibration" << int(MsgIcon::Exclamation);
}

// The full-scale calculation is the button named Command1 and works on factor box 0.
void TestKvAmp::fullScaleFactor() { checkCalculation("Command1", 0); }

// One calculation from the rows of calculationColumns(): factor box factorIndex is filled,
// `button` pressed; what went out, what the boxes and the calibrator then hold, and the box shown.
void TestKvAmp::checkCalculation(const char* button, int factorIndex) {
    QFETCH(bool, ac);
    QFETCH(QString, nominal);
    QFETCH(QString, measured);
    QFETCH(QString, factor);
    QFETCH(QStringList, commands);
    QFETCH(QString, factorShown);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(int, icon);
    const QString factorBox = QStringLiteral("Text_Calfactor_%1").arg(factorIndex);
    activate();
    // The AC switch comes before before is read, so the AC factor list is the one compared.
    if (ac) click("Command2");
    // Box 1 (zero) maps to element 2 of the simulator's list and box 0 to element 0, as in
    // firstActivationSelectsTheDcRange.
    const qint64 before = simulated().kvFactors(ac)[factorIndex == 1 ? 2 : 0];
    type("Text_V", nominal);
    type("Text_MeasuredV", measured);
    type(factorBox.toLatin1().constData(), factor);
    // Cleared after the range switch and typing, so only the calculation's own commands are
    // compared.
    clearSent();

    click(button);

    QCOMPARE(sent(), commands);
    QCOMPARE(textOf(factorBox.toLatin1().constData()), factorShown);
    // The simulator's factor changes only when something was sent and no message followed; a
    // refused write leaves the earlier value.
    const bool written = !commands.isEmpty() && message.isEmpty();
    // The measured box is emptied whenever the calculation reached the calibrator, refused or not,
    // and is kept when it was rejected before sending.
    QCOMPARE(textOf("Text_MeasuredV"), commands.isEmpty() ? measured : QString());
    QCOMPARE(simulated().kvFactors(ac)[factorIndex == 1 ? 2 : 0],
             written ? factorShown.toLongLong() : before);
    QCOMPARE(m_bench->dialogs.shown().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(m_bench->dialogs.shown().first().text, message);
        QCOMPARE(m_bench->dialogs.shown().first().title, title);
        QCOMPARE(int(m_bench->dialogs.shown().first().icon), icon);
    }
}

// The first press sends and empties the measured box, so the second press finds it empty and
// reports it out of range.
void TestKvAmp::calculationEmptiesTheMeasuredBox() {
    activate();
    type("Text_V", QStringLiteral("1000"));
    type("Text_MeasuredV", QStringLiteral("1000"));
    click("Command_CalcZero");
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    click("Command_CalcZero");
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text,
             QStringLiteral("Measured Voltage out of range"));
}

// A press writes the typed factor after a1. An accepted write shows no message; otherwise a
// read-back follows and an exclamation box is shown.
void TestKvAmp::factorWrite_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("refusals");  // "a1" refused this many times
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("message");
    QTest::newRow("full scale accepted")
        << "Command_SetCal_0"
        << "600000000" << 0 << QStringList{"a1", "P600000000"} << Empty;
    QTest::newRow("zero accepted") << "Command_SetCal_1"
                                   << "-250" << 0 << QStringList{"a1", "Z-250"} << Empty;
    // The text goes out as typed, plus sign included.
    QTest::newRow("sent as typed") << "Command_SetCal_1"
                                   << "+12" << 0 << QStringList{"a1", "Z+12"} << Empty;
    // 950000000 is reported out of range, while a refused a1 and non-numeric text are both
    // reported as not set.
    QTest::newRow("out of range") << "Command_SetCal_0"
                                  << "950000000" << 0
                                  << QStringList{"a1", "P950000000", "CAL:PRINT"}
                                  << "Calibration Value out of range";
    // Even when a1 is refused, the factor command still goes out.
    QTest::newRow("adjustment refused")
        << "Command_SetCal_1"
        << "12" << 1 << QStringList{"a1", "Z12", "CAL:PRINT"} << "Calibration Value not set";
    QTest::newRow("not a number") << "Command_SetCal_0"
                                  << "abc" << 0 << QStringList{"a1", "Pabc", "CAL:PRINT"}
                                  << "Calibration Value not set";
}

void TestKvAmp::factorWrite() {
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(int, refusals);
    QFETCH(QStringList, commands);
    QFETCH(QString, message);
    activate();
    const auto before = simulated().kvFactors(false);
    // Button names ending in 0 write the full-scale box; the others write the zero box.
    const char* boxName = button.endsWith(u'0') ? "Text_Calfactor_0" : "Text_Calfactor_1";
    type(boxName, typed);
    simulated().refuseAdjustments(refusals);
    clearSent();

    click(qPrintable(button));

    QCOMPARE(sent(), commands);
    if (message.isEmpty()) {
        // Accepted: nothing is read back; the box keeps what was sent.
        QVERIFY(m_bench->dialogs.shown().isEmpty());
        QCOMPARE(textOf(boxName), typed);
        return;
    }
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text, message);
    QCOMPARE(m_bench->dialogs.shown().first().title, QStringLiteral("kV Calibration"));
    QCOMPARE(m_bench->dialogs.shown().first().icon, MsgIcon::Exclamation);
    // Read again: the boxes show what the calibrator holds.
    QCOMPARE(textOf("Text_Calfactor_0"), QString::number(before[0]));
    QCOMPARE(textOf("Text_Calfactor_1"), QString::number(before[2]));
}

// Store sends only a2 and keeps the written zero factor. Abort sends a0 and reads back, which
// returns full scale to its earlier value in both the simulator and the box. The stored 77
// survives the abort.
void TestKvAmp::storeKeepsAndAbortRestores() {
    activate();
    const auto before = simulated().kvFactors(false);
    type("Text_Calfactor_1", QStringLiteral("77"));
    click("Command_SetCal_1");
    clearSent();
    click("Command_CalStore");
    QCOMPARE(sent(), QStringList{"a2"});
    QCOMPARE(simulated().kvFactors(false)[2], 77);

    type("Text_Calfactor_0", QStringLiteral("400000000"));
    click("Command_SetCal_0");
    QCOMPARE(simulated().kvFactors(false)[0], 400000000);
    clearSent();
    click("Command_CalAbort");
    QCOMPARE(sent(), (QStringList{"a0", "CAL:PRINT"}));
    QCOMPARE(simulated().kvFactors(false)[0], before[0]);
    QCOMPARE(textOf("Text_Calfactor_0"), QString::number(before[0]));
    QCOMPARE(textOf("Text_Calfactor_1"), QStringLiteral("77"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Three ways the CAL:PRINT read-back can fail: a refusal code, an acknowledgement with no factors,
// and silence.
void TestKvAmp::factorReadThatFailsLeavesTheBoxes_data() {
    QTest::addColumn<QString>("reply");  // null: no reply at all
    QTest::newRow("refused") << "*7\r\n";
    QTest::newRow("acknowledgement only") << "*0\r\n";
    QTest::newRow("no reply") << QString();
}

void TestKvAmp::factorReadThatFailsLeavesTheBoxes() {
    QFETCH(QString, reply);
    activate();
    type("Text_Calfactor_0", QStringLiteral("300000000"));
    type("Text_Calfactor_1", QStringLiteral("-5"));
    if (reply.isNull()) {
        m_sim->serialLine().setFault(SimFault::Silent);
    } else {
        m_sim->instrument().addCommand(QStringLiteral("CAL:PRINT"), answering(reply));
    }
    // Pressing DC triggers a CAL:PRINT read-back; when it fails, the values typed above must stay
    // in the boxes.
    click("Command_DC");
    QCOMPARE(textOf("Text_Calfactor_0"), QStringLiteral("300000000"));
    QCOMPARE(textOf("Text_Calfactor_1"), QStringLiteral("-5"));
}

void TestKvAmp::closingWithTheOutputOn_data() {
    QTest::addColumn<bool>("outputOn");
    QTest::newRow("output on: standby first") << true;
    QTest::newRow("output in standby: nothing sent") << false;
}

// The standby row turns the output on and then off, so both rows start from the same history.
void TestKvAmp::closingWithTheOutputOn() {
    QFETCH(bool, outputOn);
    activate();
    click("Command_On");
    if (!outputOn) click("Command_Off");
    clearSent();

    verifyExitPutsTheOutputToStandby(m_form, *m_sim, m_bench->clock, m_bench->ctx.session,
                                     outputOn);
}

void TestKvAmp::exitDuringItsOwnOperationWithTheOutputOn() {
    activate();
    click("Command_On");
    clearSent();
    // When O1000 goes out, an Exit click is queued at zero delay on the virtual clock, so it
    // arrives while the Zero operation is still running.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                if (command != QLatin1String("O1000")) return;
                m_bench->clock.callAfter(0, nullptr, [this] {
                    m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->click();
                });
            });
    click("Command_Z");
    // Exit still turns the output off with S1 after O1000, and the window then deletes itself.
    QCOMPARE(sent(), (QStringList{"O1000", "S1"}));
    QVERIFY(!simulated().output().on);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_form);
}

void TestKvAmp::linkLostThenBack() {
    activate();
    click("Command_On");
    // The port reports the loss exactly once when the simulated line is unplugged.
    QSignalSpy lost(&m_bench->DVM1Comm, &SerialControl::portLost);
    m_sim->serialLine().attachedPort()->unplug();
    QCOMPARE(lost.count(), 1);
    clearSent();

    click("Command_set");

    // After the loss, the next Set sends S1 before the box's O0, and the output that was on ends
    // off.
    QCOMPARE(sent(), (QStringList{"S1", "O0"}));
    QVERIFY(!simulated().output().on);
}

void TestKvAmp::buttonsWaitForAnotherWindow() {
    activate();
    QObject elsewhere;
    {
        // An operation owned by another object disables every listed button but leaves Exit
        // enabled.
        Operation other = m_bench->ctx.session.begin(&elsewhere);
        for (const char* name : {"Command_DC", "Command2", "Command_On", "Command_Off",
                                 "Command_set", "Command_CalcZero", "Command1", "Command_SetCal_0",
                                 "Command_CalStore", "Command_CalAbort"})
            QVERIFY2(!m_form->findChild<QPushButton*>(QLatin1String(name))->isEnabled(), name);
        QVERIFY(m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->isEnabled());
    }
    // Leaving the block ends the other operation, and the buttons are enabled again.
    QVERIFY(m_form->findChild<QPushButton*>(QStringLiteral("Command_DC"))->isEnabled());
}

// Maps object names to expected captions; each box expects the same caption as its label.
void TestKvAmp::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "Form_kVAmp"
                            << "kV Amplifier";
    QTest::newRow("output frame") << "Frame1"
                                  << "kV Output";
    QTest::newRow("DC") << "Command_DC"
                        << "DC";
    QTest::newRow("AC") << "Command2"
                        << "AC";
    QTest::newRow("Zero") << "Command_Z"
                          << "Zero";
    QTest::newRow("Full Scale") << "Command_FS"
                                << "Full Scale";
    QTest::newRow("Output On") << "Command_On"
                               << "Output On";
    QTest::newRow("Output Off") << "Command_Off"
                                << "Output Off";
    QTest::newRow("voltage label") << "Label1"
                                   << "Voltage";
    QTest::newRow("voltage box") << "Text_V"
                                 << "Voltage";
    QTest::newRow("Set output") << "Command_set"
                                << "Set";
    QTest::newRow("frequency label") << "Label_Hz"
                                     << "Frequency";
    QTest::newRow("frequency box") << "Text_Hz"
                                   << "Frequency";
    QTest::newRow("measured label") << "Label5"
                                    << "Measured Voltage";
    QTest::newRow("measured box") << "Text_MeasuredV"
                                  << "Measured Voltage";
    QTest::newRow("zero calculation") << "Command_CalcZero"
                                      << "Calculate Zero Factor";
    QTest::newRow("full-scale calculation") << "Command1"
                                            << "Calculate Full Scale Factor";
    QTest::newRow("factors frame") << "Frame4"
                                   << "Calibration Factors";
    QTest::newRow("full-scale label") << "Label3"
                                      << "Full Scale";
    QTest::newRow("full-scale box") << "Text_Calfactor_0"
                                    << "Full Scale";
    QTest::newRow("zero label") << "Label4"
                                << "Zero";
    QTest::newRow("zero box") << "Text_Calfactor_1"
                              << "Zero";
    QTest::newRow("Set full scale") << "Command_SetCal_0"
                                    << "Set";
    QTest::newRow("Set zero") << "Command_SetCal_1"
                              << "Set";
    QTest::newRow("Store") << "Command_CalStore"
                           << "Store";
    QTest::newRow("Abort") << "Command_CalAbort"
                           << "Abort";
    QTest::newRow("Exit") << "Command_Exit"
                          << "Exit";
}

void TestKvAmp::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    verifyCaption(*m_form, control, caption);
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestKvAmp)
#include "tst_kvamp.moc"
