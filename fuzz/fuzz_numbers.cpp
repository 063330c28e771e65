// The number rules: reading the number a text starts with, writing a number into a command,
// and rounding to the whole numbers the instrument takes.
#include <cmath>
#include <cstring>
#include <limits>

#include "FuzzCheck.h"
#include "link/Numbers.h"

namespace {
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

template <typename T>
void checkRounding(double value, std::optional<T> rounded, bool down) {
    if (!rounded) {
        // Refused only when no whole number of that size is near enough.
        const double nearest = down ? std::floor(value) : std::nearbyint(value);
        FUZZ_CHECK(!std::isfinite(value) || nearest < double(std::numeric_limits<T>::min()) ||
                       nearest > double(std::numeric_limits<T>::max()),
                   QString::number(value, 'g', 17));
        return;
    }
    const double whole = double(*rounded);
    if (down) {
        FUZZ_CHECK(whole <= value && value < whole + 1.0, QString::number(value, 'g', 17));
    } else {
        const double distance = std::fabs(whole - value);
        FUZZ_CHECK(distance <= 0.5, QString::number(value, 'g', 17));
        // Halves go to the even neighbour.
        if (distance == 0.5)
            FUZZ_CHECK(std::fmod(whole, 2.0) == 0.0, QString::number(value, 'g', 17));
    }
}

void checkValue(double value) {
    checkRounding(value, Numbers::roundToInt16(value), false);
    checkRounding(value, Numbers::roundToInt32(value), false);
    checkRounding(value, Numbers::roundDownToInt32(value), true);
    if (!std::isfinite(value)) return;

    // What the program writes into a command, it reads back as the same written form. Below the
    // normal range a double has fewer than 15 digits to give.
    const QString written = Numbers::general(value);
    FUZZ_CHECK(!written.startsWith(QLatin1Char(' ')) && !written.contains(QLatin1Char(',')),
               written);
    if (value == 0.0 || std::isnormal(value)) {
        const double reread = Numbers::leadingNumber(written);
        FUZZ_CHECK(Numbers::general(reread) == written, written, Numbers::general(reread));
    }

    // "1.00E-06": two decimals, and within rounding of the value.
    const QString scientific = Numbers::scientific(value);
    const qsizetype point = scientific.indexOf(QLatin1Char('.'));
    FUZZ_CHECK(point >= 1 && scientific.mid(point + 3, 1) == QLatin1String("E"), scientific);
    const double back = Numbers::leadingNumber(scientific);
    if (std::isnormal(value) && std::isfinite(back))
        FUZZ_CHECK(std::fabs(back - value) <= std::fabs(value) * 0.006, scientific,
                   QString::number(value, 'g', 17));
}
}  // namespace

// The bytes as text for leadingNumber; when there are exactly eight, also as a double's bits,
// which reaches values no text gives quickly (halves, the edges of each range, NaN).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = latin1Text(data, size);
    const double value = Numbers::leadingNumber(text);
    FUZZ_CHECK(!std::isnan(value), text);
    // Only what the number is made of counts: anything after it changes nothing, nor do blanks.
    FUZZ_CHECK(same(Numbers::leadingNumber(text + QLatin1Char('x')), value), text);
    FUZZ_CHECK(same(Numbers::leadingNumber(QLatin1Char(' ') + text + QLatin1Char(' ')), value),
               text);
    checkValue(value);

    if (size == sizeof(double)) {
        double bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        checkValue(bits);
    }
    return 0;
}
