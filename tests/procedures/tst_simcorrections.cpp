/*
 * Checks the simulated 2600 calibrator's correction commands by sending text lines to a
 * SimInstrument, comparing the exact reply text, and reading the stored state back through its
 * SimCorrections object. The AC factor commands take a plain decimal or a question mark. The raw
 * settings take whole numbers within per-keyword limits from the Settings table, and the latch
 * commands take an index and a byte joined by a comma. As the tables show, ack code 0 accepts, 5
 * marks an out-of-range value, 9 a malformed argument and 1 an unknown command.
 */
#include <QtTest>

#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "sim/SimCorrections.h"
#include "sim/SimInstrument.h"

// The simulated calibrator's AC correction factors and raw hardware settings.
class TestSimCorrections : public QObject {
    Q_OBJECT
private slots:
    void init();
    void replies_data();
    void replies();
    void factorReadsBackAsWritten();
    void refusedFactorKeepsTheOld();
    void settingLimits_data();
    void settingLimits();
    void phasePulsesAddUp();
    void latches_data();
    void latches();
    void referenceMeterHasNone();

private:
    QString send(const QString& line) { return m_instrument->handle(line); }
    SimCorrections& corrections() { return *m_instrument->corrections(); }

    VirtualClock m_clock;
    std::unique_ptr<SimInstrument> m_instrument;
};

namespace {
QString ack(int code) { return SimInstrument::ack(code); }
}  // namespace

void TestSimCorrections::init() {
    // QtTest runs init before every test function, so each test starts with the initial factors,
    // settings and latches.
    m_instrument = std::make_unique<SimInstrument>(SimFamily::Cal2600, m_clock);
}

void TestSimCorrections::replies_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");
    QTest::newRow("HF query") << "AC_HF_FACTOR ?"
                              << "1.000213\r\n" + ack(0);
    QTest::newRow("LF query") << "AC_LF_FACTOR ?"
                              << "0.999871\r\n" + ack(0);
    QTest::newRow("linearity query") << "AC_LIN_FACTOR ?"
                                     << "1.000042\r\n" + ack(0);
    QTest::newRow("HF set") << "AC_HF_FACTOR 1.0001" << ack(0);
    QTest::newRow("lowest factor") << "AC_LF_FACTOR 0.5" << ack(0);
    QTest::newRow("highest factor") << "AC_LIN_FACTOR 1.5" << ack(0);
    // The accepted range is inclusive at both ends, 0.5 to 1.5, and one step past either end gives
    // code 5 rather than 9.
    QTest::newRow("just below the lowest") << "AC_LF_FACTOR 0.4999" << ack(5);
    QTest::newRow("just above the highest") << "AC_LIN_FACTOR 1.5001" << ack(5);
    QTest::newRow("no value") << "AC_HF_FACTOR" << ack(9);
    // Only plain decimals parse: exponent form and words are malformed, code 9, even when the
    // value would be in range.
    QTest::newRow("exponent form") << "AC_HF_FACTOR 1e0" << ack(9);
    QTest::newRow("word") << "AC_HF_FACTOR TIMEOUT" << ack(9);
    // Without a blank the keyword does not match, so the whole text is an unknown command, code 1.
    QTest::newRow("keyword run on") << "AC_HF_FACTOR?" << ack(1);
    QTest::newRow("setting") << "d_lowbits 12" << ack(0);
    QTest::newRow("setting without value") << "d_lowbits" << ack(9);
    QTest::newRow("setting with fraction") << "d_arda 2.5" << ack(9);
    QTest::newRow("main latch") << "d_setlatch 3,128" << ack(0);
    QTest::newRow("scope latch") << "d_scopelatch 7,255" << ack(0);
    // The latch arguments allow no blank after the comma.
    QTest::newRow("latch with blank after comma") << "d_setlatch 3, 128" << ack(9);
    QTest::newRow("latch without data") << "d_setlatch 3" << ack(9);
    QTest::newRow("upper case is another command") << "D_LOWBITS 1" << ack(1);
}

void TestSimCorrections::replies() {
    QFETCH(QString, line);
    QFETCH(QString, reply);
    QCOMPARE(send(line), reply);
}

void TestSimCorrections::factorReadsBackAsWritten() {
    QCOMPARE(send("AC_LF_FACTOR 1.00050"), ack(0));
    QCOMPARE(send("AC_LF_FACTOR ?"), "1.00050\r\n" + ack(0));
    // The read-back keeps the written trailing zero, so the factor is held as the text that was
    // sent; the other factors keep their defaults.
    QCOMPARE(corrections().factor(SimCorrections::Factor::LowFrequency), "1.00050");
    QCOMPARE(corrections().factor(SimCorrections::Factor::HighFrequency), "1.000213");
}

void TestSimCorrections::refusedFactorKeepsTheOld() {
    // A refused write, whether out of range (5) or malformed (9), leaves the earlier factor in
    // place.
    QCOMPARE(send("AC_HF_FACTOR 2"), ack(5));
    QCOMPARE(send("AC_HF_FACTOR abc"), ack(9));
    QCOMPARE(corrections().factor(SimCorrections::Factor::HighFrequency), "1.000213");
}

void TestSimCorrections::settingLimits_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    for (const auto& setting : SimCorrections::Settings) {
        // d_phasestep adds to a running total instead of replacing the value, so the plain limit
        // walk below would not fit it; it has its own test.
        if (QLatin1String(setting.keyword) == QLatin1String("d_phasestep")) continue;
        QTest::newRow(setting.keyword)
            << QString::fromLatin1(setting.keyword) << setting.min << setting.max;
    }
}

void TestSimCorrections::settingLimits() {
    QFETCH(QString, keyword);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    const auto line = [&](qint64 value) { return keyword + ' ' + QString::number(value); };
    // Every setting starts unset, and a refused write below the minimum leaves it unset. Example
    // for limits 0 and 255: -1 is refused, 0 and 255 are stored, 256 is refused and 255 stays,
    // then 1 replaces it.
    QCOMPARE(corrections().setting(keyword), std::nullopt);
    QCOMPARE(send(line(min - 1)), ack(5));
    QCOMPARE(corrections().setting(keyword), std::nullopt);
    QCOMPARE(send(line(min)), ack(0));
    QCOMPARE(corrections().setting(keyword), min);
    QCOMPARE(send(line(max)), ack(0));
    QCOMPARE(corrections().setting(keyword), max);
    QCOMPARE(send(line(max + 1)), ack(5));
    QCOMPARE(corrections().setting(keyword), max);
    QCOMPARE(send(line(min + 1)), ack(0));
    QCOMPARE(corrections().setting(keyword), min + 1);
}

void TestSimCorrections::phasePulsesAddUp() {
    QCOMPARE(send("d_phasestep 5"), ack(0));
    QCOMPARE(send("d_phasestep -2"), ack(0));
    // Each accepted step is added: 5 then -2 gives 3, and the refused 1001 adds nothing.
    QCOMPARE(send("d_phasestep 1001"), ack(5));
    QCOMPARE(corrections().setting("d_phasestep"), 3);
}

void TestSimCorrections::latches_data() {
    QTest::addColumn<bool>("main");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("code");
    QTest::newRow("main first") << true << 0 << 1 << 0;
    QTest::newRow("main last") << true << 15 << 255 << 0;
    QTest::newRow("main past the last") << true << 16 << 1 << 5;
    QTest::newRow("main below the first") << true << -1 << 1 << 5;
    QTest::newRow("scope last") << false << 7 << 0 << 0;
    QTest::newRow("scope past the last") << false << 8 << 1 << 5;
    QTest::newRow("data past a byte") << true << 3 << 256 << 5;
    QTest::newRow("negative data") << false << 3 << -1 << 5;
}

void TestSimCorrections::latches() {
    QFETCH(bool, main);
    QFETCH(int, number);
    QFETCH(int, data);
    QFETCH(int, code);
    const QString keyword = main ? "d_setlatch " : "d_scopelatch ";
    // Builds lines such as d_setlatch 3,128, with no blank after the comma.
    QCOMPARE(send(keyword + QString::number(number) + ',' + QString::number(data)), ack(code));
    const int latches = main ? SimCorrections::MainLatches : SimCorrections::ScopeLatches;
    // After the one command, only the addressed latch may hold data, and only if the command was
    // accepted; every other latch, and every latch after a refusal, must still read zero.
    for (int latch = 0; latch < latches; ++latch) {
        const int held = main ? corrections().mainLatch(latch) : corrections().scopeLatch(latch);
        QCOMPARE(held, code == 0 && latch == number ? data : 0);
    }
}

void TestSimCorrections::referenceMeterHasNone() {
    SimInstrument meter(SimFamily::Ref4718, m_clock);
    // The reference meter family has no corrections object, and the correction keywords are
    // unknown commands to it.
    QCOMPARE(meter.corrections(), nullptr);
    QCOMPARE(meter.handle("AC_HF_FACTOR ?"), ack(1));
    QCOMPARE(meter.handle("d_setlatch 1,1"), ack(1));
}

QTEST_GUILESS_MAIN(TestSimCorrections)
#include "tst_simcorrections.moc"
