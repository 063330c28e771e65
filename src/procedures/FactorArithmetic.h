#pragma once

#include "platform/Dialogs.h"

#include <QString>

#include <array>
#include <optional>

// The arithmetic of the adjustment procedures: a new calibration factor from a nominal value,
// the value the reference meter measured and the factor the calibrator holds, or the reason it
// cannot be computed. Every bound is inclusive where it says "below ... or above", exclusive
// only for the power function's measured current.
namespace FactorArithmetic {

struct Outcome {
    // The new factor, a whole number; empty when the inputs are refused.
    std::optional<double> factor;
    // The box that says why: text, title (empty: the application's), icon.
    QString message;
    QString title;
    MsgIcon icon = MsgIcon::None;

    bool accepted() const { return factor.has_value(); }
};

// The kV amplifier's zero factor: Z - (V - M) * 1000000 / D, rounded down, with D 38 on the AC
// range and 50 on the DC range. V must be 1000 exactly.
Outcome kvZeroFactor(double nominal, double measured, double existing, bool ac);
// The kV amplifier's full-scale factor: V * F / M, rounded down.
Outcome kvFullScaleFactor(double nominal, double measured, double existing);

// One current range of the power function: what Set Zero and Set Fullscale drive, and the full
// scale that the measured current is compared with, in the unit the technician reads it in
// (microamperes on 100uA, milliamperes on the mA ranges, amperes on 2A and 30A).
struct PowerRange {
    const char* caption;
    double zeroAmps;
    double fullScaleAmps;
    double nominal;
};
inline constexpr std::array<PowerRange, 6> PowerRanges = {{
    {"100uA", 0.00003, 0.0001, 100},
    {"1mA", 0.0003, 0.001, 1},
    {"10mA", 0.003, 0.01, 10},
    {"100mA", 0.03, 0.1, 100},
    {"2A", 0.3, 2, 2},
    {"30A", 3, 20, 20},
}};

// The power function's full-scale factor: F * (N / M), to the nearest whole number, halves to
// the even neighbour. M must lie strictly between half and one and a half times N.
Outcome powerFullScaleFactor(double nominal, double measured, double existing);

// A computed factor as the boxes show it and the commands carry it: plain decimal digits, a
// leading "-" when negative, never an exponent.
QString factorText(double wholeFactor);

}  // namespace FactorArithmetic
