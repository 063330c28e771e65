/*
 * Tests the simulated instrument's date and time handling on a VirtualClock started at a fixed
 * moment, so the clock lines of the T reply are predictable. SYSTEM:SETDATE takes exactly ten
 * digits (day, month, two-digit year, hour and minute) and needs setup or calibration mode first.
 * The service counts the accepted sets. The display query X and every family's clock setting are
 * checked as well.
 */
#include <QtTest>

#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "sim/SimInstrument.h"
#include "sim/SimService.h"

// The simulated instrument's clock as the date and time window sets and reads it.
class TestSimService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void setDate_data();
    void setDate();
    void setNeedsTheSetupMode();
    void clockRunsOnWithTime();
    void displayFollowsTheOutput();
    void everyFamilySetsItsClock_data();
    void everyFamilySetsItsClock();

private:
    QString send(const QString& line) { return m_instrument->handle(line); }
    // The date and time lines of "T".
    QStringList clockLines() {
        const QStringList lines = send(QStringLiteral("T")).split(QStringLiteral("\r\n"));
        // The T reply holds the version text, serial number, model, date, time and acknowledgement
        // on separate lines, so the date and time are the fourth and fifth.
        return lines.mid(3, 2);
    }

    // A fixed start, so setDate_data can write out what an untouched clock shows.
    VirtualClock m_clock{QDateTime(QDate(2026, 12, 7), QTime(15, 30, 12))};
    std::unique_ptr<SimInstrument> m_instrument;
};

namespace {
QString ack(int code) { return SimInstrument::ack(code); }
}  // namespace

void TestSimService::init() {
    m_instrument = std::make_unique<SimInstrument>(SimFamily::Cal2600, m_clock);
}

void TestSimService::setDate_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("clock");  // the date and time lines of "T" afterwards
    // What the clock still shows after a refused set, because virtual time has not moved.
    const QStringList unchanged{"07/12/26", "15:30:12"};
    // In every accepted row the seconds come out as 00, since the command carries only hours and
    // minutes: digits ending 1405 give 14:05:00.
    QTest::newRow("last day of the year")
        << "SYSTEM:SETDATE 3112261405" << ack(0) << QStringList{"31/12/26", "14:05:00"};
    QTest::newRow("first of a month at midnight")
        << "SYSTEM:SETDATE 0103270000" << ack(0) << QStringList{"01/03/27", "00:00:00"};
    QTest::newRow("leap day") << "SYSTEM:SETDATE 2902282359" << ack(0)
                              << QStringList{"29/02/28", "23:59:00"};
    // SYST is accepted as a short form of SYSTEM.
    QTest::newRow("short form of the command")
        << "SYST:SETDATE 0503270907" << ack(0) << QStringList{"05/03/27", "09:07:00"};
    // Dates and times the calendar rejects give code 5, while a wrong digit count, separators or
    // no digits give code 9; in every refused row the clock stays at its start.
    QTest::newRow("no leap day that year") << "SYSTEM:SETDATE 2902270000" << ack(5) << unchanged;
    QTest::newRow("31 April") << "SYSTEM:SETDATE 3104270000" << ack(5) << unchanged;
    QTest::newRow("month 13") << "SYSTEM:SETDATE 0113270000" << ack(5) << unchanged;
    QTest::newRow("hour 24") << "SYSTEM:SETDATE 0103272400" << ack(5) << unchanged;
    QTest::newRow("minute 60") << "SYSTEM:SETDATE 0103272360" << ack(5) << unchanged;
    QTest::newRow("nine digits") << "SYSTEM:SETDATE 010327000" << ack(9) << unchanged;
    QTest::newRow("eleven digits") << "SYSTEM:SETDATE 01032700001" << ack(9) << unchanged;
    QTest::newRow("separators") << "SYSTEM:SETDATE 01/03/27 00:00" << ack(9) << unchanged;
    QTest::newRow("no digits") << "SYSTEM:SETDATE" << ack(9) << unchanged;
}

void TestSimService::setDate() {
    QFETCH(QString, line);
    QFETCH(QString, reply);
    QFETCH(QStringList, clock);
    // Setup mode is opened first; setNeedsTheSetupMode covers what happens without it.
    QCOMPARE(send(QStringLiteral("SYSTEM:PASSWORD 6203518")), ack(0));
    QCOMPARE(send(line), reply);
    QCOMPARE(clockLines(), clock);
    // Only an accepted line counts as a clock set.
    QCOMPARE(m_instrument->service()->clockSets(), reply == ack(0) ? 1 : 0);
}

void TestSimService::setNeedsTheSetupMode() {
    QCOMPARE(send(QStringLiteral("SYSTEM:SETDATE 3112261405")), ack(6));
    QCOMPARE(clockLines(), (QStringList{"07/12/26", "15:30:12"}));
    // The calibration password opens what the setup password opens.
    QCOMPARE(send(QStringLiteral("CALIBRATE:PASSWORD 6942")), ack(0));
    QCOMPARE(send(QStringLiteral("SYSTEM:SETDATE 3112261405")), ack(0));
    // Leaving the mode with CAL:PASSWORD 0 closes the date command again, and the refused set
    // leaves the earlier accepted date in place.
    QCOMPARE(send(QStringLiteral("CAL:PASSWORD 0")), ack(0));
    QCOMPARE(send(QStringLiteral("SYSTEM:SETDATE 0101270000")), ack(6));
    QCOMPARE(clockLines().value(0), QStringLiteral("31/12/26"));
}

void TestSimService::clockRunsOnWithTime() {
    send(QStringLiteral("SYSTEM:PASSWORD 6203518"));
    QCOMPARE(send(QStringLiteral("SYSTEM:SETDATE 3112262359")), ack(0));
    // 61 seconds after 23:59:00 is 00:00:01 of the next day, here also of the next year; the
    // instrument's clock follows the virtual clock.
    m_clock.advance(61 * 1000);
    // Over the year's end, on the simulation's clock.
    QCOMPARE(clockLines(), (QStringList{"01/01/27", "00:00:01"}));
}

void TestSimService::displayFollowsTheOutput() {
    // X gives the output value with sign, six decimals and unit, then STANDBY or OPERATE, then the
    // acknowledgement.
    QCOMPARE(send(QStringLiteral("X")), QStringLiteral("+0.000000 V\r\nSTANDBY\r\n*0\r\n"));
    QCOMPARE(send(QStringLiteral("o1.5")), ack(0));
    QCOMPARE(send(QStringLiteral("S0")), ack(0));
    QCOMPARE(send(QStringLiteral("X")), QStringLiteral("+1.500000 V\r\nOPERATE\r\n*0\r\n"));
    QCOMPARE(send(QStringLiteral("S1")), ack(0));
    QCOMPARE(send(QStringLiteral("X")), QStringLiteral("+1.500000 V\r\nSTANDBY\r\n*0\r\n"));
    // A setting the calibrator refuses leaves the display as it was.
    QCOMPARE(send(QStringLiteral("o1e3")), ack(9));
    QCOMPARE(send(QStringLiteral("X")), QStringLiteral("+1.500000 V\r\nSTANDBY\r\n*0\r\n"));
    // The reference meter family does not know X.
    m_instrument = std::make_unique<SimInstrument>(SimFamily::Ref4718, m_clock);
    QCOMPARE(send(QStringLiteral("X")), ack(1));
}

void TestSimService::everyFamilySetsItsClock_data() {
    QTest::addColumn<SimFamily>("family");
    QTest::newRow("2600") << SimFamily::Cal2600;
    QTest::newRow("2650") << SimFamily::Cal2650;
    QTest::newRow("4718") << SimFamily::Ref4718;
}

void TestSimService::everyFamilySetsItsClock() {
    QFETCH(SimFamily, family);
    // Replaces the instrument from init with one of the family under test, on the same clock.
    m_instrument = std::make_unique<SimInstrument>(family, m_clock);
    send(QStringLiteral("SYSTEM:PASSWORD 6203518"));
    QCOMPARE(send(QStringLiteral("SYSTEM:SETDATE 0503270907")), ack(0));
    QCOMPARE(clockLines(), (QStringList{"05/03/27", "09:07:00"}));
}

QTEST_GUILESS_MAIN(TestSimService)
#include "tst_simservice.moc"
