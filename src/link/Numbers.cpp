#include "Numbers.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace Numbers {

double leadingNumber(const QString& text) {
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char(' ')) compact += c;
    }
    // The longest prefix of the form [sign] digits [. digits] [e [sign] digits].
    qsizetype i = 0;
    const qsizetype n = compact.size();
    auto isDigit = [&](qsizetype k) { return k < n && compact.at(k) >= QLatin1Char('0') &&
                                             compact.at(k) <= QLatin1Char('9'); };
    if (i < n && (compact.at(i) == QLatin1Char('+') || compact.at(i) == QLatin1Char('-'))) ++i;
    qsizetype digits = 0;
    while (isDigit(i)) { ++i; ++digits; }
    if (i < n && compact.at(i) == QLatin1Char('.')) {
        ++i;
        while (isDigit(i)) { ++i; ++digits; }
    }
    if (digits == 0) return 0.0;
    qsizetype end = i;
    bool negativeExponent = false;
    if (i < n && (compact.at(i) == QLatin1Char('e') || compact.at(i) == QLatin1Char('E'))) {
        qsizetype k = i + 1;
        if (k < n && (compact.at(k) == QLatin1Char('+') || compact.at(k) == QLatin1Char('-'))) {
            negativeExponent = compact.at(k) == QLatin1Char('-');
            ++k;
        }
        if (isDigit(k)) {
            while (isDigit(k)) ++k;
            end = k;
        }
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(compact.left(end), &ok);
    if (ok) return value;
    // Only an exponent beyond the range of a double fails here.
    const bool negative = compact.startsWith(QLatin1Char('-'));
    if (negativeExponent) return 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
}

namespace {
QString plainDecimal(double value, int decimalsAfterFirst) {
    const QString scientific = QString::number(std::fabs(value), 'e', decimalsAfterFirst);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    // The value is 0.digits times ten to the power of `point`.
    const qsizetype point = scientific.mid(e + 1).toInt() + 1;
    QString text;
    if (point <= 0) {
        text = QStringLiteral("0.") + QString(-point, QLatin1Char('0')) + digits;
    } else if (point >= digits.size()) {
        text = digits + QString(point - digits.size(), QLatin1Char('0'));
    } else {
        text = digits.left(point) + QLatin1Char('.') + digits.mid(point);
    }
    return value < 0 ? QLatin1Char('-') + text : text;
}
}  // namespace

QString general(double value) {
    if (value == 0.0) return QStringLiteral("0");
    if (!std::isfinite(value)) return QString::number(value, 'g', 15);
    // The instrument's parser reads plain decimals only, so the 15 significant digits are laid
    // out around the decimal point instead of in exponent form (2e-06 goes out as 0.000002).
    QString text = plainDecimal(value, 14);
    // At the very top of the range 15 digits round up past the largest double, and the text
    // would read back as infinity: there the full 17 digits are written.
    if (std::isinf(leadingNumber(text))) text = plainDecimal(value, 16);
    return text;
}

QString scientific(double value) { return QString::number(value, 'E', 2); }

namespace {
template <typename T>
std::optional<T> fitting(double rounded) {
    if (!std::isfinite(rounded)) return std::nullopt;
    if (rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(rounded);
}
}  // namespace

std::optional<qint16> roundToInt16(double value) {
    return fitting<qint16>(std::nearbyint(value));
}

std::optional<qint32> roundToInt32(double value) {
    return fitting<qint32>(std::nearbyint(value));
}

std::optional<qint32> roundDownToInt32(double value) { return fitting<qint32>(std::floor(value)); }

}  // namespace Numbers
