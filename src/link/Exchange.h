#pragma once

#include <QString>
#include <QtGlobal>

// Where a reply ends: at its first non-empty line, or at the line that holds the instrument's
// acknowledgement ("*" and a code).
enum class PacketEnd : qint16 { FirstLine = 0, Acknowledgement = 1 };

// How one command is exchanged, by name at every call site:
// {.waitForAck = true, .timeoutS = 5, .end = PacketEnd::Acknowledgement}.
struct ExchangeOptions {
    // False: the command is only written (a send-only command); nothing is read.
    bool waitForAck = true;
    // How long the reply may keep the line silent, in seconds.
    int timeoutS = 20;
    PacketEnd end = PacketEnd::FirstLine;
};

// What a transport reports for one exchange, from the transport itself.
struct LinkReply {
    enum class Status {
        Complete,     // the reply came in its shape; text holds it
        Sent,         // a send-only command went out
        TimedOut,     // the reply did not come, or not in time, or not whole
        OutOfStep,    // nothing sent: input nobody asked for was waiting (the line step keeps
                      // it), or the line would not fall quiet after a failure
        NotSent,      // no line to send on: no port, or it could not be opened
        Unavailable,  // the device behind the link could not be reached at all
        Busy,         // another exchange holds this link; nothing was sent
    };
    Status status = Status::NotSent;
    QString text;
    // Whether a reply was waited for: a failure of such an exchange reads as a time-out.
    bool waited = true;

    // The reply as the drivers have always passed it on: the instrument's text, "TIMEOUT" for a
    // reply that was waited for and did not come, "False" for a GPIB device that cannot be
    // reached, "BUSY", and "" when nothing was waited for or sent.
    // The same read back, for a link whose exchange still speaks in those texts.
    static LinkReply fromDriverText(const QString& text, bool waited) {
        LinkReply reply;
        reply.waited = waited;
        if (text == QLatin1String("TIMEOUT"))
            reply.status = Status::TimedOut;
        else if (text == QLatin1String("False"))
            reply.status = Status::Unavailable;
        else if (text == QLatin1String("BUSY"))
            reply.status = Status::Busy;
        else if (text.isEmpty())
            reply.status = waited ? Status::NotSent : Status::Sent;
        else
            reply = {Status::Complete, text, waited};
        return reply;
    }

    QString driverText() const {
        switch (status) {
        case Status::Complete:
            return text;
        case Status::TimedOut:
            return QStringLiteral("TIMEOUT");
        case Status::OutOfStep:
            return waited ? QStringLiteral("TIMEOUT") : QString();
        case Status::Unavailable:
            return QStringLiteral("False");
        case Status::Busy:
            return QStringLiteral("BUSY");
        case Status::Sent:
        case Status::NotSent:
            break;
        }
        return QString();
    }
};
