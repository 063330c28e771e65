#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "drivers/Reply.h"

// What the output correction window sends and how it reads the answers, without widgets: the
// three AC correction factors, the nine raw hardware settings and the direct latch write.
namespace OutputCorrection {

// The AC correction factors, in the order Read and Set send them.
enum class Factor { HighFrequency, LowFrequency, Linearity };
inline constexpr std::array<Factor, 3> Factors = {Factor::HighFrequency, Factor::LowFrequency,
                                                  Factor::Linearity};

// "AC_HF_FACTOR", "AC_LF_FACTOR", "AC_LIN_FACTOR".
QString factorKeyword(Factor factor);
// The caption of the factor's box: "AC HF Factor" ...
QString factorCaption(Factor factor);
// "AC_HF_FACTOR ?".
QString factorQuery(Factor factor);
// The keyword, a blank and the box's text without its surrounding blanks.
QString factorSetCommand(Factor factor, const QString& boxText);

// The instrument reads a factor as a plain decimal: a sign, digits and a point. An empty box, a
// word or a number in exponent form would be written as a factor it never meant (an empty value
// can read as zero), so such a text is refused before anything is sent.
bool isPlainDecimal(const QString& text);
// Empty when the box may be sent; else the message that says which box and why.
QString factorRefusal(Factor factor, const QString& boxText);

// A query's reply: the first line is the factor. A failed exchange, or a reply that is only an
// acknowledgement, carries no factor: its box must keep its text, or a later Set would write
// "TIMEOUT" or "*7" as the factor.
struct ReadOutcome {
    std::optional<QString> value;
    QString error;  // the text after "Error reading " when there is no value
};
ReadOutcome readFactorReply(const QString& command, const Reply& reply);
// Empty when the set command was done ("*0"); else the text after "Error reading ".
QString setFactorError(const QString& command, const Reply& reply);

// "Error reading " and the text of the error, the one wording of Read and Set.
QString errorMessage(const QString& error);

// The raw hardware settings, by the index of their button and box.
struct HardwareSetting {
    const char* caption;
    const char* prefix;
};
inline constexpr std::array<HardwareSetting, 9> HardwareSettings = {{
    {"Set Low Bits", "d_lowbits "},
    {"Set Mid Bits", "d_midbits "},
    {"Set High Bits", "d_highbits "},
    {"Set DDS Frequency", "d_setdds "},
    {"Set Power Board D/A", "d_powerda "},
    {"Set Active Resistance D/A", "d_arda "},
    {"Send phase adjust pulses", "d_phasestep "},
    {"Set Scope VCO 1", "d_vco1 "},
    {"Set Scope VCO 2", "d_vco2 "},
}};

// The prefix of the setting and the box's value by the leading-number rule, in the general
// number form ("1e3" goes out as 1000, an empty box as 0). Empty when the value is too large to
// be written as a number at all ("1e999" reads as infinity), which would go out as "inf".
std::optional<QString> hardwareSettingCommand(int index, const QString& boxText);
inline const QString HardwareValueTooLarge = QStringLiteral("Value too large to send");

// The latch banks: "Main" latches 0 to 15 written with "d_setlatch ", "Scope" latches 0 to 7
// written with "d_scopelatch ".
enum class LatchBank { Main, Scope };
int latchCount(LatchBank bank);
// "0" to the last latch number of the bank, in order.
QStringList latchNumberItems(LatchBank bank);

// The latch byte of the eight bit boxes: the sum of 2 to the power i over every checked box i.
int latchData(const std::array<bool, 8>& bits);

inline const QString LatchDataRange = QStringLiteral("Latch Data 0-255");
inline const QString MainLatchRange = QStringLiteral("Latch 0-15");
inline const QString ScopeLatchRange = QStringLiteral("Latch 0-7");

// The latch write: the command to send, or the message that refuses it. Number and data are
// read by the leading-number rule and rounded to the nearest whole number, halves to the even
// neighbour; the data is checked first. A value too large to round is out of its range.
struct LatchOutcome {
    QString command;
    QString message;
};
LatchOutcome latchCommand(LatchBank bank, const QString& numberText, const QString& dataText);

}  // namespace OutputCorrection
