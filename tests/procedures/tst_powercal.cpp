/*
 * Drives the power calibration window through its named child controls against the simulated
 * calibrator on virtual time. The tests check the exact commands the calibrator received, the
 * factors it holds afterwards, the message boxes the window requested and the wait cursor. Each
 * test gets a fresh bench, simulated instrument and hidden window from init. open shows the window
 * and runs the clock until no operation holds the instrument, and click does the same after a
 * press, but only when the session is busy. The factor boxes are compared with the active factors
 * of the selected power range, read straight from the simulator.
 */
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/PowerCalWindow.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {
// An empty text: no message, no title, an empty box.
const QString Empty;
}  // namespace

// The power calibration window against the simulated calibrator, on virtual time.
class TestPowerCal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openingSetsTheZeroPointAndReadsTheFactors();
    void selections_data();
    void selections();
    void fullScale_data();
    void fullScale();
    void enterInTheFrequencyBox_data();
    void enterInTheFrequencyBox();
    void calculation_data();
    void calculation();
    void factorWrite_data();
    void factorWrite();
    void factorBoxThatIsNoNumber_data();
    void factorBoxThatIsNoNumber();
    void storeKeepsAndAbortRestores();
    void outputOnAndStandby();
    void closingWithTheOutputOn();
    void linkLostThenBack();
    void captions_data();
    void captions();

private:
    // Shows the window and lets its load run.
    void open();
    // Uses the shared helper over the simulator's received commands.
    QStringList sent() const { return sentCommands(*m_sim); }
    void clearSent() { m_sim->instrument().clearReceived(); }
    void click(const QString& name);
    QLineEdit* box(const QString& name) const;
    void type(const QString& name, const QString& text) { box(name)->setText(text); }
    QString textOf(const QString& name) const { return box(name)->text(); }
    // The factors of power range `index` in the calibrator, at AC or DC.
    QVector<qint32> factorsOf(int index, bool ac) {
        return m_sim->instrument().calFactors()->active(
            (ac ? SimProcedures::FirstPowerAcRange : SimProcedures::FirstPowerDcRange) + index);
    }
    QStringList boxes() const {
        QStringList shown;
        // The four factor boxes in the order Full Scale, Zero, 50Hz, 400Hz, as the captions test
        // shows.
        for (int i = 0; i < 4; ++i) shown << textOf(QStringLiteral("Text_Calfactor_%1").arg(i));
        return shown;
    }
    // Formats the factors as plain integers, the same way the boxes show them, so the two lists
    // compare as text.
    static QStringList texts(const QVector<qint32>& values) {
        QStringList shown;
        for (qint32 v : values) shown << QString::number(v);
        return shown;
    }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    // A QPointer becomes null if the window is destroyed elsewhere, so the delete in cleanup then
    // does nothing.
    QPointer<PowerCalWindow> m_form;
};

void TestPowerCal::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    // Created hidden. It sends nothing until open() shows it.
    m_form = new PowerCalWindow(m_bench->ctx);
}

void TestPowerCal::cleanup() {
    // Lets any running operation end before the window and the bench that owns the clock and
    // session are destroyed.
    finishOperations(m_bench->clock, m_bench->ctx.session);
    delete m_form;
    // Flushes deleteLater requests made during the test while the bench still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

void TestPowerCal::open() {
    m_form->show();
    // Delivers the show event first, so the window's load has started before the clock is run to
    // its end.
    QCoreApplication::processEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
}

void TestPowerCal::click(const QString& name) {
    // Fails the test with the control's name if the control is missing or disabled, rather than
    // clicking nothing.
    auto* control = m_form->findChild<QAbstractButton*>(name);
    QVERIFY2(control, qPrintable(name));
    QVERIFY2(control->isEnabled(), qPrintable(name));
    control->click();
    // Only when something runs: running the time line also deletes a closed window, which
    // the tests that close one look at themselves.
    if (m_bench->ctx.session.busy()) finishOperations(m_bench->clock, m_bench->ctx.session);
}

QLineEdit* TestPowerCal::box(const QString& name) const {
    return m_form->findChild<QLineEdit*>(name);
}

void TestPowerCal::openingSetsTheZeroPointAndReadsTheFactors() {
    open();
    // Opening selects the 100uA range at 50 Hz, sends B1, F50, o10V and the range's zero-point
    // current C0.00003, then reads the factors with CAL:PRINT. The boxes then show that range's AC
    // factors.
    QCOMPARE(sent(), (QStringList{"B1", "F50", "o10V", "C0.00003", "CAL:PRINT"}));
    QVERIFY(m_form->findChild<QRadioButton*>(QStringLiteral("Option_CurrentRange_0"))->isChecked());
    QVERIFY(m_form->findChild<QRadioButton*>(QStringLiteral("Option_Frequency_1"))->isChecked());
    QCOMPARE(boxes(), texts(factorsOf(0, true)));
    // Once per opening.
    clearSent();
    // Hiding and showing again must send nothing: the load runs once per window.
    m_form->hide();
    open();
    QCOMPARE(sent(), QStringList());
}

// Each option click sends the whole setup for the new selection and then reads the factors back.
// DC sends B5 and no F command. A typed frequency is sent only from 40 to 400 Hz, so 39.9, 401 or
// text leave out the F command but still send the rest. For example, 30A sends its zero point as
// C3.
void TestPowerCal::selections_data() {
    QTest::addColumn<QString>("typed");  // in the frequency box first
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("ac");
    const QStringList readBack{"CAL:PRINT"};
    QTest::newRow("1mA") << Empty << "Option_CurrentRange_1"
                         << QStringList{"B1", "F50", "o10V", "C0.0003"} + readBack << 1 << true;
    QTest::newRow("10mA") << Empty << "Option_CurrentRange_2"
                          << QStringList{"B1", "F50", "o10V", "C0.003"} + readBack << 2 << true;
    QTest::newRow("100mA") << Empty << "Option_CurrentRange_3"
                           << QStringList{"B1", "F50", "o10V", "C0.03"} + readBack << 3 << true;
    QTest::newRow("2A") << Empty << "Option_CurrentRange_4"
                        << QStringList{"B1", "F50", "o10V", "C0.3"} + readBack << 4 << true;
    QTest::newRow("30A zero point at 3 A")
        << Empty << "Option_CurrentRange_5" << QStringList{"B1", "F50", "o10V", "C3"} + readBack
        << 5 << true;
    QTest::newRow("DC") << Empty << "Option_Frequency_0"
                        << QStringList{"B5", "o10V", "C0.00003"} + readBack << 0 << false;
    QTest::newRow("200 Hz") << Empty << "Option_Frequency_2"
                            << QStringList{"B1", "F200", "o10V", "C0.00003"} + readBack << 0
                            << true;
    QTest::newRow("typed frequency")
        << "123.5"
        << "Option_Frequency_3" << QStringList{"B1", "F123.5", "o10V", "C0.00003"} + readBack << 0
        << true;
    QTest::newRow("typed 40 Hz") << "40"
                                 << "Option_Frequency_3"
                                 << QStringList{"B1", "F40", "o10V", "C0.00003"} + readBack << 0
                                 << true;
    QTest::newRow("typed 400 Hz, blanks ignored")
        << " 400 "
        << "Option_Frequency_3" << QStringList{"B1", "F400", "o10V", "C0.00003"} + readBack << 0
        << true;
    QTest::newRow("typed 39.9 Hz: no frequency")
        << "39.9"
        << "Option_Frequency_3" << QStringList{"B1", "o10V", "C0.00003"} + readBack << 0 << true;
    QTest::newRow("typed 401 Hz: no frequency")
        << "401"
        << "Option_Frequency_3" << QStringList{"B1", "o10V", "C0.00003"} + readBack << 0 << true;
    QTest::newRow("typed text: no frequency")
        << "fifty"
        << "Option_Frequency_3" << QStringList{"B1", "o10V", "C0.00003"} + readBack << 0 << true;
}

void TestPowerCal::selections() {
    QFETCH(QString, typed);
    QFETCH(QString, option);
    QFETCH(QStringList, commands);
    QFETCH(int, range);
    QFETCH(bool, ac);
    open();
    type(QStringLiteral("Text_Frequency"), typed);
    clearSent();
    bool busyDuringRead = false;
    // Samples the override cursor at the moment the calibrator handles CAL:PRINT, so the test can
    // require a wait cursor during the read and none afterwards. The form is the connection's
    // context, so the connection ends with the window.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form, [&](const QString& command) {
        if (command == QLatin1String("CAL:PRINT")) busyDuringRead = QApplication::overrideCursor();
    });

    click(option);

    QCOMPARE(sent(), commands);
    QCOMPARE(boxes(), texts(factorsOf(range, ac)));
    QVERIFY(busyDuringRead);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The simulator's selected power range must follow the option index.
    QCOMPARE(m_sim->instrument().procedures()->powerRange(), range);
}

// Set Fullscale sends the mode, o10V and the range's full-scale current, with no F command at any
// frequency. For example, 100uA sends C0.0001, and 30A is driven at 20 A with C20.
void TestPowerCal::fullScale_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("100uA AC: no frequency")
        << "Option_CurrentRange_0"
        << "Option_Frequency_1" << QStringList{"B1", "o10V", "C0.0001"};
    QTest::newRow("1mA DC") << "Option_CurrentRange_1"
                            << "Option_Frequency_0" << QStringList{"B5", "o10V", "C0.001"};
    QTest::newRow("2A at 200 Hz") << "Option_CurrentRange_4"
                                  << "Option_Frequency_2" << QStringList{"B1", "o10V", "C2"};
    QTest::newRow("30A adjusted at 20 A")
        << "Option_CurrentRange_5"
        << "Option_Frequency_1" << QStringList{"B1", "o10V", "C20"};
}

void TestPowerCal::fullScale() {
    QFETCH(QString, range);
    QFETCH(QString, frequency);
    QFETCH(QStringList, commands);
    open();
    click(range);
    click(frequency);
    clearSent();
    click(QStringLiteral("Command_SetFS"));
    QCOMPARE(sent(), commands);
    // Parses the current from the last command, for example "C0.001" to 0.001, and requires the
    // simulator's output to carry exactly that.
    QCOMPARE(m_sim->instrument().procedures()->output().amps, commands.last().mid(1).toDouble());

    clearSent();
    click(QStringLiteral("Command_SetZero"));
    // Set Zero must also end with a current command; only the C is checked.
    QCOMPARE(sent().last().left(1), QStringLiteral("C"));
}

// Return in the frequency box sends F with the typed value when the typed-frequency or DC option
// is selected and the value lies from 40 to 400 Hz. With DC and 401, nothing is sent. With 50 Hz
// or 200 Hz selected, Return sends that fixed frequency and ignores the box.
void TestPowerCal::enterInTheFrequencyBox_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("typed frequency") << "Option_Frequency_3"
                                     << "60" << QStringList{"F60"};
    QTest::newRow("DC still sends a typed frequency") << "Option_Frequency_0"
                                                      << "100" << QStringList{"F100"};
    QTest::newRow("outside the window sends nothing") << "Option_Frequency_0"
                                                      << "401" << QStringList{};
    QTest::newRow("50 Hz selected") << "Option_Frequency_1"
                                    << "100" << QStringList{"F50"};
    QTest::newRow("200 Hz selected") << "Option_Frequency_2"
                                     << "100" << QStringList{"F200"};
}

void TestPowerCal::enterInTheFrequencyBox() {
    QFETCH(QString, option);
    QFETCH(QString, typed);
    QFETCH(QStringList, commands);
    open();
    // 50 Hz is already selected after opening, so that row needs no click.
    if (option != QLatin1String("Option_Frequency_1")) click(option);
    type(QStringLiteral("Text_Frequency"), typed);
    clearSent();
    QTest::keyClick(box(QStringLiteral("Text_Frequency")), Qt::Key_Return);
    // A key press does not go through click(), so the clock is run here to let any operation it
    // started finish.
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(sent(), commands);
}

void TestPowerCal::calculation_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("measured");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("result");  // empty: refused
    QTest::newRow("100uA read 100.4") << "Option_CurrentRange_0"
                                      << "100.4"
                                      << "250000000"
                                      << "249003984";
    // 2.5E8 is read as the same number as 250000000, so the result matches the row above.
    QTest::newRow("factor typed in exponent form") << "Option_CurrentRange_0"
                                                   << "100.4"
                                                   << "2.5E8"
                                                   << "249003984";
    QTest::newRow("1mA in milliamperes") << "Option_CurrentRange_1"
                                         << "1.01"
                                         << "12345"
                                         << "12223";
    QTest::newRow("30A against 20 A") << "Option_CurrentRange_5"
                                      << "20.2"
                                      << "250000000"
                                      << "247524752";
    QTest::newRow("exactly half") << "Option_CurrentRange_0"
                                  << "50"
                                  << "1000" << Empty;
    QTest::newRow("exactly one and a half") << "Option_CurrentRange_4"
                                            << "3"
                                            << "1000" << Empty;
    QTest::newRow("empty box") << "Option_CurrentRange_2" << Empty << "1000" << Empty;
}

void TestPowerCal::calculation() {
    QFETCH(QString, range);
    QFETCH(QString, measured);
    QFETCH(QString, factor);
    QFETCH(QString, result);
    open();
    if (range != QLatin1String("Option_CurrentRange_0")) click(range);
    type(QStringLiteral("Text_MeasuredCurrent"), measured);
    type(QStringLiteral("Text_Calfactor_0"), factor);
    clearSent();

    // Command1 is the Calculate FS Factor button.
    click(QStringLiteral("Command1"));

    // Only shown: nothing goes to the calibrator.
    QCOMPARE(sent(), QStringList());
    QCOMPARE(textOf(QStringLiteral("Text_MeasuredCurrent")), measured);
    // On success only the full-scale box changes and no dialog appears. On refusal the box keeps
    // the typed factor and exactly one information box is requested.
    if (!result.isEmpty()) {
        QVERIFY(m_bench->dialogs.shown().isEmpty());
        QCOMPARE(textOf(QStringLiteral("Text_Calfactor_0")), result);
        return;
    }
    QCOMPARE(textOf(QStringLiteral("Text_Calfactor_0")), factor);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const MessageBoxRequest& shown = m_bench->dialogs.shown().first();
    QCOMPARE(shown.text, QStringLiteral("Measured value out of range"));
    QCOMPARE(shown.title, QStringLiteral("Power Calibration"));
    QCOMPARE(shown.icon, MsgIcon::Information);
}

// Each Set button sends a1 and then the box's command with the trimmed text: P for full scale, Z
// for zero, N for the 50 Hz phase, MISCCAL for the 400 Hz phase. With one refusal the pair is sent
// once more and succeeds; with two there is no third try and an Error box appears. 1.5E8 goes out
// written in full as P150000000 and the calibrator keeps its old factor; 12.5 is sent as typed and
// refused with Error.
void TestPowerCal::factorWrite_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("refusals");  // "a1" refused this many times
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>(
        "written");  // the factor the calibrator holds afterwards; INT_MIN: unchanged
    QTest::newRow("full scale") << 0 << "1234" << 0 << QStringList{"a1", "P1234"} << Empty << 1234;
    QTest::newRow("zero") << 1 << "-56" << 0 << QStringList{"a1", "Z-56"} << Empty << -56;
    QTest::newRow("phase at 50 Hz") << 2 << " 7 " << 0 << QStringList{"a1", "N7"} << Empty << 7;
    QTest::newRow("phase at 400 Hz")
        << 3 << "12" << 0 << QStringList{"a1", "MISCCAL 12"} << Empty << 12;
    QTest::newRow("exponent form written out")
        << 0 << "1.5E8" << 0 << QStringList{"a1", "P150000000"} << "Cal Factor Out Of Range"
        << INT_MIN;
    QTest::newRow("adjustment opened on the second try")
        << 1 << "33" << 1 << QStringList{"a1", "Z33", "a1", "Z33"} << Empty << 33;
    QTest::newRow("no third try") << 1 << "33" << 2 << QStringList{"a1", "Z33", "a1", "Z33"}
                                  << "Error" << INT_MIN;
    QTest::newRow("refused value")
        << 0 << "12.5" << 0 << QStringList{"a1", "P12.5"} << "Error" << INT_MIN;
}

void TestPowerCal::factorWrite() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(int, refusals);
    QFETCH(QStringList, commands);
    QFETCH(QString, message);
    QFETCH(int, written);
    open();
    // Read before the write, so that rows expecting INT_MIN can compare against it.
    const qint32 before = factorsOf(0, true).at(index);
    const QString name = QStringLiteral("Text_Calfactor_%1").arg(index);
    type(name, typed);
    m_sim->instrument().procedures()->refuseAdjustments(refusals);
    clearSent();
    bool busy = false;
    // Updated on every exchange, so the final value shows whether the wait cursor was up during
    // the last command.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [&](const QString&) { busy = QApplication::overrideCursor(); });

    click(QStringLiteral("Command_SetCal_%1").arg(index));

    QCOMPARE(sent(), commands);
    QVERIFY(busy);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The factors are not read again.
    QCOMPARE(textOf(name), typed);
    QCOMPARE(factorsOf(0, true).at(index), written == INT_MIN ? before : written);
    QCOMPARE(m_bench->dialogs.shown().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        const MessageBoxRequest& shown = m_bench->dialogs.shown().first();
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.title, QStringLiteral("Calibrator Setup"));
        QCOMPARE(shown.icon, MsgIcon::None);
    }
}

// Empty or blank text, letters, digit-group commas, or a value that overflows to infinity are
// refused with the box's caption and "enter a number".
void TestPowerCal::factorBoxThatIsNoNumber_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty full scale") << 0 << "" << "Full Scale: enter a number";
    QTest::newRow("blanks only") << 1 << "   " << "Zero: enter a number";
    QTest::newRow("a word") << 2 << "abc" << "50Hz: enter a number";
    QTest::newRow("a word after the digits") << 3 << "12abc" << "400Hz: enter a number";
    QTest::newRow("digit groups") << 0 << "1,500" << "Full Scale: enter a number";
    QTest::newRow("too large for a number") << 0 << "1e999" << "Full Scale: enter a number";
}

void TestPowerCal::factorBoxThatIsNoNumber() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    open();
    const qint32 before = factorsOf(0, true).at(index);
    type(QStringLiteral("Text_Calfactor_%1").arg(index), typed);
    clearSent();

    click(QStringLiteral("Command_SetCal_%1").arg(index));

    // Refused before anything is sent: neither the adjustment nor a factor of 0.
    QCOMPARE(sent(), QStringList());
    QCOMPARE(factorsOf(0, true).at(index), before);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text, message);
    QCOMPARE(m_bench->dialogs.shown().first().icon, MsgIcon::Exclamation);
}

// Store sends a2 and keeps the written zero factor of 21. A later abort sends a0 and re-reads with
// CAL:PRINT. Full scale returns to its value from before the unstored write of 99, while zero
// stays 21, and the boxes match the simulator again.
void TestPowerCal::storeKeepsAndAbortRestores() {
    open();
    const QVector<qint32> before = factorsOf(0, true);
    type(QStringLiteral("Text_Calfactor_1"), QStringLiteral("21"));
    click(QStringLiteral("Command_SetCal_1"));
    clearSent();
    click(QStringLiteral("Command_CalStore"));
    QCOMPARE(sent(), QStringList{"a2"});

    type(QStringLiteral("Text_Calfactor_0"), QStringLiteral("99"));
    click(QStringLiteral("Command_SetCal_0"));
    QCOMPARE(factorsOf(0, true).at(0), 99);
    clearSent();
    click(QStringLiteral("Command_CalAbort"));
    QCOMPARE(sent(), (QStringList{"a0", "CAL:PRINT"}));
    QCOMPARE(factorsOf(0, true).at(0), before.at(0));
    QCOMPARE(factorsOf(0, true).at(1), 21);
    QCOMPARE(boxes(), texts(factorsOf(0, true)));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestPowerCal::outputOnAndStandby() {
    open();
    clearSent();
    click(QStringLiteral("Command_OutputOn"));
    // Output On sends S0 and switches the simulator's output on; Standby sends S1 and switches it
    // off.
    QVERIFY(m_sim->instrument().procedures()->output().on);
    click(QStringLiteral("Command_Standby"));
    QVERIFY(!m_sim->instrument().procedures()->output().on);
    QCOMPARE(sent(), (QStringList{"S0", "S1"}));
}

void TestPowerCal::closingWithTheOutputOn() {
    open();
    // Full scale is set first, so the output carries current when it is switched on before the
    // closing is checked.
    click(QStringLiteral("Command_SetFS"));
    click(QStringLiteral("Command_OutputOn"));
    clearSent();
    verifyExitPutsTheOutputToStandby(m_form, *m_sim, m_bench->clock, m_bench->ctx.session,
                                     true);
}

// After the port is unplugged with the output on, the next operation sends S1 before the full 30A
// setup and its read-back, and the output ends off.
void TestPowerCal::linkLostThenBack() {
    open();
    click(QStringLiteral("Command_OutputOn"));
    m_sim->serialLine().attachedPort()->unplug();
    clearSent();
    click(QStringLiteral("Option_CurrentRange_5"));
    QCOMPARE(sent(), (QStringList{"S1", "B1", "F50", "o10V", "C3", "CAL:PRINT"}));
    QVERIFY(!m_sim->instrument().procedures()->output().on);
}

// Each row pairs an object name with its expected caption, including the window and the frames.
// Each factor box is listed with the same caption as its label.
void TestPowerCal::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "Form_PowerCal"
                            << "Power Calibration";
    QTest::newRow("range frame") << "Frame1"
                                 << "Current Range";
    QTest::newRow("100uA") << "Option_CurrentRange_0"
                           << "100uA";
    QTest::newRow("1mA") << "Option_CurrentRange_1"
                         << "1mA";
    QTest::newRow("10mA") << "Option_CurrentRange_2"
                          << "10mA";
    QTest::newRow("100mA") << "Option_CurrentRange_3"
                           << "100mA";
    QTest::newRow("2A") << "Option_CurrentRange_4"
                        << "2A";
    QTest::newRow("30A") << "Option_CurrentRange_5"
                         << "30A";
    QTest::newRow("frequency frame") << "Frame2"
                                     << "Frequency Control";
    QTest::newRow("DC") << "Option_Frequency_0"
                        << "DC";
    QTest::newRow("50 Hz") << "Option_Frequency_1"
                           << "50 Hz";
    QTest::newRow("200 Hz") << "Option_Frequency_2"
                            << "200 Hz";
    QTest::newRow("typed frequency option") << "Option_Frequency_3"
                                            << "Typed Frequency";
    QTest::newRow("frequency box") << "Text_Frequency"
                                   << "Frequency";
    QTest::newRow("output frame") << "Frame5"
                                  << "Output Control";
    QTest::newRow("Set Zero") << "Command_SetZero"
                              << "Set Zero";
    QTest::newRow("Set Fullscale") << "Command_SetFS"
                                   << "Set Fullscale";
    QTest::newRow("Output On") << "Command_OutputOn"
                               << "Output On";
    QTest::newRow("Standby") << "Command_Standby"
                             << "Standby";
    QTest::newRow("current factors frame") << "Frame4"
                                           << "Current Calibration Factors";
    QTest::newRow("full-scale label") << "Label3"
                                      << "Full Scale";
    QTest::newRow("full-scale box") << "Text_Calfactor_0"
                                    << "Full Scale";
    QTest::newRow("zero label") << "Label4"
                                << "Zero";
    QTest::newRow("zero box") << "Text_Calfactor_1"
                              << "Zero";
    QTest::newRow("50Hz label") << "Label1"
                                << "50Hz";
    QTest::newRow("50Hz box") << "Text_Calfactor_2"
                              << "50Hz";
    QTest::newRow("400Hz label") << "Label2"
                                 << "400Hz";
    QTest::newRow("400Hz box") << "Text_Calfactor_3"
                               << "400Hz";
    // The four Set buttons share the caption "Set". The object name serves as the row name, so
    // each row is unique.
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "Command_SetCal_" + QByteArray::number(i);
        QTest::newRow(name.constData()) << QString::fromLatin1(name) << "Set";
    }
    QTest::newRow("measured label") << "Label5"
                                    << "Measured Current";
    QTest::newRow("measured box") << "Text_MeasuredCurrent"
                                  << "Measured Current";
    QTest::newRow("calculation") << "Command1"
                                 << "Calculate FS Factor";
    QTest::newRow("phase frame") << "Frame3"
                                 << "Phase Correction Factors";
    QTest::newRow("Store") << "Command_CalStore"
                           << "Store";
    QTest::newRow("Abort") << "Command_CalAbort"
                           << "Abort";
    QTest::newRow("Exit") << "Command_Exit"
                          << "Exit";
}

void TestPowerCal::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    verifyCaption(*m_form, control, caption);
}

// Creates a full QApplication, which the window and its widgets need.
QTEST_MAIN(TestPowerCal)
#include "tst_powercal.moc"
