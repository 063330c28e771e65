#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class SimInstrument;

// The service commands of the simulated instrument: its clock set with "SYSTEM:SETDATE " and
// ten digits DDMMYYhhmm (setup mode needed; the year is 20YY), and its display read back with
// "X" (the output's value and state, on the calibrators). The clock itself is the
// instrument's (SimInstrument::now), which runs on with the simulation's Clock and which "T"
// reports.
class SimService {
public:
    void install(SimInstrument& instrument);

    // The date and time ten digits DDMMYYhhmm name; empty when they are not ten digits or name
    // no real date or time.
    static std::optional<QDateTime> fromSetDigits(const QString& digits);
    // What the calibrator's display shows of its output ("X"): the value last set and whether
    // the output is on; two lines.
    QString display() const;

    // The number of clock sets the instrument accepted.
    int clockSets() const { return m_clockSets; }

private:
    QString setDate(const QString& args);

    SimInstrument* m_instrument = nullptr;
    int m_clockSets = 0;
};
