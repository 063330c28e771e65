/*
 * Checks the simulated instrument's quick-setup codes and its two table writes: the clock and
 * password codes, clearing calibration factors, uncertainty figures and thermocouple rows. A data
 * table sends one command per row to a fresh instrument in a given mode and compares the reply.
 * The other two tests check that accepted writes land in the instrument's clock, service record,
 * tables and factors, and that the erase code works only in setup mode and never replies.
 */
#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimService.h"
#include "sim/SimTables.h"

#include <QtTest>

using Mode = SimInstrument::Mode;
// Lets Mode be used as a QTest data column.
Q_DECLARE_METATYPE(SimInstrument::Mode)

// The quick-setup codes and the two table writes of the simulated instrument: it takes exactly
// the forms the program sends and refuses every other.
class TestSimTables : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void acceptedWritesAreKept();
    void eraseNeedsSetupModeAndAnswersNothing();
};

void TestSimTables::commands_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    const QString done = QStringLiteral("*0\r\n");
    const QString refused = QStringLiteral("*9\r\n");
    const QString password = QStringLiteral("*6\r\n");
    // A clock code is A followed by ten digits, in pairs; a refused form answers *9.
    QTest::newRow("clock") << Mode::Setup << "A0712261530" << done;
    QTest::newRow("clock, nine digits") << Mode::Setup << "A071226153" << refused;
    // Well-formed but impossible: the day doesn't exist, so the answer is *5 rather than the *9
    // for a malformed code.
    QTest::newRow("clock, 31 February") << Mode::Setup << "A3102261530" << "*5\r\n";
    QTest::newRow("clock outside setup mode") << Mode::Normal << "A0712261530" << password;
    // A word starting with A that isn't a clock code is unknown, *1, even outside setup mode.
    QTest::newRow("another word starting with A") << Mode::Normal << "ABC" << "*1\r\n";
    // K sets the password: one to nine digits, nothing else.
    QTest::newRow("password") << Mode::Setup << "K123456789" << done;
    QTest::newRow("password of ten digits") << Mode::Setup << "K1234567890" << refused;
    QTest::newRow("password with a point") << Mode::Setup << "K12.5" << refused;
    QTest::newRow("empty password") << Mode::Setup << "K" << refused;
    QTest::newRow("clear factors") << Mode::Setup << "CC" << done;
    QTest::newRow("clear factors outside setup mode") << Mode::Normal << "CC" << password;
    // Wu takes range, figure index and plain decimal value; ranges end at 70 and indexes at 13,
    // and Calibration mode also accepts it.
    QTest::newRow("uncertainty") << Mode::Setup << "Wu70,13,12.5" << done;
    QTest::newRow("uncertainty in calibration mode") << Mode::Calibration << "Wu1,0,1" << done;
    QTest::newRow("uncertainty outside setup mode") << Mode::Normal << "Wu1,0,1" << password;
    QTest::newRow("uncertainty of range 71") << Mode::Setup << "Wu71,0,1" << refused;
    QTest::newRow("uncertainty figure 14") << Mode::Setup << "Wu1,14,1" << refused;
    QTest::newRow("uncertainty in exponent form") << Mode::Setup << "Wu1,0,1e-5" << refused;
    QTest::newRow("uncertainty negative") << Mode::Setup << "Wu1,0,-1" << refused;
    QTest::newRow("uncertainty, a field missing") << Mode::Setup << "Wu1,0" << refused;
    // Wt takes an upper-case type letter, a starting row and one to eight values; for type T, row
    // 60 with eight values fits and row 61 doesn't, and 100.5 is out of reach.
    QTest::newRow("thermocouple") << Mode::Setup << "WtK,0,-6.458,-6.441" << done;
    QTest::newRow("thermocouple, eight values")
        << Mode::Setup << "WtT,60,1,2,3,4,5,6,7,8" << done;
    QTest::newRow("thermocouple, nine values")
        << Mode::Setup << "WtT,0,1,2,3,4,5,6,7,8,9" << refused;
    QTest::newRow("thermocouple past the table") << Mode::Setup << "WtT,61,1,2,3,4,5,6,7,8"
                                                 << refused;
    QTest::newRow("thermocouple of an unknown type") << Mode::Setup << "WtX,0,1" << refused;
    QTest::newRow("thermocouple without values") << Mode::Setup << "WtK,0" << refused;
    QTest::newRow("thermocouple, lower-case type") << Mode::Setup << "Wtk,0,1" << refused;
    QTest::newRow("thermocouple value out of reach") << Mode::Setup << "WtK,0,100.5" << refused;
    QTest::newRow("thermocouple outside setup mode") << Mode::Normal << "WtK,0,1" << password;
}

void TestSimTables::commands() {
    QFETCH(Mode, mode);
    QFETCH(QString, command);
    QFETCH(QString, reply);
    VirtualClock clock;
    // A fresh instrument for each row, with the mode set directly.
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.setMode(mode);
    QCOMPARE(instrument.handle(command), reply);
}

void TestSimTables::acceptedWritesAreKept() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.setMode(Mode::Setup);
    // The digit pairs are read as day, month, year, hour and minute, as the comparison with now
    // below shows.
    instrument.handle(QStringLiteral("A0102030405"));
    instrument.handle(QStringLiteral("K42"));
    instrument.handle(QStringLiteral("Wu2,3,4.5"));
    // Three values from row 180 fill rows 180 to 182, so row 182 holds 13.82 and row 179 stays
    // unset.
    instrument.handle(QStringLiteral("WtB,180,13.6,13.7,13.82"));
    // The negative figure is refused and not counted, leaving one uncertainty write.
    instrument.handle(QStringLiteral("Wu2,3,-4"));
    QCOMPARE(instrument.now(), QDateTime(QDate(2003, 2, 1), QTime(4, 5)));
    QCOMPARE(instrument.service()->userPassword(), QStringLiteral("42"));
    SimTables& tables = *instrument.tables();
    QCOMPARE(tables.uncertainty(2, 3), 4.5);
    QCOMPARE(tables.thermocouple(QLatin1Char('B'), 182), 13.82);
    QVERIFY(!tables.thermocouple(QLatin1Char('B'), 179));
    QCOMPARE(tables.uncertaintyWrites(), 1);
    QCOMPARE(tables.thermocoupleWrites(), 1);
    // Factors start nonzero, so the zeros after CC come from the clear.
    QVERIFY(instrument.calFactors()->active(1).value(0) != 0);
    instrument.handle(QStringLiteral("CC"));
    for (int range = 1; range <= SimCalFactors::Ranges; ++range) {
        for (qint32 factor : instrument.calFactors()->active(range)) QCOMPARE(factor, 0);
    }
}

void TestSimTables::eraseNeedsSetupModeAndAnswersNothing() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.setMode(Mode::Setup);
    instrument.handle(QStringLiteral("K42"));
    instrument.handle(QStringLiteral("Wu1,0,3"));
    instrument.setMode(Mode::Normal);
    // Outside setup mode the erase code does nothing: no reply and no wipe.
    QCOMPARE(instrument.handle(QStringLiteral("LJshsjc")), QString());
    QCOMPARE(instrument.service()->wipes(), 0);
    instrument.setMode(Mode::Setup);
    // In setup mode it wipes the password and the uncertainty table, and the reply is still empty.
    QCOMPARE(instrument.handle(QStringLiteral("LJshsjc")), QString());
    QCOMPARE(instrument.service()->wipes(), 1);
    QCOMPARE(instrument.service()->userPassword(), QString());
    QCOMPARE(instrument.tables()->uncertainty(1, 0), 0.0);
}

QTEST_GUILESS_MAIN(TestSimTables)
#include "tst_simtables.moc"
