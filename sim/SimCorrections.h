#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class SimInstrument;

// The calibrator's AC output correction factors and its low-level hardware settings: the three
// factors ("AC_HF_FACTOR", "AC_LF_FACTOR", "AC_LIN_FACTOR", asked with "?" and set with a
// decimal), the nine raw settings ("d_lowbits " ... "d_vco2 ") and the latches of the main and
// scope banks ("d_setlatch n,d", "d_scopelatch n,d"). Each command answers "*0" when done,
// "*5" for a value outside what the hardware holds and "*9" for a value it cannot read.
class SimCorrections {
public:
    enum class Factor { HighFrequency, LowFrequency, Linearity };
    static constexpr int Factors = 3;
    // A factor is a quotient near 1; the instrument keeps it within these bounds.
    static constexpr double FactorMin = 0.5;
    static constexpr double FactorMax = 1.5;
    static constexpr int MainLatches = 16;
    static constexpr int ScopeLatches = 8;

    // One raw setting: its command and the whole numbers the hardware behind it holds.
    struct Setting {
        const char* keyword;
        qint64 min;
        qint64 max;
    };
    static constexpr std::array<Setting, 9> Settings = {{
        {"d_lowbits", 0, 255},
        {"d_midbits", 0, 255},
        {"d_highbits", 0, 255},
        {"d_setdds", 0, 4294967295LL},
        {"d_powerda", 0, 65535},
        {"d_arda", 0, 65535},
        // Pulses of the phase stepper: the sign gives the direction.
        {"d_phasestep", -1000, 1000},
        {"d_vco1", 0, 4095},
        {"d_vco2", 0, 4095},
    }};

    void install(SimInstrument& instrument);

    // The factor as the calibrator holds it, in the text it was last written with.
    QString factor(Factor factor) const { return m_factors[int(factor)]; }
    void setFactor(Factor factor, const QString& text) { m_factors[int(factor)] = text; }
    // The last value of a raw setting, by its keyword; empty before the first write. The phase
    // stepper holds the sum of all pulses sent.
    std::optional<qint64> setting(const QString& keyword) const;
    int mainLatch(int number) const { return m_mainLatches.at(number); }
    int scopeLatch(int number) const { return m_scopeLatches.at(number); }

private:
    QString writeFactor(Factor factor, const QString& args);
    QString writeSetting(const Setting& setting, const QString& args);
    QString writeLatch(bool main, const QString& args);

    std::array<QString, Factors> m_factors = {
        QStringLiteral("1.000213"), QStringLiteral("0.999871"), QStringLiteral("1.000042")};
    QMap<QString, qint64> m_settings;
    std::array<int, MainLatches> m_mainLatches{};
    std::array<int, ScopeLatches> m_scopeLatches{};
};
