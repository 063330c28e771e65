#pragma once

#include <QString>

// Display names of the calibrator's range numbers and frequency point numbers. Fixed tables:
// nothing is read from the instrument.
QString RangeName(qint16 number);
QString FrequencyName(qint16 number);

// The row label of a range in the factor grid: "001: 200mv DC".
QString rangeLabel(int number);

// False for the numbers named "Unused": no factor of theirs is ever typed or written.
bool rangeIsUsed(int number);
