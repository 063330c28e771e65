/*
 * Pure arithmetic for the adjustment procedures: each function first checks its inputs against
 * fixed bounds and returns a refusal Outcome carrying message, title and icon, or else an accepted
 * Outcome holding the new whole-number factor. Refusals and acceptances are built by small
 * helpers, so a caller only tests accepted() and either shows the box or uses factor.
 */
#include "FactorArithmetic.h"

#include "link/Numbers.h"

#include <cmath>

namespace FactorArithmetic {

namespace {
const QString CalculationTitle = QStringLiteral("Calibration Calculation");

// The title and icon default to empty and None, so the nominal-voltage refusals get the
// application's title and no icon.
Outcome refused(const QString& message, const QString& title = QString(),
                MsgIcon icon = MsgIcon::None) {
    Outcome outcome;
    outcome.message = message;
    outcome.title = title;
    outcome.icon = icon;
    return outcome;
}

Outcome measuredOutOfRange() {
    return refused(QStringLiteral("Measured Voltage out of range"), CalculationTitle,
                   MsgIcon::Information);
}

Outcome existingOutOfRange() {
    return refused(QStringLiteral("Existing calibration Factor out of range"), CalculationTitle,
                   MsgIcon::Information);
}

Outcome accepted(double factor) {
    Outcome outcome;
    outcome.factor = factor;
    return outcome;
}
}  // namespace

Outcome kvZeroFactor(double nominal, double measured, double existing, bool ac) {
    if (nominal != 1000.0) return refused(QStringLiteral("Nominal Voltage must be 1000V"));
    // The bounds are checked in order, so only the first failing input is reported. For example, a
    // nominal of 999 is refused even when the measured value is also out of range.
    if (measured < 500.0 || measured > 2000.0) return measuredOutOfRange();
    if (existing < -10000000.0 || existing > 10000000.0) return existingOutOfRange();
    const double divisor = ac ? 38.0 : 50.0;
    // Worked example, DC: 5000 - (1000 - 998) * 1000000 / 50 = 5000 - 40000 = -35000. On AC the
    // divisor is 38, giving 5000 - 52631.58 = -47631.58, and floor takes it down to -47632, not
    // towards zero.
    return accepted(std::floor(existing - (nominal - measured) * 1000000.0 / divisor));
}

Outcome kvFullScaleFactor(double nominal, double measured, double existing) {
    if (nominal < 1500.0 || nominal > 10000.0)
        return refused(QStringLiteral("Nominal Voltage out of range"));
    if (measured < 1500.0 || measured > 11000.0) return measuredOutOfRange();
    if (existing < 100000000.0 || existing > 900000000.0) return existingOutOfRange();
    // Example: 5000 * 500000000 / 5010 = 499001996.008, which floors to 499001996.
    return accepted(std::floor(nominal * existing / measured));
}

Outcome powerFullScaleFactor(double nominal, double measured, double existing) {
    // Written as a negated conjunction so a NaN measured value, or a nominal of zero or below,
    // fails both tests and is refused. Example: nominal 10 accepts only 5 < M < 15.
    if (!(measured > 0.5 * nominal && measured < 1.5 * nominal)) {
        return refused(QStringLiteral("Measured value out of range"),
                       QStringLiteral("Power Calibration"), MsgIcon::Information);
    }
    // std::nearbyint rounds in the default mode: to nearest, halves to even.
    return accepted(std::nearbyint(existing * (nominal / measured)));
}

QString factorText(double wholeFactor) { return Numbers::general(wholeFactor); }

}  // namespace FactorArithmetic
