/*
 * Keeps the link, the instrument's mode and the last result for the status line. Each setter emits
 * changed only when its value really differs, so repeated updates cause no redraw. text() joins
 * the parts that are not empty with " · ". modeAfter works out the mode that follows a mode
 * command from how its exchange ended.
 */
#include "SessionStatus.h"

#include <QStringList>

void SessionStatus::setLink(const QString& name, const QString& condition) {
    if (name == m_linkName && condition == m_linkCondition) return;
    m_linkName = name;
    m_linkCondition = condition;
    emit changed();
}

void SessionStatus::setMode(Mode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    emit changed();
}

void SessionStatus::setResult(const QString& result) {
    // Several lines (a task log) end in the line that says how it ended.
    const QString last = result.trimmed().section(QLatin1Char('\n'), -1).trimmed();
    if (last == m_result) return;
    m_result = last;
    emit changed();
}

SessionStatus::Mode SessionStatus::modeAfter(Mode before, Mode wanted, Reply::Status heard) {
    switch (heard) {
    case Reply::Status::Accepted: return wanted;
    // Never went out.
    case Reply::Status::Busy:
    case Reply::Status::DeviceUnavailable:
    case Reply::Status::Stopped: return before;
    // A refused command to leave makes the mode unknown; a refused command to enter keeps the mode
    // held before it.
    case Reply::Status::Refused: return wanted == Mode::Normal ? Mode::Unknown : before;
    // It may have gone out (a datagram to a module that did not answer, a blank answer).
    case Reply::Status::NoLink:
    case Reply::Status::Answered:
    case Reply::Status::TimedOut:
    case Reply::Status::PortLost: return Mode::Unknown;
    }
    // Reached only for a status value outside the listed ones.
    return Mode::Unknown;
}

QString SessionStatus::linkText() const {
    // A condition without a link name shows nothing; a name with a condition shows both, separated
    // by a space.
    if (m_linkCondition.isEmpty()) return m_linkName;
    if (m_linkName.isEmpty()) return QString();
    return m_linkName + QLatin1Char(' ') + m_linkCondition;
}

QString SessionStatus::modeText() const {
    switch (m_mode) {
    case Mode::NotSet: return QString();
    case Mode::Normal: return QStringLiteral("normal mode");
    case Mode::Setup: return QStringLiteral("setup mode");
    case Mode::Calibration: return QStringLiteral("calibration mode");
    case Mode::Unknown: return QStringLiteral("mode unknown");
    }
    return QString();
}

QString SessionStatus::text() const {
    QStringList parts;
    for (const QString& part : {linkText(), modeText(), m_result}) {
        if (!part.isEmpty()) parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}
