/*
 * Turns what a link reported into one Reply. fromLink maps each failing link status to a failed
 * Reply, which keeps the link's text and what was heard. For a complete reply it reads the code of
 * the last "*" and digit line and chooses Accepted (code 0), Refused (another code) or Answered
 * (no such line). fromText and fromCommand both end in fromLink, and busy and portLost are built
 * through fromText.
 */
#include "Reply.h"

#include "link/Utility.h"

QString ackText(Ack ack) { return QLatin1Char('*') + QString::number(static_cast<int>(ack)); }

Reply Reply::fromText(const QString& text) {
    return fromLink(LinkReply::fromDriverText(text, true));
}

Reply Reply::fromLink(const LinkReply& link) {
    Reply reply;
    reply.m_text = link.driverText();
    reply.m_heard = link.text;
    switch (link.status) {
    case LinkReply::Status::Complete:
        break;
    case LinkReply::Status::TimedOut:
        reply.m_status = Status::TimedOut;
        return reply;
    case LinkReply::Status::OutOfStep:
        // A link that waited and found the line out of step counts as a time-out; one that never
        // waited counts as no link.
        reply.m_status = link.waited ? Status::TimedOut : Status::NoLink;
        return reply;
    case LinkReply::Status::Sent:
    case LinkReply::Status::NotSent:
        reply.m_status = Status::NoLink;
        return reply;
    case LinkReply::Status::Unavailable:
        reply.m_status = Status::DeviceUnavailable;
        return reply;
    case LinkReply::Status::Busy:
        reply.m_status = Status::Busy;
        return reply;
    }
    // An answer that is only blanks is as good as none.
    if (reply.m_text.isEmpty()) {
        reply.m_status = Status::NoLink;
        return reply;
    }
    // Each matching line overwrites m_code, so the last acknowledgement wins, and only its first
    // digit is read: "12.5\r*0\r*5" gives 5, which is Refused.
    for (const QString& line : SplitLines(reply.m_text)) {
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

Reply Reply::fromCommand(LinkReply reply) {
    const QString heard = reply.text;
    // heard is kept before the line feeds go, so the log still shows them, while parsing splits on
    // CR alone.
    reply.text.remove(QLatin1Char('\n'));
    Reply read = fromLink(reply);
    read.m_heard = heard;
    return read;
}

Reply Reply::busy() { return fromText(QStringLiteral("BUSY")); }

Reply Reply::portLost() {
    Reply reply = fromText(QStringLiteral("TIMEOUT"));
    // The text stays "TIMEOUT", as fromText reads it; only the status becomes PortLost.
    reply.m_status = Status::PortLost;
    return reply;
}

Reply Reply::stopped() {
    Reply reply;
    reply.m_status = Status::Stopped;
    return reply;
}

QStringList Reply::lines() const { return SplitLines(m_text); }

bool Reply::startsWith(Ack ack) const { return m_text.startsWith(ackText(ack)); }

bool Reply::contains(Ack ack) const { return m_text.contains(ackText(ack)); }

// Only Accepted, Refused and Answered count as usable, so Busy and Stopped count as failures even
// though nothing was sent.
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
