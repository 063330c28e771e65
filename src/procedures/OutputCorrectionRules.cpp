/*
 * Turns the window's box texts into instrument commands, and the instrument's replies into values
 * or error texts, with no widgets or link of its own. Factor queries and writes are built from one
 * keyword per factor. Replies are judged by their Reply status, their first line and their
 * acknowledgement code. Hardware and latch commands read their numbers with the Numbers
 * leading-number rule. They return a refusal instead of a command when a value cannot be sent.
 */
#include "OutputCorrectionRules.h"

#include <QRegularExpression>
#include <cmath>

#include "link/Numbers.h"

namespace OutputCorrection {

// Linearity breaks out of the switch, so the final return covers it and any value outside the
// enum.
QString factorKeyword(Factor factor) {
    switch (factor) {
        case Factor::HighFrequency:
            return QStringLiteral("AC_HF_FACTOR");
        case Factor::LowFrequency:
            return QStringLiteral("AC_LF_FACTOR");
        case Factor::Linearity:
            break;
    }
    return QStringLiteral("AC_LIN_FACTOR");
}

QString factorCaption(Factor factor) {
    switch (factor) {
        case Factor::HighFrequency:
            return QStringLiteral("AC HF Factor");
        case Factor::LowFrequency:
            return QStringLiteral("AC LF Factor");
        case Factor::Linearity:
            break;
    }
    return QStringLiteral("AC Linearity Factor (quotient)");
}

QString factorQuery(Factor factor) { return factorKeyword(factor) + QStringLiteral(" ?"); }

// Example: HF with the box " 1.02 " gives "AC_HF_FACTOR 1.02".
QString factorSetCommand(Factor factor, const QString& boxText) {
    return factorKeyword(factor) + QLatin1Char(' ') + boxText.trimmed();
}

bool isPlainDecimal(const QString& text) {
    // Accepts "7", "-1.", ".5" and "+0.25" after trimming. It refuses "", ".", "1e3" and "1,5",
    // since at least one digit is needed and only a point may separate the digits.
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    return form.match(text.trimmed()).hasMatch();
}

QString factorRefusal(Factor factor, const QString& boxText) {
    if (isPlainDecimal(boxText)) return QString();
    return factorCaption(factor) +
           QStringLiteral(": enter a decimal number (digits with an optional sign and point)");
}

namespace {
// Why an exchange brought nothing usable back, in the technician's words.
QString failureText(const Reply& reply) {
    // The statuses that carry an answer fall through to an empty text.
    switch (reply.status()) {
        case Reply::Status::TimedOut:
            return QStringLiteral("no reply from calibrator");
        case Reply::Status::Busy:
            return QStringLiteral("the calibrator is busy");
        case Reply::Status::NoLink:
            return QStringLiteral("no link to the calibrator");
        case Reply::Status::DeviceUnavailable:
            return QStringLiteral("the GPIB device cannot be opened");
        case Reply::Status::PortLost:
            return QStringLiteral("the link to the calibrator was lost");
        case Reply::Status::Stopped:
            return QStringLiteral("stopped");
        case Reply::Status::Accepted:
        case Reply::Status::Refused:
        case Reply::Status::Answered:
            break;
    }
    return QString();
}

QString refusedText(const QString& line) { return QStringLiteral("refused (%1)").arg(line); }
}  // namespace

ReadOutcome readFactorReply(const QString& command, const Reply& reply) {
    if (reply.failed()) return {std::nullopt, command + QStringLiteral(": ") + failureText(reply)};
    // value(0) gives an empty string when there are no lines, so an empty reply is refused just
    // like a blank first line. A leading '*' marks an acknowledgement rather than a value.
    const QString first = reply.lines().value(0);
    if (first.trimmed().isEmpty() || first.startsWith(QLatin1Char('*')))
        return {std::nullopt, command + QStringLiteral(": ") + refusedText(first.trimmed())};
    // The first line is returned untrimmed as the factor text.
    return {first, QString()};
}

QString setFactorError(const QString& command, const Reply& reply) {
    if (reply.failed()) return command + QStringLiteral(": ") + failureText(reply);
    // code() is compared as an optional: only a present code equal to zero counts as done.
    if (reply.code() == 0) return QString();
    const QString said =
        reply.code() ? ackText(Ack(*reply.code())) : reply.lines().value(0).trimmed();
    return command + QStringLiteral(": ") + refusedText(said);
}

QString errorMessage(const QString& error) { return QStringLiteral("Error reading ") + error; }

std::optional<QString> hardwareSettingCommand(int index, const QString& boxText) {
    // The index must name one of the nine HardwareSettings entries.
    if (index < 0 || index >= int(HardwareSettings.size())) return std::nullopt;
    const double value = Numbers::leadingNumber(boxText);
    if (!std::isfinite(value)) return std::nullopt;
    // The prefix already ends in a blank. For example, index 0 gives "d_lowbits " followed by the
    // formatted value.
    return QLatin1String(HardwareSettings[index].prefix) + Numbers::general(value);
}

// Main has 16 latches, numbered 0 to 15; Scope has 8, numbered 0 to 7.
int latchCount(LatchBank bank) { return bank == LatchBank::Main ? 16 : 8; }

QStringList latchNumberItems(LatchBank bank) {
    QStringList items;
    for (int number = 0; number < latchCount(bank); ++number) items << QString::number(number);
    return items;
}

// Bit i adds 1 << i, so all eight checked gives 255, the top of the range latchCommand allows.
int latchData(const std::array<bool, 8>& bits) {
    int data = 0;
    for (int bit = 0; bit < int(bits.size()); ++bit) {
        if (bits[bit]) data += 1 << bit;
    }
    return data;
}

LatchOutcome latchCommand(LatchBank bank, const QString& numberText, const QString& dataText) {
    const auto number = Numbers::roundToInt32(Numbers::leadingNumber(numberText));
    const auto data = Numbers::roundToInt32(Numbers::leadingNumber(dataText));
    // The data is checked before the number, so when both are bad the data message is the one
    // shown. A value that cannot round to an int32 counts as out of range.
    if (!data || *data < 0 || *data > 255) return {QString(), LatchDataRange};
    const bool main = bank == LatchBank::Main;
    // The upper bound is exclusive: "15" passes for Main, "16" gets "Latch 0-15", and "8" gets
    // "Latch 0-7" on Scope.
    if (!number || *number < 0 || *number >= latchCount(bank))
        return {QString(), main ? MainLatchRange : ScopeLatchRange};
    const QString prefix = main ? QStringLiteral("d_setlatch ") : QStringLiteral("d_scopelatch ");
    // Example: Main, "3.4" and "129" round to "d_setlatch 3,129".
    return {prefix + QString::number(*number) + QLatin1Char(',') + QString::number(*data),
            QString()};
}

}  // namespace OutputCorrection
