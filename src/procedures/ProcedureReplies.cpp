/*
 * Turns the calibrator's replies to the kV and power adjustments into outcomes and messages, each
 * helper reading only the Reply it is given.
 */
#include "ProcedureReplies.h"

#include "link/Utility.h"

namespace ProcedureReplies {

bool kvOptionFitted(const Reply& reply) { return reply.contains(Ack::Done); }

QString kvOptionMessage(const Reply& reply) {
    if (kvOptionFitted(reply)) return QString();
    return reply.contains(Ack::NotFitted) ? QStringLiteral("kV Amplifier option not installed")
                                          : QStringLiteral("No reply from calibrator");
}

QString kvFactorWriteMessage(const Reply& reply) {
    // Blanks are trimmed first, so " *5" still reads as "*5"; a reply shorter than two characters
    // matches no code.
    const QString head = trimBlanks(reply.text()).left(2);
    if (head == ackText(Ack::Done)) return QString();
    if (head == ackText(Ack::OutOfRange)) return QStringLiteral("Calibration Value out of range");
    return QStringLiteral("Calibration Value not set");
}

KvFactors kvFactorsFromCalPrint(const Reply& reply) {
    KvFactors factors;
    if (reply.failed()) return factors;
    const QStringList lines = reply.lines();
    // Factor lines come before the acknowledgement; a box given "*7" or "*0" would send it
    // back to the calibrator as a factor with the next "Set".
    qsizetype factorLines = 0;
    // For example, lines "1.01", "x", "0.99", "*0" give three factor lines, so both factors are
    // set; "*0" alone sets neither.
    while (factorLines < lines.size() && !lines.at(factorLines).startsWith(QLatin1Char('*')))
        ++factorLines;
    if (factorLines > 0) factors.fullScale = lines.at(0);
    if (factorLines > 2) factors.zero = lines.at(2);
    return factors;
}

std::array<std::optional<QString>, 4> powerFactorsFromCalPrint(const Reply& reply) {
    std::array<std::optional<QString>, 4> factors;
    const QStringList lines = reply.lines();
    // For example, five lines fill all four factors and three lines only factors 0 and 1; an empty
    // list gives last -1 and none.
    const qsizetype last = lines.size() - 1;
    for (qsizetype i = 0; i < 4; ++i) {
        if (i < last) factors[i] = lines.at(i);
    }
    return factors;
}

bool hasCodeLine(const Reply& reply, Ack ack) {
    return reply.text().contains(ackText(ack) + QLatin1Char('\r'));
}

QString powerFactorWriteMessage(const Reply& reply) {
    if (hasCodeLine(reply, Ack::OutOfRange)) return QStringLiteral("Cal Factor Out Of Range");
    if (!reply.contains(Ack::Done)) return QStringLiteral("Error");
    return QString();
}

}  // namespace ProcedureReplies
