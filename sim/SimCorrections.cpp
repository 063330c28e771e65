/*
 * Simulates the calibrator's AC correction factors, raw hardware settings and latch banks, each
 * behind its own command. install binds one handler per keyword. Each handler parses its argument
 * with SimNumbers and answers Refused when the argument cannot be read and OutOfRange when it is
 * outside the bounds. Otherwise the handler stores the value for the accessors to report.
 */
#include "sim/SimCorrections.h"

#include "sim/SimInstrument.h"
#include "sim/SimNumbers.h"

#include <cmath>

namespace {
using SimNumbers::plainDecimal;
using SimNumbers::wholeNumber;
QString ack(int code) { return SimInstrument::ack(code); }
}  // namespace

void SimCorrections::install(SimInstrument& instrument) {
    const std::array<QString, Factors> keywords = {QStringLiteral("AC_HF_FACTOR"),
                                                   QStringLiteral("AC_LF_FACTOR"),
                                                   QStringLiteral("AC_LIN_FACTOR")};
    // The keyword order must match the Factor enum: index 0 is HighFrequency, 1 is LowFrequency
    // and 2 is Linearity.
    for (int index = 0; index < Factors; ++index) {
        const Factor factor = Factor(index);
        instrument.addCommand(keywords[index], [this, factor](const QString& args) {
            return writeFactor(factor, args);
        });
    }
    for (const Setting& setting : Settings) {
        instrument.addCommand(
            QLatin1String(setting.keyword),
            [this, &setting](const QString& args) { return writeSetting(setting, args); });
    }
    instrument.addCommand(QStringLiteral("d_setlatch"),
                          [this](const QString& args) { return writeLatch(true, args); });
    instrument.addCommand(QStringLiteral("d_scopelatch"),
                          [this](const QString& args) { return writeLatch(false, args); });
}

std::optional<qint64> SimCorrections::setting(const QString& keyword) const {
    const auto found = m_settings.constFind(keyword);
    if (found == m_settings.constEnd()) return std::nullopt;
    return *found;
}

QString SimCorrections::writeFactor(Factor factor, const QString& args) {
    if (args == QLatin1String("?"))
        return SimInstrument::replyLines({m_factors[int(factor)]}) + ack(SimInstrument::Done);
    const auto value = plainDecimal(args);
    if (!value) return ack(SimInstrument::Refused);
    if (*value < FactorMin || *value > FactorMax) return ack(SimInstrument::OutOfRange);
    // The argument text is stored, not the parsed number, so "?" later returns exactly what was
    // written.
    m_factors[int(factor)] = args;
    return ack(SimInstrument::Done);
}

QString SimCorrections::writeSetting(const Setting& setting, const QString& args) {
    const auto value = wholeNumber(args);
    if (!value) return ack(SimInstrument::Refused);
    if (*value < setting.min || *value > setting.max) return ack(SimInstrument::OutOfRange);
    const QString keyword = QLatin1String(setting.keyword);
    if (keyword == QLatin1String("d_phasestep")) {
        // The phase stepper accumulates. The map yields 0 before the first write, so writing 300
        // and then -100 leaves 200. The bound is checked on each write, not on the sum.
        m_settings[keyword] = m_settings.value(keyword) + *value;
    } else {
        m_settings[keyword] = *value;
    }
    return ack(SimInstrument::Done);
}

QString SimCorrections::writeLatch(bool main, const QString& args) {
    const QStringList parts = args.split(QLatin1Char(','));
    if (parts.size() != 2) return ack(SimInstrument::Refused);
    const auto number = wholeNumber(parts[0]);
    const auto data = wholeNumber(parts[1]);
    if (!number || !data) return ack(SimInstrument::Refused);
    const int latches = main ? MainLatches : ScopeLatches;
    // A latch number runs from 0 to 15 on the main bank and from 0 to 7 on the scope bank, and its
    // data is one byte.
    if (*number < 0 || *number >= latches || *data < 0 || *data > 255)
        return ack(SimInstrument::OutOfRange);
    (main ? m_mainLatches.data() : m_scopeLatches.data())[*number] = int(*data);
    return ack(SimInstrument::Done);
}
