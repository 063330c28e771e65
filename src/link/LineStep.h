#pragma once

#include <QString>
#include <limits>
#include <utility>

// Whether the replies on the line still belong to the commands that asked for them. The links
// look at what waits just before each command goes out: input there is an answer nobody asked
// for now (a late reply, the second copy of a doubled one, noise), and whatever the command
// read next could be that instead of its own answer.
class LineStep {
public:
    // Input found waiting just before a command was to be written. True when it is stray: the
    // link then sends nothing and the session puts the line back in step first. Blanks and line
    // ends are never stray (the LF after a reply's CR), nor the acknowledgement still owed to
    // the last command, nor anything while the session is resynchronising.
    bool strayBeforeSend(const QString& waiting, qint64 nowMs);

    // After each exchange: a command sent without waiting, or answered by its first line before
    // its acknowledgement, may still see that acknowledgement arrive within its own time-out.
    void exchanged(bool waitForAck, qint16 packetEnd, qint16 timeout, const QString& reply,
                   qint64 nowMs);

    // What was found by the last strayBeforeSend that returned true; taking it clears it.
    QString takeStray() { return std::exchange(m_stray, QString()); }
    bool hasStray() const { return !m_stray.isEmpty(); }

    void setResynchronising(bool on) { m_resynchronising = on; }
    bool resynchronising() const { return m_resynchronising; }

    // Where a reply ends in what came: after its first line end (packetEnd 0) or after its
    // acknowledgement line (1), with the LF that may follow the CR; -1 while it has not ended.
    // What comes after that point belongs to no command of this exchange.
    static qsizetype replyEnd(const QString& text, qint16 packetEnd);

    // Every line of the text is blank or an acknowledgement ("*" and a digit).
    static bool onlyAcknowledgements(const QString& text);
    // How many acknowledgement lines the text holds.
    static int acknowledgementCount(const QString& text);

private:
    QString m_stray;
    bool m_resynchronising = false;
    qint64 m_ackOwedUntil = std::numeric_limits<qint64>::min();
};
