/*
 * Tests the calibrator's date and time window and the DateTimeRules it uses, against the simulated
 * calibrator on virtual time. Each test starts with the wall clock fixed at Workstation and the
 * instrument on port 1; the window is shown and activated, which reads the calibrator once with T,
 * and init checks that read and clears it. The rule tests check the set digits and command,
 * parsing of the T reply and the on-screen text without any window. The window tests cover
 * activation re-reading and resetting the pickers, the sequence of setting the clock, refusals and
 * out-of-range years, the computer-clock timer, buttons locked while another object holds the
 * session, captions, and the main window opening one date window.
 */
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include "common/Finish.h"
#include "app/MainWindow.h"
#include "drivers/StartUp.h"
#include "platform/Awaiting.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/DateTimeProcedure.h"
#include "procedures/DateTimeRules.h"
#include "procedures/DateWindow.h"
#include "sim/SimInstrument.h"
#include "sim/SimService.h"

// The date and time window and its rules, against the simulated calibrator on virtual time.
class TestFormDate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setDigits_data();
    void setDigits();
    void meterDateTime_data();
    void meterDateTime();
    void screenText();

    void activationShowsBothClocksAndResetsThePickers();
    void backFromADialogKeepsThePickedTime();
    void readAfterTheCalibratorClockMoved();
    void badReadReplies_data();
    void badReadReplies();
    void setToComputerTime();
    void setToSpecifiedTime_data();
    void setToSpecifiedTime();
    void refusedSet_data();
    void refusedSet();
    void yearTheCalibratorCannotHold_data();
    void yearTheCalibratorCannotHold();
    void computerClockInAnotherCentury();
    void clockTimerRunsOnlyWhileOpen();
    void nothingSentWhileAnotherWindowWaits();
    void calibratorTimeBeforeTheFirstRead();
    void captions_data();
    void captions();
    void mainWindowOpensOneWindow();

private:
    // Moves activation to another window and back, so the form sees a fresh activation, then runs
    // out the read it starts.
    void activate();
    QStringList sent() const { return sentCommands(*m_sim); }
    void clearSent() { m_sim->instrument().clearReceived(); }
    void click(const char* button);
    QString label(const char* name) const {
        return m_form->findChild<QLabel*>(QLatin1String(name))->text();
    }
    QDateEdit* datePicker() const { return m_form->findChild<QDateEdit*>("DTPicker1"); }
    QTimeEdit* timePicker() const { return m_form->findChild<QTimeEdit*>("DTPicker2"); }
    QTimer* timer() const { return m_form->findChild<QTimer*>("TimerClock"); }
    SimInstrument& instrument() { return m_sim->instrument(); }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    QPointer<DateWindow> m_form;
    // A separate shown top-level widget used only to take activation away from the form.
    QWidget m_elsewhere;
};

namespace {
// The fixed wall clock of every test; activation resets the pickers to it.
const QDateTime Workstation(QDate(2026, 12, 7), QTime(15, 30));
// The calibrator label's text after any reply that cannot be read as a date and time.
const QString Invalid = QStringLiteral("Invalid Reply");

// A "T" reply as the calibrator sends it, its lines ended by CR after the driver took the LFs.
QString tReply(const QString& date, const QString& time) {
    // The date and time are the fourth and fifth lines, after three leading lines and before the
    // acknowledgement.
    return QStringLiteral("1.27\r26001234\r2600\r") + date + u'\r' + time +
           QStringLiteral("\r*0\r");
}
}  // namespace

// Shown once for all tests, so activate() always has somewhere to move activation to.
void TestFormDate::initTestCase() { m_elsewhere.show(); }

void TestFormDate::init() {
    m_bench = std::make_unique<SerialBench>();
    // Set before the window is built, so the pickers and the computer-time label start from it.
    m_bench->clock.setWallClock(Workstation);
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_form = new DateWindow(m_bench->ctx);
    m_form->show();
    // Opening it activates it, which reads the calibrator once.
    QApplication::setActiveWindow(m_form);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(sent(), QStringList{"T"});
    clearSent();
}

void TestFormDate::cleanup() {
    finishOperations(m_bench->clock, m_bench->ctx.session);
    delete m_form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

void TestFormDate::activate() {
    QApplication::setActiveWindow(&m_elsewhere);
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(m_form);
    QCoreApplication::processEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
}

void TestFormDate::click(const char* button) {
    auto* control = m_form->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY2(control, button);
    QVERIFY2(control->isEnabled(), button);
    control->click();
    // Only when something runs: running the time line also deletes a closed window, which
    // the tests that close one look at themselves.
    if (m_bench->ctx.session.busy()) finishOperations(m_bench->clock, m_bench->ctx.session);
}

// Two digits each for day, month, year, hour and minute, with seconds dropped; only years 2000 to
// 2099 are accepted because the two-digit year would read back in the wrong century, and an
// invalid moment is refused too.
void TestFormDate::setDigits_data() {
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("digits");  // empty: refused
    QTest::newRow("31 December 2026 14:05")
        << QDateTime(QDate(2026, 12, 31), QTime(14, 5)) << "3112261405";
    QTest::newRow("first of a month at midnight")
        << QDateTime(QDate(2027, 3, 1), QTime(0, 0)) << "0103270000";
    QTest::newRow("5 March 2027 09:07")
        << QDateTime(QDate(2027, 3, 5), QTime(9, 7)) << "0503270907";
    QTest::newRow("seconds are dropped, not rounded")
        << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << "3112262359";
    QTest::newRow("first year held") << QDateTime(QDate(2000, 1, 1), QTime(0, 0)) << "0101000000";
    QTest::newRow("last year held")
        << QDateTime(QDate(2099, 12, 31), QTime(23, 59)) << "3112992359";
    QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 29), QTime(12, 0)) << "2902281200";
    QTest::newRow("2100 would read as 2000") << QDateTime(QDate(2100, 1, 1), QTime(0, 0)) << "";
    QTest::newRow("1999 would read as 2099") << QDateTime(QDate(1999, 12, 31), QTime(23, 59)) << "";
    QTest::newRow("no date") << QDateTime() << "";
}

void TestFormDate::setDigits() {
    QFETCH(QDateTime, at);
    QFETCH(QString, digits);
    QCOMPARE(DateTimeRules::setDigits(at), digits);
    // A refused moment gives a null QString, not a command with empty digits.
    QCOMPARE(DateTimeRules::setCommand(at),
             digits.isEmpty() ? QString() : QStringLiteral("SYSTEM:SETDATE ") + digits);
    // What the calibrator makes of the digits is the moment sent, to the minute.
    if (!digits.isEmpty()) {
        // Round trip through the simulator's reading of the digits gives the moment cut to the
        // minute.
        QCOMPARE(SimService::fromSetDigits(digits),
                 std::optional(QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()))));
    }
}

// Accepts two- or four-digit years with slash, dot or ISO dashes, blanks around, optional seconds
// and CR LF; a two-digit year such as 35 reads as 2035, not 1935.
void TestFormDate::meterDateTime_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QDateTime>("at");  // invalid: "Invalid Reply"
    const QDateTime none;
    QTest::newRow("as the calibrator sends it")
        << tReply("31/12/26", "14:05:37") << QDateTime(QDate(2026, 12, 31), QTime(14, 5, 37));
    QTest::newRow("with CR LF line ends")
        << QString(tReply("01/03/27", "00:00:00")).replace("\r", "\r\n")
        << QDateTime(QDate(2027, 3, 1), QTime(0, 0));
    QTest::newRow("two-digit year past 2029 stays in this century")
        << tReply("05/03/35", "09:07:00") << QDateTime(QDate(2035, 3, 5), QTime(9, 7));
    QTest::newRow("four-digit year")
        << tReply("05.03.2027", "09:07") << QDateTime(QDate(2027, 3, 5), QTime(9, 7));
    QTest::newRow("ISO date, blanks around")
        << tReply("  2027-03-05 ", " 9:07:30  ") << QDateTime(QDate(2027, 3, 5), QTime(9, 7, 30));
    // Anything else is refused: missing lines, impossible dates or times, mixed separators,
    // swapped lines, echoed set digits, noise and numbers too large to hold.
    QTest::newRow("four lines") << QStringLiteral("1.27\r26001234\r2600\r*0\r") << none;
    QTest::newRow("date but no time") << QStringLiteral("1.27\r26001234\r2600\r31/12/26\r") << none;
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("time-out") << QStringLiteral("TIMEOUT") << none;
    QTest::newRow("garbled date") << tReply("3l/l2/26", "14:05:00") << none;
    QTest::newRow("garbled time") << tReply("31/12/26", "14h05") << none;
    QTest::newRow("31 February") << tReply("31/02/26", "14:05:00") << none;
    QTest::newRow("29 February of a common year") << tReply("29/02/27", "14:05:00") << none;
    QTest::newRow("month 13") << tReply("01/13/26", "14:05:00") << none;
    QTest::newRow("day 0") << tReply("00/12/26", "14:05:00") << none;
    QTest::newRow("hour 24") << tReply("31/12/26", "24:00:00") << none;
    QTest::newRow("minute 60") << tReply("31/12/26", "14:60:00") << none;
    QTest::newRow("mixed separators") << tReply("31/12.26", "14:05:00") << none;
    QTest::newRow("date and time swapped") << tReply("14:05:00", "31/12/26") << none;
    QTest::newRow("set digits echoed") << tReply("3112261405", "14:05") << none;
    QTest::newRow("NUL and 8-bit noise")
        << QString::fromLatin1("\xff\x00\x80\r\xfe\r\r\x01/\x02/\x03\r\x04:\x05\r", 16) << none;
    QTest::newRow("huge numbers") << tReply("99999999999/12/26", "99999999999:00") << none;
}

void TestFormDate::meterDateTime() {
    QFETCH(QString, reply);
    QFETCH(QDateTime, at);
    const auto read = DateTimeRules::meterDateTime(reply);
    QCOMPARE(read.has_value(), at.isValid());
    if (read) QCOMPARE(*read, at);
}

// The locale's long date followed by hours and minutes, so 14:05:37 shows as 14:05 after the date.
void TestFormDate::screenText() {
    const QDateTime at(QDate(2026, 12, 31), QTime(14, 5, 37));
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(DateTimeRules::screenText(at, german),
             german.toString(at.date(), QLocale::LongFormat) + QStringLiteral(" 14:05"));
    QVERIFY(DateTimeRules::screenText(at, german).contains(QStringLiteral("2026")));
}

// Activation reads the calibrator, shows both clocks and puts the pickers back to the computer
// time, whatever was picked before.
void TestFormDate::activationShowsBothClocksAndResetsThePickers() {
    const QDateTime meter(QDate(2027, 3, 5), QTime(9, 7, 30));
    instrument().setNow(meter);
    datePicker()->setDate(QDate(2030, 1, 1));
    timePicker()->setTime(QTime(1, 2));
    activate();
    QCOMPARE(sent(), QStringList{"T"});
    QCOMPARE(label("LabelMeterDate"), DateTimeRules::screenText(meter));
    QCOMPARE(label("LabelDate"), DateTimeRules::screenText(m_bench->clock.currentDateTime()));
    QCOMPARE(datePicker()->date(), Workstation.date());
    QCOMPARE(timePicker()->time().hour(), 15);
    QCOMPARE(timePicker()->time().minute(), 30);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Every activation does it again.
    clearSent();
    datePicker()->setDate(QDate(2030, 1, 1));
    timePicker()->setTime(QTime(1, 2));
    // A reply of only the acknowledgement shows Invalid Reply and raises no box.
    instrument().addCommand(QStringLiteral("T"), answering(QStringLiteral("*0\r\n")));
    activate();
    QCOMPARE(sent(), QStringList{"T"});
    QCOMPARE(label("LabelMeterDate"), Invalid);
    QCOMPARE(datePicker()->date(), Workstation.date());
    QCOMPARE(timePicker()->time().hour(), 15);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
}

// Returning from the form's own modal dialog is not a change of window: nothing is sent and the
// picked date and time stay.
void TestFormDate::backFromADialogKeepsThePickedTime() {
    datePicker()->setDate(QDate(2027, 3, 5));
    timePicker()->setTime(QTime(9, 7));
    {
        // Scoped so the dialog is destroyed before the form is made active again.
        QDialog box(m_form);
        box.setModal(true);
        box.show();
        QApplication::setActiveWindow(&box);
        QCoreApplication::processEvents();
        box.close();
    }
    QApplication::setActiveWindow(m_form);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(sent(), QStringList());
    QCOMPARE(datePicker()->date(), QDate(2027, 3, 5));
    QCOMPARE(timePicker()->time(), QTime(9, 7));

    // Another window of the program is a change of window.
    activate();
    QCOMPARE(sent(), QStringList{"T"});
    QCOMPARE(datePicker()->date(), Workstation.date());
}

// The calibrator is set ten seconds before a year ends and virtual time moves twenty seconds, so
// the reading lands ten seconds into the next year.
void TestFormDate::readAfterTheCalibratorClockMoved() {
    instrument().setNow(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 50)));
    m_bench->clock.advance(20 * 1000);
    click("Command_ReadMeterTime");
    QCOMPARE(sent(), QStringList{"T"});
    // The calibrator's clock ran on with time, into the new year.
    QCOMPARE(label("LabelMeterDate"),
             DateTimeRules::screenText(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 10))));
}

// An empty reply keeps the default answer to T and lets the line fault supply the failure.
void TestFormDate::badReadReplies_data() {
    QTest::addColumn<QString>("reply");  // what "T" answers; empty: the fault below
    QTest::addColumn<SimFault>("fault");
    QTest::newRow("four lines") << "1.27\r\n26001234\r\n2600\r\n*0\r\n" << SimFault::None;
    QTest::newRow("impossible date") << "1.27\r\n2600\r\n2600\r\n30/02/26\r\n10:00:00\r\n*0\r\n"
                                     << SimFault::None;
    QTest::newRow("garbled time") << "1.27\r\n2600\r\n2600\r\n01/02/26\r\n1O:OO\r\n*0\r\n"
                                  << SimFault::None;
    QTest::newRow("refused") << "*1\r\n" << SimFault::None;
    QTest::newRow("no reply") << "" << SimFault::Silent;
    QTest::newRow("noise") << "" << SimFault::Garbage;
}

void TestFormDate::badReadReplies() {
    QFETCH(QString, reply);
    QFETCH(SimFault, fault);
    if (!reply.isEmpty()) instrument().addCommand(QStringLiteral("T"), answering(reply));
    m_sim->serialLine().setFault(fault);
    click("Command_ReadMeterTime");
    QCOMPARE(label("LabelMeterDate"), Invalid);
    // A bad reading is only shown: nothing is set from it, and the calibrator's clock still
    // runs with the workstation's as it did.
    QCOMPARE(sent(), QStringList{"T"});
    QCOMPARE(instrument().service()->clockSets(), 0);
    QCOMPARE(instrument().now(), m_bench->clock.currentDateTime());
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Setting the clock enters setup mode, sends the set, reads back with T and leaves setup mode,
// ending in normal mode with the calibrator at the computer's minute.
void TestFormDate::setToComputerTime() {
    instrument().setNow(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    click("Command_SetTime");
    QCOMPARE(sent(), (QStringList{"SYSTEM:PASSWORD 6203518", "SYSTEM:SETDATE 0712261530", "T",
                                  "CAL:PASSWORD 0"}));
    QCOMPARE(instrument().mode(), SimInstrument::Mode::Normal);
    const QDateTime meter = instrument().now();
    QCOMPARE(meter.date(), Workstation.date());
    QCOMPARE(meter.time().hour(), 15);
    QCOMPARE(meter.time().minute(), 30);
    QCOMPARE(label("LabelMeterDate").left(10), DateTimeRules::screenText(meter).left(10));
    QVERIFY(
        label("LabelMeterDate").contains(QLocale().toString(QTime(15, 30), QLocale::ShortFormat)));
    QCOMPARE(label("LabelDate"), DateTimeRules::screenText(m_bench->clock.currentDateTime()));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestFormDate::setToSpecifiedTime_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("command");
    QTest::newRow("31 December 2026 14:05")
        << QDate(2026, 12, 31) << QTime(14, 5) << "SYSTEM:SETDATE 3112261405";
    QTest::newRow("first of a month at midnight")
        << QDate(2027, 3, 1) << QTime(0, 0) << "SYSTEM:SETDATE 0103270000";
    QTest::newRow("5 March 2027 09:07")
        << QDate(2027, 3, 5) << QTime(9, 7) << "SYSTEM:SETDATE 0503270907";
    QTest::newRow("first day held")
        << QDate(2000, 1, 1) << QTime(0, 0) << "SYSTEM:SETDATE 0101000000";
    QTest::newRow("last minute held")
        << QDate(2099, 12, 31) << QTime(23, 59) << "SYSTEM:SETDATE 3112992359";
}

void TestFormDate::setToSpecifiedTime() {
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QString, command);
    datePicker()->setDate(date);
    timePicker()->setTime(time);
    click("Command_SetOtherTime");
    QCOMPARE(sent(), (QStringList{"SYSTEM:PASSWORD 6203518", command, "T", "CAL:PASSWORD 0"}));
    QCOMPARE(instrument().now().date(), date);
    QCOMPARE(instrument().now().time().hour(), time.hour());
    QCOMPARE(instrument().now().time().minute(), time.minute());
    QCOMPARE(label("LabelMeterDate"), DateTimeRules::screenText(instrument().now()));
    QVERIFY(m_bench->dialogs.shown().isEmpty());
}

// The first column is the command prefix whose answer is replaced; the second is that answer.
void TestFormDate::refusedSet_data() {
    QTest::addColumn<QString>("command");  // replaced by an answer
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("sent");
    const QStringList noRead{"SYSTEM:PASSWORD 6203518", "SYSTEM:SETDATE 3112261405",
                             "CAL:PASSWORD 0"};
    // A refused password does not stop the set, and any failed set skips the read-back but still
    // leaves setup mode.
    QTest::newRow("setup password refused: the set goes on and is refused") << "SYSTEM:PASSWORD"
                                                                            << "*9\r\n"
                                                                            << noRead;
    QTest::newRow("set out of range") << "SYSTEM:SETDATE"
                                      << "*5\r\n"
                                      << noRead;
    QTest::newRow("set acknowledged after text") << "SYSTEM:SETDATE"
                                                 << "busy\r\n*0\r\n"
                                                 << noRead;
    // The line is out of step after the time-out: it is put back in step before the leave.
    QTest::newRow("set not answered")
        << "SYSTEM:SETDATE" << ""
        << QStringList{"SYSTEM:PASSWORD 6203518", "SYSTEM:SETDATE 3112261405", "*IDN?",
                       "CAL:PASSWORD 0"};
}

void TestFormDate::refusedSet() {
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(QStringList, sent);
    instrument().addCommand(command, answering(answer));
    const QString before = label("LabelMeterDate");
    datePicker()->setDate(QDate(2026, 12, 31));
    timePicker()->setTime(QTime(14, 5));
    click("Command_SetOtherTime");
    QCOMPARE(this->sent(), sent);
    // The setup mode is left after every attempt; the calibrator's time shown stays.
    QCOMPARE(instrument().mode(), SimInstrument::Mode::Normal);
    QCOMPARE(label("LabelMeterDate"), before);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Years the two-digit set cannot hold; the picker accepts them, but the window refuses before
// sending and shows one exclamation box.
void TestFormDate::yearTheCalibratorCannotHold_data() {
    QTest::addColumn<QDate>("date");
    QTest::newRow("2100") << QDate(2100, 1, 1);
    QTest::newRow("1999") << QDate(1999, 12, 31);
    QTest::newRow("far future") << QDate(9999, 12, 31);
}

void TestFormDate::yearTheCalibratorCannotHold() {
    QFETCH(QDate, date);
    const QDateTime meterBefore = instrument().now();
    datePicker()->setDate(date);
    QCOMPARE(datePicker()->date(), date);
    timePicker()->setTime(QTime(12, 0));
    click("Command_SetOtherTime");
    QCOMPARE(sent(), QStringList());
    QCOMPARE(instrument().now(), meterBefore);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const MessageBoxRequest box = m_bench->dialogs.shown().first();
    QCOMPARE(box.text, DateTimeRules::YearOutOfRange);
    QCOMPARE(box.title, QStringLiteral("Calibrator Setup"));
    QCOMPARE(box.icon, MsgIcon::Exclamation);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Setting to computer time is refused the same way when the wall clock itself is past 2099.
void TestFormDate::computerClockInAnotherCentury() {
    m_bench->clock.setWallClock(QDateTime(QDate(2100, 1, 1), QTime(0, 1)));
    click("Command_SetTime");
    QCOMPARE(sent(), QStringList());
    QCOMPARE(instrument().service()->clockSets(), 0);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text, DateTimeRules::YearOutOfRange);
}

// The computer clock refreshes every 5000 ms without sending anything; Exit hides the window and
// stops the timer, showing it again restarts the timer and refreshes at once, and closing deletes
// it.
void TestFormDate::clockTimerRunsOnlyWhileOpen() {
    QTimer* clock = timer();
    QVERIFY(clock);
    QVERIFY(clock->isActive());
    QCOMPARE(clock->interval(), 5000);
    const QDateTime later(QDate(2027, 1, 2), QTime(8, 9));
    m_bench->clock.setWallClock(later);
    // Emits the timer's signal directly instead of waiting out the interval.
    QVERIFY(QMetaObject::invokeMethod(clock, "timeout"));
    QCOMPARE(label("LabelDate"), DateTimeRules::screenText(later));
    QVERIFY(sent().isEmpty());

    click("Command_Exit");
    QVERIFY(!clock->isActive());
    QVERIFY(!m_form->isVisible());
    // Opened again before it was unloaded: the clock runs again and is shown at once.
    const QDateTime again(QDate(2027, 1, 3), QTime(10, 11));
    m_bench->clock.setWallClock(again);
    m_form->show();
    QVERIFY(clock->isActive());
    QCOMPARE(label("LabelDate"), DateTimeRules::screenText(again));
    m_form->close();
    QVERIFY(!clock->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_form);
}

// The operation lives to the end of the test; while it does, the instrument buttons are disabled,
// and starting the procedure directly cannot finish and sends nothing.
void TestFormDate::nothingSentWhileAnotherWindowWaits() {
    QObject other;
    Operation op = m_bench->ctx.session.begin(&other);
    QVERIFY(op);
    QVERIFY(!m_form->findChild<QPushButton*>("Command_ReadMeterTime")->isEnabled());
    QVERIFY(!m_form->findChild<QPushButton*>("Command_SetTime")->isEnabled());
    QVERIFY(!m_form->findChild<QPushButton*>("Command_SetOtherTime")->isEnabled());
    QVERIFY(m_form->findChild<QPushButton*>("Command_Exit")->isEnabled());
    QVERIFY(!Awaiting::finish(m_bench->clock, m_form->procedure().read()));
    QVERIFY(!Awaiting::finish(m_bench->clock, m_form->procedure().setToComputerTime()));
    QVERIFY(sent().isEmpty());
}

// A window never shown shows a placeholder for the calibrator time and reads nothing.
void TestFormDate::calibratorTimeBeforeTheFirstRead() {
    DateWindow unopened(m_bench->ctx);
    auto* meter = unopened.findChild<QLabel*>(QStringLiteral("LabelMeterDate"));
    QCOMPARE(meter->text(), QStringLiteral("..."));
    QCOMPARE(meter->accessibleName(), QStringLiteral("Calibrator Time"));
    QVERIFY(sent().isEmpty());
}

void TestFormDate::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "FormDate"
                            << "Date and Time";
    QTest::newRow("computer frame") << "Frame_ComputerTime"
                                    << "Computer Time";
    QTest::newRow("calibrator frame") << "Frame_CalibratorTime"
                                      << "Calibrator Time";
    QTest::newRow("read") << "Command_ReadMeterTime"
                          << "Read";
    QTest::newRow("set to computer time") << "Command_SetTime"
                                          << "Set Calibrator Time to Computer Time";
    QTest::newRow("set to specified time") << "Command_SetOtherTime"
                                           << "Set Calibrator Time to Specified Time";
    QTest::newRow("date picker") << "DTPicker1"
                                 << "Date";
    QTest::newRow("time picker") << "DTPicker2"
                                 << "Time";
    QTest::newRow("exit") << "Command_Exit"
                          << "Exit";
}

// Group boxes carry the caption as their title and accessible name; other controls go through
// verifyCaption, and each such row also checks the time picker's format and the computer-time
// label.
void TestFormDate::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QWidget* widget = controlNamed(*m_form, control);
    QVERIFY(widget);
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(frame->title(), caption);
        QCOMPARE(frame->accessibleName(), caption);
        return;
    }
    verifyCaption(*m_form, control, caption);
    QCOMPARE(timePicker()->displayFormat(), QStringLiteral("HH:mm"));
    QCOMPARE(label("LabelDate"), DateTimeRules::screenText(m_bench->clock.currentDateTime()));
}

// The fixture's own window is deleted first so only the main window's date window is counted.
void TestFormDate::mainWindowOpensOneWindow() {
    delete m_form;
    SelectDriverFromSettings(m_bench->ctx);
    MainWindow main(m_bench->ctx);
    main.show();
    // The first load (the stored link asked) runs on the time line.
    m_bench->clock.runUntil([&] { return main.loaded(); });
    QVERIFY(main.loaded());
    auto* button = main.findChild<QPushButton*>(QStringLiteral("Command_Date"));
    QVERIFY(button && button->isEnabled());
    button->click();
    QCoreApplication::processEvents();
    button->click();
    QCoreApplication::processEvents();
    // The window's first read ends before the main window, which owns it, goes.
    finishOperations(m_bench->clock, m_bench->ctx.session);
    // Collects the visible date windows among the top-level widgets.
    QList<DateWindow*> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<DateWindow*>(window); form && form->isVisible()) open << form;
    }
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first()->windowTitle(), QStringLiteral("Date and Time"));
    // Modeless: the main window stays usable.
    QVERIFY(main.findChild<QPushButton*>(QStringLiteral("Command_CalFactors"))->isEnabled());
    main.close();
}

QTEST_MAIN(TestFormDate)
#include "tst_formdate.moc"
