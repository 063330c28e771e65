/*
 * Gives display names to the calibrator's range numbers and frequency point numbers from tables
 * fixed in the code. RangeName looks a number up in a hash; a number missing from it is named
 * "Adapter" when it lies in 135..144 and "Unused" otherwise. rangeIsUsed and rangeLabel are both
 * built on RangeName, so the text "Unused" is what marks an empty range number.
 */
#include "RangeCatalogue.h"

#include <QHash>

#include <limits>

namespace {
// Built once, on the first call, as a function-local static. Numbers left out of the list, such as
// 6..10 or 17..20, fall through to RangeName's defaults.
const QHash<int, QString>& rangeNames() {
    static const QHash<int, QString> names = {
        {0, "Null"},
        {1, "200mv DC"}, {2, "2V DC"}, {3, "20V DC"}, {4, "200V DC"}, {5, "1kV DC"},
        {11, "200uA DC"}, {12, "2mA DC"}, {13, "20mA DC"}, {14, "200mA DC"}, {15, "2A DC"},
        {16, "30A DC"},
        {21, "200mV AC"}, {22, "2V AC"}, {23, "20V AC"}, {24, "200V AC"}, {25, "1kV AC"},
        {31, "200uA AC"}, {32, "2mA AC"}, {33, "20mA AC"}, {34, "200mA AC"}, {35, "2A AC"},
        {36, "30A AC"},
        {41, "0R"}, {42, "0.1R"}, {43, "1R"}, {44, "10R"}, {45, "100R"}, {46, "1kR"},
        {47, "10kR"}, {48, "100kR"}, {49, "1MR"}, {50, "10MR"}, {51, "100MR"}, {52, "1GR"},
        {61, "1nF"}, {62, "10nF"}, {63, "20nF"}, {64, "50nF"}, {65, "100nF"}, {66, "1uF"},
        {67, "10uF"}, {68, "100uF"}, {69, "1mF"}, {70, "10mF"}, {71, "100mF"},
        {76, "1mH"}, {77, "10mH"}, {78, "19mH"}, {79, "29mH"}, {80, "50mH"}, {81, "100mH"},
        {82, "1H"}, {83, "10H"},
        {86, "PRT -100"}, {87, "PRT 0"}, {88, "PRT 30"}, {89, "PRT 60"}, {90, "PRT 100"},
        {91, "PRT 200"}, {92, "PRT 300"}, {93, "PRT 400"},
        {100, "Timebase"}, {101, "Bandwidth"}, {102, "Bandwidth Ref"}, {103, "Fast Rise"},
        {104, "2mV/Div"}, {105, "5mV/Div"}, {106, "10mV/Div (Cal)"}, {107, "20mV/Div"},
        {108, "50mV/Div"}, {109, "100mV/Div (Cal)"}, {110, "200mV/Div"}, {111, "500mV/Div"},
        {112, "1V/Div"}, {113, "2V/Div"}, {114, "5V/Div"}, {115, "10V/Div"}, {116, "20V/Div"},
        {117, "50V/Div"},
        {120, "Power 100uA AC"}, {121, "Power 1mA AC"}, {122, "Power 10mA AC"},
        {123, "Power 100mA AC"}, {124, "Power 2A AC"}, {125, "Power 20A AC"},
        {126, "Power 100uA DC"}, {127, "Power 1mA DC"}, {128, "Power 10mA DC"},
        {129, "Power 100mA DC"}, {130, "Power 2A DC"}, {131, "Power 20A DC"},
    };
    return names;
}
}  // namespace

// The table is searched before the adapter span. So RangeName(2) gives "2V DC", RangeName(140)
// gives "Adapter", and RangeName(6) gives "Unused".
QString RangeName(qint16 number) {
    const auto it = rangeNames().constFind(number);
    if (it != rangeNames().constEnd()) return *it;
    if (number >= 135 && number <= 144) return QStringLiteral("Adapter");
    return QStringLiteral("Unused");
}

// The point numbers start at 1: number 1 is names[0], "10Hz", and 25 is "1MHz". Zero, negative
// numbers and numbers above 25 give an empty string, not "Unused".
QString FrequencyName(qint16 number) {
    static const char* const names[] = {
        "10Hz",  "30Hz",  "56Hz",   "106Hz", "206Hz", "596Hz",  "1kHz",   "2kHz",   "3.5kHz",
        "5kHz",  "7.5kHz", "10kHz", "15kHz", "20kHz", "30kHz",  "40kHz",  "50kHz",  "60kHz",
        "80kHz", "100kHz", "200kHz", "400kHz", "500kHz", "750kHz", "1MHz"};
    if (number < 1 || number > 25) return QString();
    return QString::fromLatin1(names[number - 1]);
}

// The range is checked before the narrowing cast. Without it, 65537 would wrap to 1 and be
// reported as used.
bool rangeIsUsed(int number) {
    if (number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max())
        return false;
    return RangeName(static_cast<qint16>(number)) != QLatin1String("Unused");
}

// The number is padded to at least three digits, so 1 gives "001: 200mv DC" and 120 gives "120:
// Power 100uA AC". The name comes from the number cut down to qint16.
QString rangeLabel(int number) {
    return QStringLiteral("%1: ").arg(number, 3, 10, QLatin1Char('0')) +
           RangeName(static_cast<qint16>(number));
}
