/*
 * Data-driven QtTest cases pin down two things: the arithmetic that turns a reading and an
 * existing factor into a new calibration factor, and the parsing of the calibrator's text replies.
 * Each _data slot fills a table of rows. The matching slot fetches one row, calls FactorArithmetic
 * or ProcedureReplies, and compares the result. Arithmetic rows share four outcome columns added
 * by outcomeColumns and checked by verifyOutcome. Reply rows build a Reply with Reply::fromText,
 * where carriage returns end lines; time-out and empty rows expect the same result as a missing
 * answer.
 */
#include "procedures/FactorArithmetic.h"
#include "procedures/ProcedureReplies.h"

#include <QtTest>

namespace {
// An empty text: no message, no title, an empty box.
const QString Empty;
}  // namespace

// The adjustment procedures' arithmetic and reply tests, without an instrument.
class TestProcedureRules : public QObject {
    Q_OBJECT
private slots:
    // Each name_data slot builds a table, and QtTest runs the slot of the same name once per row;
    // powerRanges has no table and runs once.
    void kvZeroFactor_data();
    void kvZeroFactor();
    void kvFullScaleFactor_data();
    void kvFullScaleFactor();
    void powerFullScaleFactor_data();
    void powerFullScaleFactor();
    void powerRanges();
    void kvOption_data();
    void kvOption();
    void kvFactorWrite_data();
    void kvFactorWrite();
    void kvCalPrint_data();
    void kvCalPrint();
    void powerCalPrint_data();
    void powerCalPrint();
    void powerFactorWrite_data();
    void powerFactorWrite();
};

namespace {
// Box texts shared by the kV tables; Calculation is the title of every measured or existing-factor
// refusal there.
const QString Calculation = QStringLiteral("Calibration Calculation");
const QString MeasuredOut = QStringLiteral("Measured Voltage out of range");
const QString ExistingOut = QStringLiteral("Existing calibration Factor out of range");

// Columns every arithmetic table shares: the factor as the box shows it, or the box that says
// why there is none.
void outcomeColumns() {
    QTest::addColumn<QString>("factor");  // empty: refused
    // Message, title and icon describe the box; accepted rows must expect them empty and None,
    // since verifyOutcome compares them either way.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
}

// Reads the four outcome columns of the current row, so it works only inside a slot whose data
// function called outcomeColumns. Acceptance is expected exactly when the factor column is
// non-empty.
void verifyOutcome(const FactorArithmetic::Outcome& outcome) {
    QFETCH(QString, factor);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QCOMPARE(outcome.accepted(), !factor.isEmpty());
    // The factor is compared as the text factorText makes, and only when accepted, because a
    // refused outcome has no factor to dereference.
    if (outcome.accepted()) QCOMPARE(FactorArithmetic::factorText(*outcome.factor), factor);
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.title, title);
    QCOMPARE(int(outcome.icon), icon);
}

// Icons as plain ints, to match the int icon column that verifyOutcome compares.
constexpr int None = int(MsgIcon::None);
constexpr int Information = int(MsgIcon::Information);
}  // namespace

// Expected factors fit existing + (measured − nominal) × 20000 for DC and × 1000000 / 38 for AC,
// rounded down. For example, 0.1 V high turns 5000 into 7000 on DC and 5000 + 2631.58 → 7631 on
// AC, while 0.1 V low on AC gives −2631.58 → −2632.
void TestProcedureRules::kvZeroFactor_data() {
    QTest::addColumn<double>("nominal");
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("existing");
    QTest::addColumn<bool>("ac");
    outcomeColumns();
    const QString nominal1000 = QStringLiteral("Nominal Voltage must be 1000V");
    QTest::newRow("DC, measured 0.1 V high")
        << 1000.0 << 1000.1 << 5000.0 << false << "7000" << Empty << Empty << None;
    QTest::newRow("AC divides by 38")
        << 1000.0 << 1000.1 << 5000.0 << true << "7631" << Empty << Empty << None;
    QTest::newRow("rounded down, not towards zero")
        << 1000.0 << 999.9 << 0.0 << true << "-2632" << Empty << Empty << None;
    // Nominal must be exactly 1000 and is checked first; its refusal has no title and no icon.
    // Measured must lie in 500..2000 and the existing factor in −10000000..10000000, checked in
    // that order.
    QTest::newRow("nominal just below 1000")
        << 999.9 << 1000.0 << 0.0 << false << Empty << nominal1000 << Empty << None;
    QTest::newRow("nominal just above 1000")
        << 1000.0001 << 1000.0 << 0.0 << false << Empty << nominal1000 << Empty << None;
    QTest::newRow("empty nominal box")
        << 0.0 << 1000.0 << 0.0 << false << Empty << nominal1000 << Empty << None;
    QTest::newRow("nominal is checked first")
        << 0.0 << 0.0 << 1e9 << false << Empty << nominal1000 << Empty << None;
    // At measured 500 the shift is −500 × 20000 = −10000000, so 5000 becomes −9995000.
    QTest::newRow("measured at the lower bound")
        << 1000.0 << 500.0 << 5000.0 << false << "-9995000" << Empty << Empty << None;
    QTest::newRow("measured just below 500") << 1000.0 << 499.999 << 5000.0 << false << Empty
                                             << MeasuredOut << Calculation << Information;
    // 20005000 is accepted though above 10000000, so the ±10000000 limit applies to the existing
    // factor, not to the result.
    QTest::newRow("measured at the upper bound")
        << 1000.0 << 2000.0 << 5000.0 << false << "20005000" << Empty << Empty << None;
    QTest::newRow("measured just above 2000") << 1000.0 << 2000.001 << 5000.0 << false << Empty
                                              << MeasuredOut << Calculation << Information;
    QTest::newRow("empty measured box")
        << 1000.0 << 0.0 << 5000.0 << false << Empty << MeasuredOut << Calculation << Information;
    QTest::newRow("measured is checked before the factor")
        << 1000.0 << 0.0 << 2e7 << false << Empty << MeasuredOut << Calculation << Information;
    QTest::newRow("factor at the upper bound")
        << 1000.0 << 1000.0 << 10000000.0 << false << "10000000" << Empty << Empty << None;
    // Half a unit over the bound is already refused.
    QTest::newRow("factor just above the upper bound")
        << 1000.0 << 1000.0 << 10000000.5 << false << Empty << ExistingOut << Calculation
        << Information;
    QTest::newRow("factor at the lower bound")
        << 1000.0 << 1000.0 << -10000000.0 << true << "-10000000" << Empty << Empty << None;
    QTest::newRow("factor just below the lower bound")
        << 1000.0 << 1000.0 << -10000001.0 << true << Empty << ExistingOut << Calculation
        << Information;
}

// One call per row; verifyOutcome reads the expected outcome from the same row.
void TestProcedureRules::kvZeroFactor() {
    QFETCH(double, nominal);
    QFETCH(double, measured);
    QFETCH(double, existing);
    QFETCH(bool, ac);
    verifyOutcome(FactorArithmetic::kvZeroFactor(nominal, measured, existing, ac));
}

// Expected factors fit existing × nominal / measured with the fraction dropped: 5e8 × 10000 /
// 10010 = 499500499.5 → 499500499. Nominal must lie in 1500..10000 and is refused with no title or
// icon; measured must lie in 1500..11000 and the existing factor in 100000000..900000000.
void TestProcedureRules::kvFullScaleFactor_data() {
    QTest::addColumn<double>("nominal");
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("existing");
    outcomeColumns();
    const QString nominalOut = QStringLiteral("Nominal Voltage out of range");
    QTest::newRow("measured 10 V high at 10 kV")
        << 10000.0 << 10010.0 << 5e8 << "499500499" << Empty << Empty << None;
    // 9e8 × 10000 / 1500 = 6000000000 does not fit 32 bits, yet the factor text must carry it in
    // full.
    QTest::newRow("beyond 32 bits, written out")
        << 10000.0 << 1500.0 << 9e8 << "6000000000" << Empty << Empty << None;
    QTest::newRow("nominal at the lower bound")
        << 1500.0 << 11000.0 << 1e8 << "13636363" << Empty << Empty << None;
    QTest::newRow("nominal just below 1500")
        << 1499.999 << 1500.0 << 5e8 << Empty << nominalOut << Empty << None;
    QTest::newRow("nominal at the upper bound")
        << 10000.0 << 10000.0 << 5e8 << "500000000" << Empty << Empty << None;
    QTest::newRow("nominal just above 10000")
        << 10000.001 << 10000.0 << 5e8 << Empty << nominalOut << Empty << None;
    QTest::newRow("measured just below 1500")
        << 6000.0 << 1499.99 << 5e8 << Empty << MeasuredOut << Calculation << Information;
    QTest::newRow("measured just above 11000")
        << 6000.0 << 11000.01 << 5e8 << Empty << MeasuredOut << Calculation << Information;
    QTest::newRow("empty measured box")
        << 6000.0 << 0.0 << 5e8 << Empty << MeasuredOut << Calculation << Information;
    QTest::newRow("factor at the upper bound")
        << 6000.0 << 6000.0 << 9e8 << "900000000" << Empty << Empty << None;
    QTest::newRow("factor just below 100000000")
        << 6000.0 << 6000.0 << 99999999.0 << Empty << ExistingOut << Calculation << Information;
    QTest::newRow("factor just above 900000000")
        << 6000.0 << 6000.0 << 900000001.0 << Empty << ExistingOut << Calculation << Information;
}

void TestProcedureRules::kvFullScaleFactor() {
    QFETCH(double, nominal);
    QFETCH(double, measured);
    QFETCH(double, existing);
    verifyOutcome(FactorArithmetic::kvFullScaleFactor(nominal, measured, existing));
}

// Expected factors fit existing × nominal / measured, rounded to nearest with halves to even:
// 12345 × 1 / 1.01 = 12222.77 → 12223, and 2.5 → 2, 3.5 → 4, −2.5 → −2. Refusals carry the Power
// Calibration title.
void TestProcedureRules::powerFullScaleFactor_data() {
    QTest::addColumn<double>("nominal");
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("existing");
    outcomeColumns();
    const QString out = QStringLiteral("Measured value out of range");
    const QString title = QStringLiteral("Power Calibration");
    QTest::newRow("100uA read 100.4")
        << 100.0 << 100.4 << 2.5e8 << "249003984" << Empty << Empty << None;
    QTest::newRow("30A read 20.2 A")
        << 20.0 << 20.2 << 2.5e8 << "247524752" << Empty << Empty << None;
    QTest::newRow("rounded to nearest, up")
        << 1.0 << 1.01 << 12345.0 << "12223" << Empty << Empty << None;
    QTest::newRow("half goes down to even") << 2.0 << 2.0 << 2.5 << "2" << Empty << Empty << None;
    QTest::newRow("half goes up to even") << 2.0 << 2.0 << 3.5 << "4" << Empty << Empty << None;
    QTest::newRow("negative half to even")
        << 10.0 << 10.0 << -2.5 << "-2" << Empty << Empty << None;
    // Measured must lie strictly between half and one and a half times nominal. 50 against 100 is
    // refused, while 50.0001 passes with 1000 × 100 / 50.0001 = 1999.996 → 2000.
    QTest::newRow("exactly half the nominal")
        << 100.0 << 50.0 << 2.5e8 << Empty << out << title << Information;
    QTest::newRow("just above half")
        << 100.0 << 50.0001 << 1000.0 << "2000" << Empty << Empty << None;
    QTest::newRow("exactly one and a half")
        << 100.0 << 150.0 << 2.5e8 << Empty << out << title << Information;
    QTest::newRow("just below one and a half")
        << 100.0 << 149.999 << 1500.0 << "1000" << Empty << Empty << None;
    QTest::newRow("empty measured box")
        << 2.0 << 0.0 << 2.5e8 << Empty << out << title << Information;
    // A negative reading falls below half the nominal and is refused like an empty box.
    QTest::newRow("negative reading")
        << 2.0 << -2.0 << 2.5e8 << Empty << out << title << Information;
}

void TestProcedureRules::powerFullScaleFactor() {
    QFETCH(double, nominal);
    QFETCH(double, measured);
    QFETCH(double, existing);
    verifyOutcome(FactorArithmetic::powerFullScaleFactor(nominal, measured, existing));
}

// Pins the PowerRanges entries in order. Nominal is the full-scale current in the caption's unit:
// 0.0001 A is 100 for 100uA, and 20 A is 20 for 30A. Each zero current is 0.3 of full scale.
void TestProcedureRules::powerRanges() {
    const QStringList captions{"100uA", "1mA", "10mA", "100mA", "2A", "30A"};
    const QList<double> zero{0.00003, 0.0003, 0.003, 0.03, 0.3, 3};
    const QList<double> fullScale{0.0001, 0.001, 0.01, 0.1, 2, 20};
    const QList<double> nominal{100, 1, 10, 100, 2, 20};
    // Only the first six entries are read, so the table must hold at least six.
    for (int i = 0; i < 6; ++i) {
        const auto& range = FactorArithmetic::PowerRanges[i];
        QCOMPARE(QLatin1String(range.caption), captions[i]);
        QCOMPARE(range.zeroAmps, zero[i]);
        QCOMPARE(range.fullScaleAmps, fullScale[i]);
        QCOMPARE(range.nominal, nominal[i]);
    }
}

// A "*0" line anywhere means fitted, even after a "*2" line. A "*2" line without "*0" gives the
// not-installed message. Any other reply, including another code, a time-out or nothing, reads as
// no reply.
void TestProcedureRules::kvOption_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");  // empty: fitted
    const QString missing = QStringLiteral("kV Amplifier option not installed");
    const QString silent = QStringLiteral("No reply from calibrator");
    QTest::newRow("fitted") << "*0\r" << Empty;
    QTest::newRow("done after a prompt") << "> ready\r*0\r" << Empty;
    QTest::newRow("both codes: fitted") << "*2\r*0\r" << Empty;
    QTest::newRow("not fitted") << "*2\r" << missing;
    QTest::newRow("not fitted after other text") << "kV?\r*2\r" << missing;
    QTest::newRow("another code") << "*1\r" << silent;
    QTest::newRow("time-out") << "TIMEOUT" << silent;
    QTest::newRow("nothing") << Empty << silent;
}

void TestProcedureRules::kvOption() {
    QFETCH(QString, reply);
    QFETCH(QString, message);
    // One Reply feeds both calls, which must agree: fitted exactly when no message is expected.
    const Reply r = Reply::fromText(reply);
    QCOMPARE(ProcedureReplies::kvOptionFitted(r), message.isEmpty());
    QCOMPARE(ProcedureReplies::kvOptionMessage(r), message);
}

// Only the first line counts, with leading blanks trimmed. "*0" accepts, and "*5" means out of
// range even without a line end. Anything else, including a "*0" after another line, gives the
// not-set message.
void TestProcedureRules::kvFactorWrite_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");
    const QString outOfRange = QStringLiteral("Calibration Value out of range");
    const QString notSet = QStringLiteral("Calibration Value not set");
    QTest::newRow("accepted") << "*0\r" << Empty;
    QTest::newRow("accepted after blanks") << "  *0\r" << Empty;
    QTest::newRow("out of range") << "*5\r" << outOfRange;
    QTest::newRow("out of range without line end") << "*5" << outOfRange;
    QTest::newRow("password needed") << "*7\r" << notSet;
    QTest::newRow("done further on does not count") << "P?\r*0\r" << notSet;
    QTest::newRow("time-out") << "TIMEOUT" << notSet;
    QTest::newRow("nothing") << Empty << notSet;
}

void TestProcedureRules::kvFactorWrite() {
    QFETCH(QString, reply);
    QFETCH(QString, message);
    QCOMPARE(ProcedureReplies::kvFactorWriteMessage(Reply::fromText(reply)), message);
}

// The first line is the full-scale factor and the third the zero factor, trimmed of blanks; the
// second is passed over. With fewer than three factor lines the zero stays unset. A reply with no
// factor lines leaves both unset, and the closing "*0" line is never taken as a factor.
void TestProcedureRules::kvCalPrint_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("fullScale");  // null: box unchanged
    QTest::addColumn<QString>("zero");
    QTest::newRow("three factors") << "512345678\r20417\r-1500\r*0\r"
                                   << "512345678"
                                   << "-1500";
    QTest::newRow("more lines than used") << "1\r2\r3\r4\r*0\r"
                                          << "1"
                                          << "3";
    QTest::newRow("lines as they stand, blanks trimmed") << " 11 \r2\r 33 \r*0\r"
                                                         << "11"
                                                         << "33";
    QTest::newRow("two factors: zero unchanged") << "1\r2\r*0\r"
                                                 << "1" << QString();
    QTest::newRow("one factor") << "1\r*0\r"
                                << "1" << QString();
    QTest::newRow("refused: no factor") << "*7\r" << QString() << QString();
    QTest::newRow("time-out is no factor") << "TIMEOUT" << QString() << QString();
    QTest::newRow("nothing") << Empty << QString() << QString();
}

void TestProcedureRules::kvCalPrint() {
    QFETCH(QString, reply);
    QFETCH(QString, fullScale);
    QFETCH(QString, zero);
    const auto factors = ProcedureReplies::kvFactorsFromCalPrint(Reply::fromText(reply));
    QCOMPARE(factors.fullScale.value_or(QString()), fullScale);
    // has_value is checked apart from the text, so an unset factor and a parsed one are told apart
    // even where value_or would give the same string.
    QCOMPARE(factors.fullScale.has_value(), !fullScale.isNull());
    QCOMPARE(factors.zero.value_or(QString()), zero);
    QCOMPARE(factors.zero.has_value(), !zero.isNull());
}

// The lines before the acknowledgement fill the four boxes in order. Fewer lines leave the rest
// unset, and a fifth line is ignored.
void TestProcedureRules::powerCalPrint_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("factors");  // null entries: box unchanged
    QTest::newRow("four factors") << "1\r2\r3\r4\r*0\r" << QStringList{"1", "2", "3", "4"};
    QTest::newRow("four lines fill three boxes")
        << "1\r2\r3\r*0\r" << QStringList{"1", "2", "3", QString()};
    QTest::newRow("more lines: four boxes")
        << "1\r2\r3\r4\r5\r*0\r" << QStringList{"1", "2", "3", "4"};
    QTest::newRow("acknowledgement only")
        << "*0\r" << QStringList{QString(), QString(), QString(), QString()};
    QTest::newRow("time-out") << "TIMEOUT"
                              << QStringList{QString(), QString(), QString(), QString()};
}

void TestProcedureRules::powerCalPrint() {
    QFETCH(QString, reply);
    QFETCH(QStringList, factors);
    const auto read = ProcedureReplies::powerFactorsFromCalPrint(Reply::fromText(reply));
    // Both read and each row's list are taken to hold four entries; every row supplies four.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(read[i].has_value(), !factors[i].isNull());
        if (read[i]) QCOMPARE(*read[i], factors[i]);
    }
}

// Unlike the kV write, a "*0" line anywhere accepts, and "*5" must stand as a whole line ending in
// a carriage return. "*5" wins over a later "*0". Anything else, including "*50", gives Error.
void TestProcedureRules::powerFactorWrite_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("askAgain");  // "*7" and a carriage return
    QTest::addColumn<QString>("message");
    const QString outOfRange = QStringLiteral("Cal Factor Out Of Range");
    const QString error = QStringLiteral("Error");
    QTest::newRow("accepted") << "*0\r" << false << Empty;
    QTest::newRow("done anywhere") << "P1\r*0\r" << false << Empty;
    QTest::newRow("out of range") << "*5\r" << false << outOfRange;
    QTest::newRow("out of range before done") << "*5\r*0\r" << false << outOfRange;
    QTest::newRow("five without a line end is no code") << "*5" << false << error;
    QTest::newRow("five followed by a digit is no code") << "*50\r" << false << error;
    // Only a complete "*7" line makes hasCodeLine report CalPasswordNeeded, and the message is
    // still Error.
    QTest::newRow("adjustment closed") << "*7\r" << true << error;
    QTest::newRow("seven without a line end") << "*7" << false << error;
    QTest::newRow("time-out") << "TIMEOUT" << false << error;
    QTest::newRow("nothing") << Empty << false << error;
}

void TestProcedureRules::powerFactorWrite() {
    QFETCH(QString, reply);
    QFETCH(bool, askAgain);
    QFETCH(QString, message);
    const Reply r = Reply::fromText(reply);
    // hasCodeLine wants the code as a whole line, so "*7" with no carriage return gives false.
    QCOMPARE(ProcedureReplies::hasCodeLine(r, Ack::CalPasswordNeeded), askAgain);
    QCOMPARE(ProcedureReplies::powerFactorWriteMessage(r), message);
}

// Runs the cases without a GUI application object; the moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestProcedureRules)
#include "tst_procedure_rules.moc"
