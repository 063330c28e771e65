#pragma once

#include <QString>

#include <optional>

// The number rules every window uses when it reads a number from a text or writes one into a
// command.
namespace Numbers {

// Blanks are ignored; the longest leading part that forms a decimal number (sign, digits,
// decimal point, exponent) is taken; a text without one reads as 0.
double leadingNumber(const QString& text);

// "." as decimal point, no separators, no leading blank, as many significant digits as the value
// needs (up to 15); whole numbers without a point; never an exponent, however large or small
// the value (1e-05 is written 0.00001, 1.5e+20 as 150000000000000000000).
QString general(double value);

// Mantissa with two decimals and an exponent: 1e-6 -> "1.00E-06".
QString scientific(double value);

// To the nearest whole number, halves to the even neighbour; empty when the result does not fit.
std::optional<qint16> roundToInt16(double value);
std::optional<qint32> roundToInt32(double value);
// The whole number not above the value; empty when it does not fit.
std::optional<qint32> roundDownToInt32(double value);

}  // namespace Numbers
