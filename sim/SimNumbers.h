#pragma once

#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <optional>

// How the simulated instrument reads numbers in its commands.
namespace SimNumbers {

// The instrument's parser reads plain decimals only: a sign, digits and a point. A number in
// exponent form is refused, as the real parser would misread it.
inline std::optional<double> plainDecimal(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Factors, raw settings and latches take whole numbers: a fraction cannot be put on the
// hardware.
inline std::optional<qint64> wholeNumber(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[+-]?\\d{1,18}$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

}  // namespace SimNumbers
