#pragma once

#include "drivers/InstrumentSession.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Clock;

// The reference tables of the standard thermocouple types, computed from the ITS-90 reference
// functions (NIST Monograph 175), and their write to the instrument. The instrument interpolates
// between the points it is given, so each type is sent as a table of points every TableStep
// degrees over the type's range.
namespace Thermocouple {

enum class Type { B, E, J, K, N, R, S, T };

inline constexpr int TableStepC = 10;
// Points per write command.
inline constexpr int PointsPerCommand = 8;

QList<Type> allTypes();
QChar letter(Type type);
std::optional<Type> typeFromLetter(QChar letter);

// The temperatures the reference function covers, in °C.
double lowestC(Type type);
double highestC(Type type);
// The temperatures where one polynomial of the reference function hands over to the next.
QList<double> subRangeBoundsC(Type type);

// The thermoelectric voltage in mV of a junction at t °C against one at 0 °C. Nothing outside
// the type's range.
std::optional<double> emfMillivolts(Type type, double celsius);
// The same near a hand-over point, with the polynomial of the sub-range below it (index 0) or
// above it, so the two ends can be compared.
double emfOnSubRange(Type type, int subRange, double celsius);

struct Point {
    double celsius;
    double millivolts;
};
// Every TableStepC degrees from the first multiple of the step within the range to the last.
QList<Point> table(Type type);

// The table value as it goes to the instrument: mV to the published 0.001 mV and one more digit.
QString millivoltText(double millivolts);

// "WtK,8,2.0229,2.4365,...": type letter, index of the first point in the type's table, then up
// to PointsPerCommand values in mV. This command form is this program's own assumption: no
// published description of the instrument names one.
QString writeCommand(Type type, int firstIndex, const QList<double>& millivolts);

struct WriteResult {
    bool modeEntered = false;
    int commands = 0;
    // Commands the instrument did not answer "*0".
    int refused = 0;
    // The operation was stopped before every command went out.
    bool interrupted = false;
    bool complete() const { return modeEntered && refused == 0 && !interrupted; }
};
// Writes every type's table in setup mode, which is entered first and left on every path. A
// command that is not acknowledged counts as refused; the write stops at the first one that
// says the setup password is missing, and where the operation is stopped (its window was
// closed): then interrupted says so. between: after each command.
QCoro::Task<WriteResult> sendTables(Operation& op, std::function<void()> between = {});
// The same run to its end, for callers that are not coroutines yet.
WriteResult writeTables(Operation& op, Clock& clock, const std::function<void()>& between = {});

}  // namespace Thermocouple
