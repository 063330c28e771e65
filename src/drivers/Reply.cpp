#include "Reply.h"

#include "link/Utility.h"

QString ackText(Ack ack) { return QLatin1Char('*') + QString::number(static_cast<int>(ack)); }

Reply Reply::fromText(const QString& text) {
    Reply reply;
    reply.m_text = text;
    if (text == QLatin1String("TIMEOUT")) {
        reply.m_status = Status::TimedOut;
        return reply;
    }
    if (text == QLatin1String("BUSY")) {
        reply.m_status = Status::Busy;
        return reply;
    }
    if (text == QLatin1String("False")) {
        reply.m_status = Status::DeviceUnavailable;
        return reply;
    }
    if (text.isEmpty()) {
        reply.m_status = Status::NoLink;
        return reply;
    }
    for (const QString& line : SplitLines(text)) {
        if (line.size() >= 2 && line.at(0) == QLatin1Char('*') && line.at(1).isDigit())
            reply.m_code = line.at(1).digitValue();
    }
    if (!reply.m_code) {
        reply.m_status = Status::Answered;
    } else {
        reply.m_status = *reply.m_code == 0 ? Status::Accepted : Status::Refused;
    }
    return reply;
}

Reply Reply::busy() { return fromText(QStringLiteral("BUSY")); }

Reply Reply::portLost() {
    Reply reply = fromText(QStringLiteral("TIMEOUT"));
    reply.m_status = Status::PortLost;
    return reply;
}

QStringList Reply::lines() const { return SplitLines(m_text); }

bool Reply::startsWith(Ack ack) const { return m_text.startsWith(ackText(ack)); }

bool Reply::contains(Ack ack) const { return m_text.contains(ackText(ack)); }

bool Reply::failed() const {
    switch (m_status) {
    case Status::Accepted:
    case Status::Refused:
    case Status::Answered:
        return false;
    default:
        return true;
    }
}
