#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include <array>
#include <optional>

class SimCalFactors;
class SimInstrument;

// "present" or "absent": the kV amplifier option as the command lines name it.
std::optional<bool> simKvOptionFromText(const QString& text);

// What the calibrator's output is doing: on or in standby, the value and frequency last set.
struct SimOutput {
    bool on = false;
    // Volts of "O" (the kV amplifier) or of "o" (the voltage channel of the power function).
    double volts = 0.0;
    // Amperes of "C", the current channel of the power function.
    double amps = 0.0;
    double frequency = 0.0;
};

// The calibrator's output ranges that the adjustment procedures drive, and the adjustment
// itself: the kV amplifier option (its DC and AC ranges, "r6" and "r26"), the power function's
// six current ranges at DC ("B5") or AC ("B1"), the output on ("S0") and in standby ("S1"), and
// the factor writes of the present range ("P", "Z", "N", "MISCCAL ") inside an adjustment that
// "a1" opens, "a2" keeps and "a0" undoes.
//
// The power ranges' factors are those of catalogue ranges 120 to 131 in SimCalFactors, so the
// factors window shows what an adjustment wrote. The kV amplifier's own factors live here.
class SimProcedures {
public:
    enum class Function { None, KvDc, KvAc, PowerDc, PowerAc };
    static constexpr int PowerRanges = 6;
    // The largest current of each power range, in amperes.
    static constexpr std::array<double, PowerRanges> PowerRangeTops = {1e-4, 1e-3, 1e-2,
                                                                       1e-1, 2.0,  30.0};
    // Catalogue numbers of the power ranges: AC first, then DC.
    static constexpr int FirstPowerAcRange = 120;
    static constexpr int FirstPowerDcRange = 126;
    // The kV amplifier's factors as CAL:PRINT lists them: full scale, linearity, zero.
    static constexpr int KvFactors = 3;
    static constexpr qint64 KvFullScaleMin = 100000000;
    static constexpr qint64 KvFullScaleMax = 900000000;
    static constexpr qint64 KvZeroLimit = 10000000;
    // Highest voltage of each kV range.
    static constexpr double KvDcMaxVolts = 10000.0;
    static constexpr double KvAcMaxVolts = 6000.0;

    explicit SimProcedures(SimCalFactors& factors);
    // Registers D0, S0, S1, r, O, o, F, B1, B5, C, P, Z, N, MISCCAL, a0, a1, a2, and CAL:PRINT
    // without a range number (the present range's factors).
    void install(SimInstrument& instrument);

    // Whether the kV amplifier option is fitted; without it "D0", "r6" and "r26" answer "*2".
    void setKvOption(bool fitted) { m_kvOption = fitted; }
    bool kvOption() const { return m_kvOption; }
    // The next `count` "a1" are refused with "*7" and open nothing, as when the instrument
    // will not let an adjustment start.
    void refuseAdjustments(int count) { m_adjustmentRefusals = qMax(0, count); }

    const SimOutput& output() const { return m_output; }
    Function function() const { return m_function; }
    // The power range in use (0 = 100uA ... 5 = 30A) while a power function is selected.
    int powerRange() const { return m_powerRange; }
    bool adjustmentOpen() const { return m_adjustmentOpen; }
    const std::array<qint64, KvFactors>& kvFactors(bool ac) const { return ac ? m_kvAc : m_kvDc; }
    void setKvFactor(bool ac, int index, qint64 value) { (ac ? m_kvAc : m_kvDc)[index] = value; }

    // A restart: output to standby, an open adjustment undone.
    void reboot();

private:
    // A factor of the present range: where it lives, as (range key, index).
    struct Slot {
        int key;  // a catalogue range of the power function, or KvDcKey / KvAcKey
        int index;
        bool operator<(const Slot& other) const {
            return key != other.key ? key < other.key : index < other.index;
        }
    };
    static constexpr int KvDcKey = -6;
    static constexpr int KvAcKey = -26;

    QString selectRange(const QString& args);
    QString setVolts(const QString& args, bool powerChannel);
    QString setFrequency(const QString& args);
    QString setCurrent(const QString& args);
    // role: 0 full scale, 1 zero, 2 phase at 50 Hz, 3 phase at 400 Hz.
    QString writeFactor(int role, const QString& args);
    QString printPresent() const;
    std::optional<Slot> slotOf(int role) const;
    qint64 valueAt(const Slot& slot) const;
    void setValueAt(const Slot& slot, qint64 value);
    bool inLimits(const Slot& slot, qint64 value) const;
    void undoAdjustment();

    SimCalFactors& m_factors;
    SimInstrument* m_instrument = nullptr;
    bool m_kvOption = true;
    Function m_function = Function::None;
    int m_powerRange = 0;  // with a power function
    SimOutput m_output;
    std::array<qint64, KvFactors> m_kvDc = {512345678, 20417, -1500};
    std::array<qint64, KvFactors> m_kvAc = {498765432, -11023, 2300};
    bool m_adjustmentOpen = false;
    int m_adjustmentRefusals = 0;
    // The value each factor had when the open adjustment first changed it; at most one entry
    // per factor of the ranges above, so it stays small however long the adjustment runs.
    QMap<Slot, qint64> m_before;
};
