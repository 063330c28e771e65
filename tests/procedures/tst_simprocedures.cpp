/*
 * Exercises the simulated calibrator's output and adjustment commands through
 * SimInstrument::handle and inspects the results through SimProcedures and SimCalFactors. A
 * sequence selects a function and range (B then C for the power functions, r for the kV ranges)
 * and sets output values. It then opens an adjustment with a1, in which P, Z and N write factors;
 * a2 stores them and a0 discards whatever was not stored. The tests pin down which earlier state
 * each command needs, the numeric limits, how a current picks a power range and so a factor table,
 * and that a reboot undoes an open adjustment.
 */
#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"

#include <QtTest>

// The simulated calibrator's output and adjustment commands, as the adjustment windows use them.
class TestSimProcedures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void replies_data();
    void replies();
    void currentChoosesTheRange_data();
    void currentChoosesTheRange();
    void calPrintListsThePresentRange();
    void outputState();
    void storeKeepsAndAbortRestores();
    void refusedAdjustment();
    void factorLimits_data();
    void factorLimits();
    void rebootUndoesTheAdjustment();
    void referenceMeterHasNoProcedures();
    void kvOptionFromText();

private:
    QString send(const QString& line) { return m_instrument->handle(line); }
    SimProcedures& procedures() { return *m_instrument->procedures(); }

    VirtualClock m_clock;
    std::unique_ptr<SimInstrument> m_instrument;
};

namespace {
QString ack(int code) { return SimInstrument::ack(code); }
}  // namespace

void TestSimProcedures::init() {
    // Each test gets a fresh instrument, so the kV option, the output and the factor tables start
    // at their defaults.
    m_instrument = std::make_unique<SimInstrument>(SimFamily::Cal2600, m_clock);
}

void TestSimProcedures::replies_data() {
    QTest::addColumn<bool>("kvOption");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");
    const QStringList none;
    const QStringList kvDc{"r6"};
    // Commands a row sends first; each must be acknowledged with code 0 before the line under test
    // is checked.
    const QStringList powerAc{"B1", "C0.00003"};
    QTest::newRow("option fitted") << true << none << "D0" << ack(0);
    // D0 and the kV ranges need the kV option; without it they give code 2.
    QTest::newRow("option missing") << false << none << "D0" << ack(2);
    QTest::newRow("kV DC range without the option") << false << none << "r6" << ack(2);
    QTest::newRow("kV AC range without the option") << false << none << "r26" << ack(2);
    QTest::newRow("a range it does not drive") << true << none << "r7" << ack(9);
    // O is checked against the full scale of the range in force, inclusive: 10000 on r6 and 6000
    // on r26.
    QTest::newRow("kV DC full scale") << true << kvDc << "O10000" << ack(0);
    QTest::newRow("kV DC beyond full scale") << true << kvDc << "O10001" << ack(5);
    QTest::newRow("kV AC full scale") << true << QStringList{"r26"} << "O6000" << ack(0);
    QTest::newRow("kV AC beyond full scale") << true << QStringList{"r26"} << "O6001" << ack(5);
    QTest::newRow("voltage in exponent form is refused") << true << kvDc << "O1e3" << ack(9);
    QTest::newRow("current in plain decimals") << true << QStringList{"B5"} << "C0.00003" << ack(0);
    QTest::newRow("current in exponent form is refused")
        << true << QStringList{"B5"} << "C3e-05" << ack(9);
    // C needs a power function chosen first with B; otherwise it is malformed, code 9.
    QTest::newRow("current without a power function") << true << none << "C0.1" << ack(9);
    QTest::newRow("current beyond 30 A") << true << QStringList{"B1"} << "C30.5" << ack(5);
    QTest::newRow("voltage channel with its unit") << true << powerAc << "o10V" << ack(0);
    QTest::newRow("frequency") << true << none << "F50" << ack(0);
    QTest::newRow("typed frequency with a point") << true << none << "F123.5" << ack(0);
    // Factor writes outside an adjustment give code 7. Inside one, P must be a whole number in
    // plain form.
    QTest::newRow("factor write without an adjustment") << true << powerAc << "P100" << ack(7);
    QTest::newRow("factor write in an adjustment")
        << true << QStringList{"B1", "C3", "a1"} << "MISCCAL 12" << ack(0);
    QTest::newRow("factor must be whole")
        << true << QStringList{"B1", "C3", "a1"} << "P1.5" << ack(9);
    QTest::newRow("factor in exponent form is refused")
        << true << QStringList{"B1", "C3", "a1"} << "P1.5E5" << ack(9);
    // N is refused on the kV ranges, and every factor write needs a range chosen first, even
    // inside an adjustment.
    QTest::newRow("no phase factors on the kV ranges")
        << true << QStringList{"r6", "a1"} << "N5" << ack(9);
    QTest::newRow("no factors before a range is chosen")
        << true << QStringList{"a1"} << "P5" << ack(9);
    QTest::newRow("CAL:PRINT before a range is chosen") << true << none << "CAL:PRINT" << ack(9);
    // Commands that share a letter with the remote codes stay what they were.
    QTest::newRow("F word") << true << none << "FETCH?" << ack(1);
    QTest::newRow("C word") << true << none << "CAL:UNKNOWN" << ack(1);
    QTest::newRow("P word") << true << none << "PRINT" << ack(1);
    QTest::newRow("O word") << true << none << "OUTPUT" << ack(1);
    QTest::newRow("r word") << true << none << "reset" << ack(1);
}

void TestSimProcedures::replies() {
    QFETCH(bool, kvOption);
    QFETCH(QStringList, before);
    QFETCH(QString, line);
    QFETCH(QString, reply);
    // The option is set before the prefix commands, because D0 and the kV ranges depend on it.
    procedures().setKvOption(kvOption);
    for (const QString& command : before) QCOMPARE(send(command), ack(0));
    QCOMPARE(send(line), reply);
}

void TestSimProcedures::currentChoosesTheRange_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("range");
    // Each power range is pinned by its bounds: 0.0001 still selects range 0, while 0.0003 already
    // selects range 1, and anything from 3 A up selects range 5.
    QTest::newRow("100uA zero point") << "0.00003" << 0;
    QTest::newRow("100uA full scale") << "0.0001" << 0;
    QTest::newRow("1mA zero point") << "0.0003" << 1;
    QTest::newRow("1mA full scale") << "0.001" << 1;
    QTest::newRow("10mA") << "0.01" << 2;
    QTest::newRow("100mA zero point") << "0.03" << 3;
    QTest::newRow("2A zero point") << "0.3" << 4;
    QTest::newRow("2A full scale") << "2" << 4;
    QTest::newRow("30A zero point") << "3" << 5;
    QTest::newRow("30A adjusted at 20 A") << "20" << 5;
}

void TestSimProcedures::currentChoosesTheRange() {
    QFETCH(QString, current);
    QFETCH(int, range);
    QCOMPARE(send("B5"), ack(0));
    QCOMPARE(send("C" + current), ack(0));
    // Choosing the range by current leaves the function set by B5 unchanged.
    QCOMPARE(procedures().powerRange(), range);
    QCOMPARE(procedures().function(), SimProcedures::Function::PowerDc);
}

void TestSimProcedures::calPrintListsThePresentRange() {
    SimCalFactors& factors = *m_instrument->calFactors();
    send("B1");
    send("C0.3");
    // Without a number, CAL:PRINT lists the table of the present power range. In these tests that
    // table is 120 plus the range after B1 and 126 plus the range after B5: 0.3 A is range 4,
    // giving 124 and then 130.
    QCOMPARE(send("CAL:PRINT"), send("CAL:PRINT 124"));
    QCOMPARE(factors.active(124).size(), 4);
    send("B5");
    QCOMPARE(send("CAL:PRINT"), send("CAL:PRINT 130"));
    send("r26");
    // On r26 the reply is instead the three values from kvFactors(true), one per line, followed by
    // the acknowledgement.
    const auto& ac = procedures().kvFactors(true);
    QCOMPARE(send("CAL:PRINT"),
             SimInstrument::replyLines(
                 {QString::number(ac[0]), QString::number(ac[1]), QString::number(ac[2])}) +
                 ack(0));
    // With a range number it is the factors window's command, as before.
    QCOMPARE(send("CAL:PRINT 1").count(QStringLiteral("\r\n")), 5);
}

void TestSimProcedures::outputState() {
    // The output starts in standby. S0 turns it on and S1 back off, while O, F, o and C set the
    // volts, frequency and amps.
    QVERIFY(!procedures().output().on);
    send("r6");
    send("O1000");
    send("S0");
    QVERIFY(procedures().output().on);
    QCOMPARE(procedures().output().volts, 1000.0);
    send("F50");
    QCOMPARE(procedures().output().frequency, 50.0);
    send("S1");
    QVERIFY(!procedures().output().on);
    send("B1");
    send("o10V");
    send("C0.003");
    QCOMPARE(procedures().output().volts, 10.0);
    QCOMPARE(procedures().output().amps, 0.003);
}

void TestSimProcedures::storeKeepsAndAbortRestores() {
    SimCalFactors& factors = *m_instrument->calFactors();
    // Copy of table 121, the B1 table at 0.001 A (range 1), to compare with after the abort.
    const QVector<qint32> before = factors.active(121);
    send("B1");
    send("C0.001");
    QCOMPARE(send("a1"), ack(0));
    QCOMPARE(send("P1234"), ack(0));
    // A second a1 inside an open adjustment is accepted, and the later P overwrites the first, so
    // factor 0 ends at 4321; Z writes factor 1.
    QCOMPARE(send("a1"), ack(0));
    QCOMPARE(send("P4321"), ack(0));
    QCOMPARE(send("Z-77"), ack(0));
    QCOMPARE(factors.active(121).at(0), 4321);
    QCOMPARE(factors.active(121).at(1), -77);
    // Another range in the same adjustment.
    send("r6");
    // Default kV DC zero factor, index 2 of kvFactors(false), kept so the abort can be shown to
    // restore it.
    const qint64 kvZero = procedures().kvFactors(false)[2];
    QCOMPARE(send("Z-250"), ack(0));
    QCOMPARE(procedures().kvFactors(false)[2], -250);

    // a0 discards every unstored write made in the adjustment, on both ranges, and closes the
    // adjustment, so a later Z gives code 7.
    QCOMPARE(send("a0"), ack(0));
    QCOMPARE(factors.active(121), before);
    QCOMPARE(procedures().kvFactors(false)[2], kvZero);
    QVERIFY(!procedures().adjustmentOpen());
    QCOMPARE(send("Z5"), ack(7));

    send("a1");
    QCOMPARE(send("P500000000"), ack(0));
    // a2 stores the written factor, so the following a0 finds nothing to restore and the value
    // stays.
    QCOMPARE(send("a2"), ack(0));
    QCOMPARE(send("a0"), ack(0));
    QCOMPARE(procedures().kvFactors(false)[0], 500000000);
}

void TestSimProcedures::refusedAdjustment() {
    send("B5");
    send("C20");
    // The first a1 is refused with code 7, and so is the N after it, since no adjustment is open;
    // the retried a1 succeeds.
    procedures().refuseAdjustments(1);
    QCOMPARE(send("a1"), ack(7));
    QCOMPARE(send("N12"), ack(7));
    QCOMPARE(send("a1"), ack(0));
    QCOMPARE(send("N12"), ack(0));
    // Table 131 is B5 at 20 A, range 5, and N writes its factor index 2.
    QCOMPARE(m_instrument->calFactors()->active(131).at(2), 12);
}

void TestSimProcedures::factorLimits_data() {
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("reply");
    const QStringList kv{"r6"};
    const QStringList power{"B1", "C2"};
    // Each row selects the range, opens an adjustment and writes one factor. kV full scale P is
    // accepted from 100000000 to 900000000 and kV zero Z from -10000000 to 10000000; power factors
    // must stay within plus or minus 999999. All bounds are inclusive.
    QTest::newRow("kV full scale lowest") << kv << "P100000000" << ack(0);
    QTest::newRow("kV full scale too low") << kv << "P99999999" << ack(5);
    QTest::newRow("kV full scale highest") << kv << "P900000000" << ack(0);
    QTest::newRow("kV full scale too high") << kv << "P900000001" << ack(5);
    QTest::newRow("kV zero lowest") << kv << "Z-10000000" << ack(0);
    QTest::newRow("kV zero too low") << kv << "Z-10000001" << ack(5);
    QTest::newRow("kV zero highest") << kv << "Z10000000" << ack(0);
    QTest::newRow("kV zero too high") << kv << "Z10000001" << ack(5);
    QTest::newRow("power factor highest") << power << "P999999" << ack(0);
    QTest::newRow("power factor too high") << power << "P1000000" << ack(5);
    QTest::newRow("power factor lowest") << power << "MISCCAL -999999" << ack(0);
    QTest::newRow("power factor too low") << power << "N-1000000" << ack(5);
}

void TestSimProcedures::factorLimits() {
    QFETCH(QStringList, range);
    QFETCH(QString, write);
    QFETCH(QString, reply);
    // The replies to the range commands are not checked here, since replies() covers them.
    for (const QString& command : range) send(command);
    send("a1");
    QCOMPARE(send(write), reply);
}

void TestSimProcedures::rebootUndoesTheAdjustment() {
    // Table 126 belongs to B5 at 0.0001 A, range 0.
    const QVector<qint32> before = m_instrument->calFactors()->active(126);
    send("B5");
    send("C0.0001");
    send("S0");
    send("a1");
    send("P99");
    // The reboot turns the output off, closes the adjustment with its unstored P99 dropped, and
    // clears the function.
    send("SYSTEM:REBOOT");
    QVERIFY(!procedures().output().on);
    QVERIFY(!procedures().adjustmentOpen());
    QCOMPARE(m_instrument->calFactors()->active(126), before);
    QCOMPARE(procedures().function(), SimProcedures::Function::None);
}

void TestSimProcedures::referenceMeterHasNoProcedures() {
    SimInstrument meter(SimFamily::Ref4718, m_clock);
    // The reference meter family has no procedures, so D0 and S0 are unknown commands to it.
    QVERIFY(!meter.procedures());
    QCOMPARE(meter.handle("D0"), ack(1));
    QCOMPARE(meter.handle("S0"), ack(1));
}

void TestSimProcedures::kvOptionFromText() {
    // Only the exact words present and absent are understood; any other text gives no value.
    QCOMPARE(simKvOptionFromText("present"), std::optional<bool>(true));
    QCOMPARE(simKvOptionFromText("absent"), std::optional<bool>(false));
    QCOMPARE(simKvOptionFromText("yes"), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSimProcedures)
#include "tst_simprocedures.moc"
