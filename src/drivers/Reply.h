#pragma once

#include "link/Exchange.h"

#include <QString>
#include <QStringList>

#include <optional>

// The acknowledgement codes the instrument ends a reply with ("*0" done, ...).
enum class Ack { Done = 0, NotFitted = 2, OutOfRange = 5, SetupPasswordNeeded = 6,
                 CalPasswordNeeded = 7, ValueRefused = 9 };

// One exchange's outcome, read once. The driver's reply text stays available underneath: some
// windows look for a code at the start of the reply, others anywhere in it, and each keeps
// doing exactly that through startsWith() and contains().
class Reply {
public:
    enum class Status {
        Accepted,           // the acknowledgement line says "*0"
        Refused,            // an acknowledgement line with another code
        Answered,           // text without an acknowledgement line (an identification)
        TimedOut,           // the reply did not come, or came incomplete
        Busy,               // another operation holds the instrument; nothing was sent
        NoLink,             // nothing came back: no port, no listener, or a send-only command
        DeviceUnavailable,  // the GPIB device could not be opened
        PortLost,           // the port went away during the exchange
        Stopped,            // the operation was stopped before this command; nothing was sent
    };

    Reply() = default;
    // What a link reported: its status and text. The text of a failure is the one the windows
    // show for it ("TIMEOUT", "False", "BUSY", "").
    static Reply fromLink(const LinkReply& reply);
    // The same for a command's reply, without its line feeds: CR alone ends its lines, which is
    // how the windows and the files split a reply.
    static Reply fromCommand(LinkReply reply);
    // Reads the driver's reply text: "TIMEOUT", "BUSY", "False", "" or the instrument's lines.
    static Reply fromText(const QString& text);
    static Reply busy();
    static Reply portLost();
    static Reply stopped();

    Status status() const { return m_status; }
    QString text() const { return m_text; }
    // What the link heard, line feeds included, also when the reply did not come whole; the
    // exchange log shows it.
    QString heard() const { return m_heard; }
    QStringList lines() const;
    // The code of the last acknowledgement line ("*" and a digit), when there is one.
    std::optional<int> code() const { return m_code; }

    // The reply begins with "*0".
    bool accepted() const { return startsWith(Ack::Done); }
    // The first two characters are the code.
    bool startsWith(Ack ack) const;
    // The code appears anywhere in the reply.
    bool contains(Ack ack) const;
    // Nothing usable came back: time-out, busy, no link, no device, port lost.
    bool failed() const;

    // The line was out of step around this reply: it timed out, held two acknowledgements, or
    // could not be put back in step before the command. What it holds is no answer to trust.
    bool outOfStep() const { return m_outOfStep; }
    // Stray input was waiting before this command: the answer taken for the command before it
    // may have been someone else's (a late or doubled reply). This reply itself came in step.
    bool previousInDoubt() const { return m_previousInDoubt; }
    void setOutOfStep(bool on) { m_outOfStep = on; }
    void setPreviousInDoubt(bool on) { m_previousInDoubt = on; }

private:
    Status m_status = Status::NoLink;
    QString m_text;
    QString m_heard;
    std::optional<int> m_code;
    bool m_outOfStep = false;
    bool m_previousInDoubt = false;
};

QString ackText(Ack ack);
