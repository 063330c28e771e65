/*
 * Registers the service commands on a SimInstrument and keeps the counters and password they
 * change. install must run first, since every handler and display reach the instrument through the
 * pointer it stores. Both date commands end in setDate, which checks the ten-digit form, turns the
 * digits into a moment with fromSetDigits, and only then sets the instrument's clock. "CC" and
 * "LJshsjc" act on the instrument's calibration factors and tables, and "X" reads the calibrator's
 * output through its procedures.
 */
#include "sim/SimService.h"

#include <QRegularExpression>

#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"
#include "sim/SimTables.h"

void SimService::install(SimInstrument& instrument) {
    m_instrument = &instrument;
    instrument.addCommand(
        {QStringLiteral("SYSTEM:SETDATE"), QStringLiteral("SYST:SETDATE")},
        instrument.needsSetupMode([this](const QString& args) { return setDate(args); }));
    // "A" and digits; any other word that starts with "A" is a command the instrument lacks.
    instrument.addCommand(
        QStringLiteral("A"),
        [this, setDate = instrument.needsSetupMode(
                   [this](const QString& args) { return this->setDate(args); })](
            const QString& args) {
            // With prefix matching the handler gets what follows "A": "A1502241030" passes
            // "1502241030" on, while "AB" or a bare "A" leaves no leading digit and is answered as
            // an unknown command.
            if (args.isEmpty() || !args.front().isDigit())
                return SimInstrument::ack(SimInstrument::UnknownCommand);
            return setDate(args);
        },
        SimInstrument::Match::Prefix);
    instrument.addCommand(
        QStringLiteral("K"), instrument.needsSetupMode([this](const QString& args) {
            // Anchored, so "K" with ten digits or with a letter is refused; the digits are kept as
            // text, leading zeros included.
            static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
            if (!digits.match(args).hasMatch()) return SimInstrument::ack(SimInstrument::Refused);
            m_userPassword = args;
            return SimInstrument::ack(SimInstrument::Done);
        }),
        SimInstrument::Match::Prefix);
    instrument.addCommand(QStringLiteral("CC"), instrument.needsSetupMode([this](const QString&) {
        // Factors are cleared only where the instrument has them, but the busy time is charged
        // either way.
        if (SimCalFactors* factors = m_instrument->calFactors()) factors->clearActive();
        m_instrument->takeTime(ClearFactorsMs);
        return SimInstrument::ack(SimInstrument::Done);
    }));
    // Outside setup mode the code is ignored; either way the instrument says nothing.
    instrument.addCommand(QStringLiteral("LJshsjc"), [this](const QString&) {
        // In Normal mode nothing is counted or erased; in any other mode the password, factors and
        // tables all go, and the reply stays empty.
        if (m_instrument->mode() == SimInstrument::Mode::Normal) return QString();
        ++m_wipes;
        m_userPassword.clear();
        if (SimCalFactors* factors = m_instrument->calFactors()) factors->clearActive();
        m_instrument->tables()->erase();
        return QString();
    });
    instrument.addCommand(QStringLiteral("X"), [this](const QString&) {
        // The reference meter has no output to show.
        if (!m_instrument->procedures()) return SimInstrument::ack(SimInstrument::UnknownCommand);
        return display() + SimInstrument::ack(SimInstrument::Done);
    });
}

std::optional<QDateTime> SimService::fromSetDigits(const QString& digits) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)$"));
    const auto match = form.match(digits);
    if (!match.hasMatch()) return std::nullopt;
    // Captures run DD, MM, YY, hh, mm: "2902241030" gives 29 February 2024 10:30, while
    // "2902231030" names no real date and gives nullopt.
    const QDate date(2000 + match.captured(3).toInt(), match.captured(2).toInt(),
                     match.captured(1).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

QString SimService::setDate(const QString& args) {
    static const QRegularExpression tenDigits(QStringLiteral("^\\d{10}$"));
    // The form is checked before the meaning, so wrong digits are refused while a well-formed but
    // impossible moment answers OutOfRange.
    if (!tenDigits.match(args).hasMatch()) return SimInstrument::ack(SimInstrument::Refused);
    const auto at = fromSetDigits(args);
    // Ten digits that name no real moment (31 February, 25:00): the clock keeps its time.
    if (!at) return SimInstrument::ack(SimInstrument::OutOfRange);
    m_instrument->setNow(*at);
    // Counts only sets that reached the clock.
    ++m_clockSets;
    return SimInstrument::ack(SimInstrument::Done);
}

QString SimService::display() const {
    // Empty until install has run, and on an instrument without procedures.
    if (!m_instrument || !m_instrument->procedures()) return QString();
    const SimOutput& output = m_instrument->procedures()->output();
    // The "+" flag always shows a sign: 1.5 volts prints as "+1.500000 V".
    return SimInstrument::replyLines(
        {QString::asprintf("%+.6f V", output.volts),
         output.on ? QStringLiteral("OPERATE") : QStringLiteral("STANDBY")});
}
