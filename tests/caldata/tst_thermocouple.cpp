/*
 * Checks the thermocouple table code against reference EMF values and against a simulated
 * instrument on a serial bench. The pure tests feed type and temperature rows through Qt data
 * functions into emfMillivolts, then check sub-range hand-overs, range limits, the ten-degree
 * point tables and the text of write commands. The bench tests begin an Operation on the session,
 * drive sendTables to completion with Awaiting::finish on the bench clock, and then inspect the
 * WriteResult and what the simulated instrument received and stored. Every bench test expects
 * "CAL:PASSWORD 0" as the last command received, however the write ended.
 */
#include "common/Finish.h"
#include "caldata/ThermocoupleTables.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "sim/SimInstrument.h"
#include "sim/SimTables.h"

#include <QtTest>

#include <cmath>

using Thermocouple::Type;
// Registering Type lets QTest::addColumn and QFETCH carry it in data rows.
Q_DECLARE_METATYPE(Thermocouple::Type)

namespace {
// Rounds to three decimals, the resolution of the reference values, e.g. 4.09565 mV becomes
// 4095.65, rounds to 4096, and gives back 4.096.
double roundedToMicrovolt(double millivolts) { return std::round(millivolts * 1000.0) / 1000.0; }
}  // namespace

// Each private slot runs as a test function, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestThermocouple : public QObject {
    Q_OBJECT
private slots:
    void matchesPublishedTables_data();
    void matchesPublishedTables();
    void subRangesMeetAtTheirHandOver_data();
    void subRangesMeetAtTheirHandOver();
    void nothingOutsideAType_data();
    void nothingOutsideAType();
    void tablesRunInTenDegreeStepsOverEachRange();
    void writeCommandForm();
    void everyTableIsWrittenAndTaken();
    void aStoppedWriteLeavesSetupModeQuietly();
    void aRefusedWriteIsCounted();
    void aMissingPasswordStopsTheWrite();
};

void TestThermocouple::matchesPublishedTables_data() {
    QTest::addColumn<Type>("type");
    QTest::addColumn<double>("celsius");
    QTest::addColumn<double>("millivolts");
    // Values of the published ITS-90 tables (mV, reference junction at 0 °C).
    const struct {
        Type type;
        double celsius;
        double millivolts;
    } rows[] = {
        {Type::K, 100, 4.096},    {Type::K, 500, 20.644},   {Type::K, 1000, 41.276},
        {Type::K, -100, -3.554},  {Type::K, -270, -6.458},  {Type::K, 1372, 54.886},
        {Type::K, 0, 0.0},        {Type::K, 200, 8.138},    {Type::J, 100, 5.269},
        {Type::J, 760, 42.919},   {Type::J, 1200, 69.553},  {Type::J, -210, -8.095},
        {Type::T, 100, 4.279},    {Type::T, 400, 20.872},   {Type::T, -200, -5.603},
        {Type::T, -270, -6.258},  {Type::E, 100, 6.319},    {Type::E, 1000, 76.373},
        {Type::E, -270, -9.835},  {Type::N, 100, 2.774},    {Type::N, 1300, 47.513},
        {Type::N, -270, -4.345},  {Type::S, 1000, 9.587},   {Type::S, 100, 0.646},
        {Type::S, -50, -0.236},   {Type::R, 1000, 10.506},  {Type::R, 100, 0.647},
        {Type::R, -50, -0.226},   {Type::B, 1000, 4.834},   {Type::B, 1820, 13.820},
        {Type::B, 100, 0.033},
    };
    for (const auto& row : rows) {
        // letter gives a QChar, so toLatin1 turns it into a char for %c, which yields row names
        // like "K 100 C".
        QTest::addRow("%c %g C", Thermocouple::letter(row.type).toLatin1(), row.celsius)
            << row.type << row.celsius << row.millivolts;
    }
}

void TestThermocouple::matchesPublishedTables() {
    QFETCH(Type, type);
    QFETCH(double, celsius);
    QFETCH(double, millivolts);
    const auto emf = Thermocouple::emfMillivolts(type, celsius);
    QVERIFY(emf);
    // Adding 0.0 turns a rounded -0.0 into +0.0, so a tiny negative EMF near 0 °C still compares
    // with the 0.0 row.
    QCOMPARE(roundedToMicrovolt(*emf) + 0.0, millivolts);
}

void TestThermocouple::subRangesMeetAtTheirHandOver_data() {
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("upper");
    QTest::addColumn<double>("celsius");
    for (Type type : Thermocouple::allTypes()) {
        const QList<double> bounds = Thermocouple::subRangeBoundsC(type);
        QVERIFY(!bounds.isEmpty());
        for (int i = 0; i < bounds.size(); ++i) {
            QTest::addRow("%c at %g C", Thermocouple::letter(type).toLatin1(), bounds.at(i))
                << type << i + 1 << bounds.at(i);
        }
    }
}

void TestThermocouple::subRangesMeetAtTheirHandOver() {
    QFETCH(Type, type);
    QFETCH(int, upper);
    QFETCH(double, celsius);
    // A wrong coefficient shows as a step where one polynomial hands over to the next.
    const double below = Thermocouple::emfOnSubRange(type, upper - 1, celsius);
    const double above = Thermocouple::emfOnSubRange(type, upper, celsius);
    // 0.0005 mV is half a microvolt, below the step of the rounded reference values.
    QVERIFY2(std::abs(below - above) < 0.0005,
             qPrintable(QStringLiteral("%1 mV below, %2 mV above").arg(below, 0, 'f', 6)
                            .arg(above, 0, 'f', 6)));
    // And the slope carries on: one degree either side lies between its neighbours.
    const double before = *Thermocouple::emfMillivolts(type, celsius - 1);
    const double after = *Thermocouple::emfMillivolts(type, celsius + 1);
    const double at = *Thermocouple::emfMillivolts(type, celsius);
    QVERIFY(before < at && at < after);
    // The two one-degree steps may differ by less than 0.001 mV, so a kink in slope at the
    // hand-over fails even when the values meet.
    QVERIFY(std::abs((after - at) - (at - before)) < 0.001);
}

void TestThermocouple::nothingOutsideAType_data() {
    QTest::addColumn<Type>("type");
    QTest::addColumn<double>("celsius");
    // Each row lies just past a limit of its type. The NaN row checks that a value failing every
    // comparison is also refused.
    QTest::newRow("K below -270") << Type::K << -270.5;
    QTest::newRow("K above 1372") << Type::K << 1372.5;
    QTest::newRow("B below 0") << Type::B << -1.0;
    QTest::newRow("S above 1768.1") << Type::S << 1768.2;
    QTest::newRow("T above 400") << Type::T << 400.1;
    QTest::newRow("not a number") << Type::J << std::nan("");
}

void TestThermocouple::nothingOutsideAType() {
    QFETCH(Type, type);
    QFETCH(double, celsius);
    // An empty result means the temperature lies outside the type's range.
    QVERIFY(!Thermocouple::emfMillivolts(type, celsius));
}

void TestThermocouple::tablesRunInTenDegreeStepsOverEachRange() {
    for (Type type : Thermocouple::allTypes()) {
        const QList<Thermocouple::Point> points = Thermocouple::table(type);
        QVERIFY(!points.isEmpty());
        // The first point may lie at most one table step above the lowest temperature, and the
        // last point at most one step below the highest.
        QVERIFY(points.first().celsius >= Thermocouple::lowestC(type));
        QVERIFY(points.first().celsius - Thermocouple::TableStepC < Thermocouple::lowestC(type));
        QVERIFY(points.last().celsius <= Thermocouple::highestC(type));
        QVERIFY(points.last().celsius + Thermocouple::TableStepC > Thermocouple::highestC(type));
        for (qsizetype i = 1; i < points.size(); ++i) {
            // Consecutive points must be exactly 10 °C apart. For K, starting at -270 °C, point 37
            // is then 100 °C.
            QCOMPARE(points.at(i).celsius - points.at(i - 1).celsius, 10.0);
            // EMF must rise strictly from point to point. Type B alone is exempt, and only for
            // points at or below 20 °C.
            QVERIFY(points.at(i).millivolts > points.at(i - 1).millivolts ||
                    (type == Type::B && points.at(i).celsius <= 20));
        }
    }
}

void TestThermocouple::writeCommandForm() {
    // The expected text is "Wt", the letter, the point index, then the values. Note -0.00001 is
    // written as plain "0" with no minus sign.
    QCOMPARE(Thermocouple::writeCommand(Type::K, 37, {4.096, 4.5086, -0.00001}),
             QStringLiteral("WtK,37,4.096,4.5086,0"));
    QCOMPARE(Thermocouple::writeCommand(Type::B, 0, {0.0}), QStringLiteral("WtB,0,0"));
    // -6.45799 rounds to three decimals, giving -6.458.
    QCOMPARE(Thermocouple::millivoltText(-6.45799), QStringLiteral("-6.458"));
}

void TestThermocouple::everyTableIsWrittenAndTaken() {
    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    // Points the current driver at the bench's DVM1Comm port, so sendTables reaches the simulated
    // instrument.
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    QObject owner;
    // The operation is tied to owner. requestStop in the stop test names the same object.
    Operation op = bench.ctx.session.begin(&owner);
    const Thermocouple::WriteResult result =
        Awaiting::finish(bench.clock, Thermocouple::sendTables(op));
    QVERIFY(result.complete());
    const SimTables& tables = *sim.instrument().tables();
    // Each command counted in the result must have reached the simulator as a table write.
    QCOMPARE(tables.thermocoupleWrites(), result.commands);
    for (Type type : Thermocouple::allTypes()) {
        const QChar letter = Thermocouple::letter(type);
        const QList<Thermocouple::Point> points = Thermocouple::table(type);
        QCOMPARE(points.size(), SimTables::thermocouplePoints(letter));
        // The matching point count and a stored last index together show that each table was
        // written to its end.
        QVERIFY(tables.thermocouple(letter, int(points.size()) - 1));
    }
    // Type K from -270 °C: 100 °C is point 37.
    QCOMPARE(roundedToMicrovolt(*tables.thermocouple(QLatin1Char('K'), 37)), 4.096);
    // Type S starts at -50 °C, so point 105 is -50 + 105 × 10 = 1000 °C, whose reference value is
    // 9.587 mV.
    QCOMPARE(roundedToMicrovolt(*tables.thermocouple(QLatin1Char('S'), 105)), 9.587);
    const QStringList sent = sim.instrument().received();
    // The password is sent once for the whole run, not once per table.
    QCOMPARE(sent.filter(QStringLiteral("SYSTEM:PASSWORD")).size(), 1);
    QCOMPARE(sent.last(), QStringLiteral("CAL:PASSWORD 0"));
    QCOMPARE(sim.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestThermocouple::aStoppedWriteLeavesSetupModeQuietly() {
    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    QObject owner;
    // The window is closed while the third command is answered.
    int writes = 0;
    // exchanged fires for each answered command. The third Wt command asks the session to stop
    // from inside its own answer.
    connect(&sim.instrument(), &SimInstrument::exchanged, &owner,
            [&bench, &owner, &writes](const QString& command) {
                if (command.startsWith(QLatin1String("Wt")) && ++writes == 3)
                    bench.ctx.session.requestStop(&owner);
            });
    Operation op = bench.ctx.session.begin(&owner);
    const Thermocouple::WriteResult result =
        Awaiting::finish(bench.clock, Thermocouple::sendTables(op));
    QVERIFY(result.interrupted);
    QVERIFY(!result.complete());
    // Exactly three commands went out, so sendTables stopped after the answer during which the
    // stop was requested.
    QCOMPARE(result.commands, 3);
    QCOMPARE(result.refused, 0);
    QStringList sent = sim.instrument().received();
    // Empty entries are dropped so that last() looks at a real command.
    sent.removeAll(QString());
    QCOMPARE(sent.filter(QStringLiteral("Wt")).size(), 3);
    QCOMPARE(sent.last(), QStringLiteral("CAL:PASSWORD 0"));
    QCOMPARE(sim.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestThermocouple::aRefusedWriteIsCounted() {
    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    int count = 0;
    sim.instrument().addCommand(
        QStringLiteral("WtJ"),
        [&count](const QString&) { return SimInstrument::ack(++count == 2 ? 9 : 0); },
        SimInstrument::Match::Prefix);
    QObject owner;
    Operation op = bench.ctx.session.begin(&owner);
    const Thermocouple::WriteResult result =
        Awaiting::finish(bench.clock, Thermocouple::sendTables(op));
    QCOMPARE(result.refused, 1);
    QVERIFY(!result.complete());
    // The other types are still written, and the mode is left.
    QVERIFY(sim.instrument().tables()->thermocouple(QLatin1Char('T'), 0));
    QCOMPARE(sim.instrument().received().last(), QStringLiteral("CAL:PASSWORD 0"));
}

void TestThermocouple::aMissingPasswordStopsTheWrite() {
    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    // Answering every Wt command with code 6 makes sendTables stop after the first one, yet it
    // must still send "CAL:PASSWORD 0".
    sim.instrument().addCommand(QStringLiteral("Wt"),
                                [](const QString&) { return SimInstrument::ack(6); },
                                SimInstrument::Match::Prefix);
    QObject owner;
    Operation op = bench.ctx.session.begin(&owner);
    const Thermocouple::WriteResult result =
        Awaiting::finish(bench.clock, Thermocouple::sendTables(op));
    QCOMPARE(result.commands, 1);
    QVERIFY(!result.complete());
    QCOMPARE(sim.instrument().received().last(), QStringLiteral("CAL:PASSWORD 0"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestThermocouple)
#include "tst_thermocouple.moc"
