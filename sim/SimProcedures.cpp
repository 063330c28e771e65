/*
 * Carries out the calibrators' output and adjustment commands. The range, "B1" and "B5" codes
 * choose a function (kV DC or AC, power AC or DC); the voltage, frequency and current codes set
 * the output within that function's limits, and the current also picks the power range. Factor
 * writes ("P", "Z", "N", "MISCCAL") go to a slot chosen by the present function and power range,
 * and only while an adjustment opened by "a1" is under way. The first write to each slot saves its
 * earlier value in m_before, so "a0" or a reboot puts every touched factor back, while "a2" keeps
 * them. kV factors live here; power factors are the active set of SimCalFactors.
 */
#include "sim/SimProcedures.h"

#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimNumbers.h"

#include <QStringList>

#include <cmath>

namespace {
using SimNumbers::plainDecimal;
using SimNumbers::wholeNumber;
// Shortens the many acknowledgement replies below to one call.
QString ack(int code) { return SimInstrument::ack(code); }

// A remote code shares its letter with longer commands ("F50" and "FETCH?"): only an argument
// that starts like a number makes the line this code; anything else stays an unknown command.
bool startsLikeNumber(const QString& args) {
    // An empty argument is never a number, so a bare "F" or "C" stays an unknown command.
    if (args.isEmpty()) return false;
    const QChar c = args.at(0);
    return c.isDigit() || c == u'+' || c == u'-' || c == u'.';
}
}  // namespace

// Only the exact lowercase words count; any other text, including "Present", gives no value.
std::optional<bool> simKvOptionFromText(const QString& text) {
    if (text == QLatin1String("present")) return true;
    if (text == QLatin1String("absent")) return false;
    return std::nullopt;
}

SimProcedures::SimProcedures(SimCalFactors& factors) : m_factors(factors) {}

// Each handler captures this, so the object must stay alive as long as the instrument can still
// run its commands.
void SimProcedures::install(SimInstrument& instrument) {
    using Match = SimInstrument::Match;
    m_instrument = &instrument;

    // Answers only whether the kV option is fitted; it changes no state.
    instrument.addCommand(QStringLiteral("D0"), [this](const QString&) {
        return ack(m_kvOption ? SimInstrument::Done : SimInstrument::NotFitted);
    });
    instrument.addCommand(QStringLiteral("S0"), [this](const QString&) {
        m_output.on = true;
        return ack(SimInstrument::Done);
    });
    instrument.addCommand(QStringLiteral("S1"), [this](const QString&) {
        m_output.on = false;
        return ack(SimInstrument::Done);
    });
    instrument.addCommand(
        QStringLiteral("r"), [this](const QString& args) { return selectRange(args); },
        Match::Prefix);
    instrument.addCommand(
        QStringLiteral("O"), [this](const QString& args) { return setVolts(args, false); },
        Match::Prefix);
    // The lowercase code is the power function's voltage channel, the uppercase one the main
    // output.
    instrument.addCommand(
        QStringLiteral("o"), [this](const QString& args) { return setVolts(args, true); },
        Match::Prefix);
    instrument.addCommand(
        QStringLiteral("F"), [this](const QString& args) { return setFrequency(args); },
        Match::Prefix);
    instrument.addCommand(QStringLiteral("B1"), [this](const QString&) {
        m_function = Function::PowerAc;
        return ack(SimInstrument::Done);
    });
    instrument.addCommand(QStringLiteral("B5"), [this](const QString&) {
        m_function = Function::PowerDc;
        return ack(SimInstrument::Done);
    });
    instrument.addCommand(
        QStringLiteral("C"), [this](const QString& args) { return setCurrent(args); },
        Match::Prefix);

    // The role says which factor of the slot is written: 0, 1 and 2 for the prefix codes, 3 for
    // MISCCAL.
    instrument.addCommand(
        QStringLiteral("P"), [this](const QString& args) { return writeFactor(0, args); },
        Match::Prefix);
    instrument.addCommand(
        QStringLiteral("Z"), [this](const QString& args) { return writeFactor(1, args); },
        Match::Prefix);
    instrument.addCommand(
        QStringLiteral("N"), [this](const QString& args) { return writeFactor(2, args); },
        Match::Prefix);
    instrument.addCommand(QStringLiteral("MISCCAL"),
                          [this](const QString& args) { return writeFactor(3, args); });

    instrument.addCommand(QStringLiteral("a1"), [this](const QString&) {
        // Each pending refusal answers one "a1" with the password code; with two pending, the
        // third "a1" opens the adjustment.
        if (m_adjustmentRefusals > 0) {
            --m_adjustmentRefusals;
            return ack(SimInstrument::CalibrationPasswordNeeded);
        }
        m_adjustmentOpen = true;
        return ack(SimInstrument::Done);
    });
    instrument.addCommand(QStringLiteral("a2"), [this](const QString&) {
        // Forgetting the saved values makes the written factors stay: a later "a0" has nothing to
        // restore.
        m_before.clear();
        m_adjustmentOpen = false;
        return ack(SimInstrument::Done);
    });
    instrument.addCommand(QStringLiteral("a0"), [this](const QString&) {
        undoAdjustment();
        return ack(SimInstrument::Done);
    });

    // Without a range number CAL:PRINT lists the factors of the range the output is on.
    instrument.addCommand(QStringLiteral("CAL:PRINT"), [this](const QString& args) {
        return args.isEmpty() ? printPresent() : m_factors.print(args);
    });
}

QString SimProcedures::selectRange(const QString& args) {
    if (!startsLikeNumber(args)) return ack(SimInstrument::UnknownCommand);
    // Any other number is refused before the option is checked, so "r7" answers *9 even without
    // the kV option.
    if (args != QLatin1String("6") && args != QLatin1String("26"))
        return ack(SimInstrument::Refused);
    if (!m_kvOption) return ack(SimInstrument::NotFitted);
    m_function = args == QLatin1String("6") ? Function::KvDc : Function::KvAc;
    return ack(SimInstrument::Done);
}

QString SimProcedures::setVolts(const QString& args, bool powerChannel) {
    if (!startsLikeNumber(args)) return ack(SimInstrument::UnknownCommand);
    QString number = args;
    // The power function's voltage channel is set with its unit: "o10V".
    if (powerChannel && number.endsWith(u'V')) number.chop(1);
    const auto volts = plainDecimal(number);
    if (!volts) return ack(SimInstrument::Refused);
    // The power channel keeps the 1050 V limit whatever function is chosen.
    double limit = 1050.0;
    if (!powerChannel && m_function == Function::KvDc) limit = KvDcMaxVolts;
    if (!powerChannel && m_function == Function::KvAc) limit = KvAcMaxVolts;
    if (std::fabs(*volts) > limit) return ack(SimInstrument::OutOfRange);
    m_output.volts = *volts;
    return ack(SimInstrument::Done);
}

QString SimProcedures::setFrequency(const QString& args) {
    if (!startsLikeNumber(args)) return ack(SimInstrument::UnknownCommand);
    const auto hertz = plainDecimal(args);
    if (!hertz) return ack(SimInstrument::Refused);
    // Both ends are allowed: 1 Hz and 100000 Hz are accepted.
    if (*hertz < 1.0 || *hertz > 100000.0) return ack(SimInstrument::OutOfRange);
    m_output.frequency = *hertz;
    return ack(SimInstrument::Done);
}

QString SimProcedures::setCurrent(const QString& args) {
    if (!startsLikeNumber(args)) return ack(SimInstrument::UnknownCommand);
    const auto amps = plainDecimal(args);
    if (!amps) return ack(SimInstrument::Refused);
    // The current is only accepted in a power function; a current that fits no range leaves the
    // range and the current as they were.
    if (m_function != Function::PowerDc && m_function != Function::PowerAc)
        return ack(SimInstrument::Refused);
    const double size = std::fabs(*amps);
    // The smallest range that holds the current.
    int range = 0;
    while (range < PowerRanges && size > PowerRangeTops[range]) ++range;
    if (range == PowerRanges) return ack(SimInstrument::OutOfRange);
    m_powerRange = range;
    m_output.amps = *amps;
    return ack(SimInstrument::Done);
}

std::optional<SimProcedures::Slot> SimProcedures::slotOf(int role) const {
    // Without a chosen function every factor write is refused.
    switch (m_function) {
        case Function::KvDc:
        case Function::KvAc: {
            const int key = m_function == Function::KvDc ? KvDcKey : KvAcKey;
            // kV slots have only two roles: role 0 is index 0 and role 1 is index 2; "N" and
            // MISCCAL find no slot.
            if (role == 0) return Slot{key, 0};
            if (role == 1) return Slot{key, 2};
            return std::nullopt;
        }
        case Function::PowerAc:
            // The power range offsets the range key, and the role is used as the factor index
            // directly.
            return Slot{FirstPowerAcRange + m_powerRange, role};
        case Function::PowerDc:
            return Slot{FirstPowerDcRange + m_powerRange, role};
        case Function::None:
            break;
    }
    return std::nullopt;
}

qint64 SimProcedures::valueAt(const Slot& slot) const {
    if (slot.key == KvDcKey) return m_kvDc[slot.index];
    if (slot.key == KvAcKey) return m_kvAc[slot.index];
    return m_factors.active(slot.key).at(slot.index);
}

void SimProcedures::setValueAt(const Slot& slot, qint64 value) {
    if (slot.key == KvDcKey) {
        m_kvDc[slot.index] = value;
    } else if (slot.key == KvAcKey) {
        m_kvAc[slot.index] = value;
    } else {
        m_factors.setActive(slot.key, slot.index, static_cast<qint32>(value));
    }
}

bool SimProcedures::inLimits(const Slot& slot, qint64 value) const {
    if (slot.key == KvDcKey || slot.key == KvAcKey) {
        // Index 0 is the full-scale factor with its own window; the other index is a zero that
        // must lie within plus or minus KvZeroLimit.
        if (slot.index == 0) return value >= KvFullScaleMin && value <= KvFullScaleMax;
        return value >= -KvZeroLimit && value <= KvZeroLimit;
    }
    return value >= -SimCalFactors::Limit && value <= SimCalFactors::Limit;
}

QString SimProcedures::writeFactor(int role, const QString& args) {
    // MISCCAL is a word: its value follows a blank, so an empty one is a refused value.
    if (role != 3 && !startsLikeNumber(args)) return ack(SimInstrument::UnknownCommand);
    if (!m_adjustmentOpen) return ack(SimInstrument::CalibrationPasswordNeeded);
    const auto value = wholeNumber(args);
    const auto slot = slotOf(role);
    if (!value || !slot) return ack(SimInstrument::Refused);
    if (!inLimits(*slot, *value)) return ack(SimInstrument::OutOfRange);
    // Only the first write to a slot saves the old value: after "P100" and "P200", "a0" restores
    // the value from before the adjustment, not 100.
    if (!m_before.contains(*slot)) m_before.insert(*slot, valueAt(*slot));
    setValueAt(*slot, *value);
    return ack(SimInstrument::Done);
}

QString SimProcedures::printPresent() const {
    switch (m_function) {
        case Function::KvDc:
        case Function::KvAc: {
            QStringList lines;
            for (qint64 f : kvFactors(m_function == Function::KvAc)) lines << QString::number(f);
            // kV factors are listed here, one per line, followed by the done acknowledgement.
            return SimInstrument::replyLines(lines) + ack(SimInstrument::Done);
        }
        case Function::PowerAc:
            return m_factors.print(QString::number(FirstPowerAcRange + m_powerRange));
        case Function::PowerDc:
            return m_factors.print(QString::number(FirstPowerDcRange + m_powerRange));
        case Function::None:
            break;
    }
    // With no function chosen there is no present range to list.
    return ack(SimInstrument::Refused);
}

void SimProcedures::undoAdjustment() {
    // Puts back every saved value, then closes the adjustment so further factor writes need
    // another "a1".
    for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) setValueAt(it.key(), it.value());
    m_before.clear();
    m_adjustmentOpen = false;
}

void SimProcedures::reboot() {
    // Undoes any open adjustment first, then clears the output, function and power range; the kV
    // option and pending refusals are left as they are.
    undoAdjustment();
    m_output = SimOutput();
    m_function = Function::None;
    m_powerRange = 0;
}
