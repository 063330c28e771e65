#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class SimInstrument;

// The service commands of the simulated instrument: its clock set with "SYSTEM:SETDATE " and
// ten digits DDMMYYhhmm, or with the remote code "A" and the same ten digits (setup mode needed;
// the year is 20YY), and its display read back with "X" (the output's value and state, on the
// calibrators). The clock itself is the instrument's (SimInstrument::now), which runs on with
// the simulation's Clock and which "T" reports. Also the quick-setup codes: "K" and one to nine
// digits sets the user calibration password, "CC" clears the calibration factors, "LJshsjc"
// erases the stored settings (no reply: the instrument is busy erasing).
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
    // The password the technician set with "K"; empty until then and after an erase.
    QString userPassword() const { return m_userPassword; }
    // The number of erases the instrument carried out.
    int wipes() const { return m_wipes; }

    // Clearing the factors and erasing the settings keep the instrument busy this long.
    static constexpr int ClearFactorsMs = 4000;

private:
    QString setDate(const QString& args);

    SimInstrument* m_instrument = nullptr;
    int m_clockSets = 0;
    int m_wipes = 0;
    QString m_userPassword;
};
