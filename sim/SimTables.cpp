/*
 * Holds the two tables that setup mode loads and parses their "Wu" and "Wt" write commands.
 * install registers both as prefix commands wrapped by needsSetupMode. Each handler splits its
 * arguments at commas and checks every field before storing anything, so a refused command changes
 * nothing. Each accepted command adds one to that table's write count. Uncertainties form a fixed
 * grid of 70 rows by 14 figures that erase zeroes. Thermocouple points live in a map per type
 * letter, so only points that were written exist, and erase drops them all.
 */
#include "sim/SimTables.h"

#include "sim/SimInstrument.h"
#include "sim/SimNumbers.h"

#include <QStringList>

namespace {
// The instrument's tables start at the first multiple of 10 °C within each type's range.
struct TableSpan {
    char type;
    int fromC;
    int toC;
};
// A type's point count is (toC - fromC) / 10 + 1: K gives 1640 / 10 + 1 = 165 points, B gives 1820
// / 10 + 1 = 183.
constexpr TableSpan Spans[] = {{'B', 0, 1820},    {'E', -270, 1000}, {'J', -210, 1200},
                               {'K', -270, 1370}, {'N', -270, 1300}, {'R', -50, 1760},
                               {'S', -50, 1760},  {'T', -270, 400}};

// Trims the text and accepts only whole numbers from 0 to 1000000, which keeps the int conversion
// in range. Callers still check the result against their own limits.
std::optional<int> wholeArgument(const QString& text) {
    const auto value = SimNumbers::wholeNumber(text.trimmed());
    if (!value || *value < 0 || *value > 1000000) return std::nullopt;
    return int(*value);
}
}  // namespace

// Builds 70 rows, then erase sets every figure to 0 and leaves no thermocouple points.
SimTables::SimTables() : m_uncertainties(Ranges) { erase(); }

void SimTables::erase() {
    for (auto& figures : m_uncertainties) figures.fill(0.0);
    m_thermocouples.clear();
}

// Linear search over Spans, comparing case-sensitively, so 'k' or any letter not in the list gives
// 0.
int SimTables::thermocouplePoints(QChar type) {
    for (const TableSpan& span : Spans) {
        if (QLatin1Char(span.type) == type) return (span.toC - span.fromC) / 10 + 1;
    }
    return 0;
}

std::optional<double> SimTables::thermocouple(QChar type, int point) const {
    const auto table = m_thermocouples.constFind(type);
    // A missing type and a missing point both give nullopt, which stays distinct from a stored 0.
    if (table == m_thermocouples.constEnd() || !table->contains(point)) return std::nullopt;
    return table->value(point);
}

QString SimTables::writeUncertainty(const QString& args) {
    const QStringList parts = args.split(QLatin1Char(','));
    // Exactly three fields; a trailing comma adds a fourth, empty one and is refused.
    if (parts.size() != 3) return SimInstrument::ack(SimInstrument::Refused);
    const auto range = wholeArgument(parts[0]);
    const auto index = wholeArgument(parts[1]);
    const auto value = SimNumbers::plainDecimal(parts[2].trimmed());
    // Range is one-based, 1 to 70. Index needs no lower check because wholeArgument refuses
    // negatives. A value of 0 is taken and 100000 is refused. Wu3,1,12.5 stores 12.5 in row 2,
    // figure 1.
    if (!range || !index || !value || *range < 1 || *range > Ranges || *index >= Figures ||
        *value < 0 || *value >= UncertaintyLimit)
        return SimInstrument::ack(SimInstrument::Refused);
    m_uncertainties[*range - 1][*index] = *value;
    ++m_uncertaintyWrites;
    return SimInstrument::ack(SimInstrument::Done);
}

QString SimTables::writeThermocouple(const QString& args) {
    const QStringList parts = args.split(QLatin1Char(','));
    // Fields are the type letter, the first point and 1 to 8 values, so 3 to 10 parts in all.
    if (parts.size() < 3 || parts.size() > 2 + MaxPointsPerCommand || parts[0].size() != 1)
        return SimInstrument::ack(SimInstrument::Refused);
    const QChar type = parts[0].at(0);
    const int points = thermocouplePoints(type);
    const auto first = wholeArgument(parts[1]);
    const int count = int(parts.size()) - 2;
    // The last point written is first + count - 1 and must lie inside the table. For K (165
    // points), WtK,163,a,b is taken and writes points 163 and 164, while WtK,164,a,b is refused.
    if (points == 0 || !first || *first + count > points)
        return SimInstrument::ack(SimInstrument::Refused);
    // All values are parsed before any is stored, so one bad value refuses the whole command with
    // no point written.
    QList<double> values;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        // Unlike the value in "Wu", these values are passed to plainDecimal untrimmed.
        const auto value = SimNumbers::plainDecimal(parts[i]);
        if (!value || *value < -MillivoltLimit || *value > MillivoltLimit)
            return SimInstrument::ack(SimInstrument::Refused);
        values << *value;
    }
    for (int i = 0; i < count; ++i) m_thermocouples[type][*first + i] = values.at(i);
    // Counts commands, not points.
    ++m_thermocoupleWrites;
    return SimInstrument::ack(SimInstrument::Done);
}

// Both handlers sit behind needsSetupMode, and the prefix match routes any command that starts
// with "Wu" or "Wt" to them.
void SimTables::install(SimInstrument& instrument) {
    instrument.addCommand(
        QStringLiteral("Wu"),
        instrument.needsSetupMode([this](const QString& args) { return writeUncertainty(args); }),
        SimInstrument::Match::Prefix);
    instrument.addCommand(
        QStringLiteral("Wt"),
        instrument.needsSetupMode([this](const QString& args) { return writeThermocouple(args); }),
        SimInstrument::Match::Prefix);
}
