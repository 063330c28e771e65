/*
 * Keeps commands and replies on a line in step and finds where a reply ends in raw text. The
 * helpers in the anonymous namespace classify lines: a blank line holds only spaces or NULs, and
 * an acknowledgement trims to "*" followed by a digit. exchanged records until when a missing
 * acknowledgement may still arrive. strayBeforeSend reads that deadline and the resynchronising
 * flag before it keeps waiting input as stray.
 */
#include "LineStep.h"

#include <QRegularExpression>

#include "Utility.h"
#include "platform/WireLog.h"

namespace {
// A command sent without waiting is given this long for its acknowledgement at least, whatever
// time-out its caller passed (often 0 for such commands).
constexpr qint64 ShortestAckWindowMs = 2000;

bool isBlank(const QString& text) {
    for (QChar c : text) {
        if (!c.isSpace() && c != QChar(0)) return false;
    }
    return true;
}

bool isAcknowledgement(const QString& line) {
    const QString trimmed = line.trimmed();
    // "*0" counts; "*" alone or "*A" does not.
    return trimmed.size() >= 2 && trimmed.at(0) == QLatin1Char('*') && trimmed.at(1).isDigit();
}

QStringList linesOf(const QString& text) {
    // Runs of CR and LF split the text and empty parts are dropped, so "a\r\n\r\nb" gives two
    // lines.
    static const QRegularExpression ends(QStringLiteral("[\r\n]+"));
    return text.split(ends, Qt::SkipEmptyParts);
}
}  // namespace

qsizetype LineStep::replyEnd(const QString& text, qint16 packetEnd) {
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        const QString line = text.mid(lineStart, i - lineStart);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\r') && end < text.size() && text.at(end) == QLatin1Char('\n')) ++end;
        lineStart = end;
        // With packetEnd 0, blank lines are skipped. For "\r\nOK\r\nX", the empty first line is
        // passed over and the result is 6, after "OK\r\n". Text that has no line end after its
        // ending line gives -1.
        const bool ends = packetEnd == 0 ? !line.trimmed().isEmpty() || line.contains(u'*')
                                         : isAcknowledgement(line);
        if (ends) return end;
        // Moves i to the last character consumed, so that an LF paired with its CR is not read as
        // a line of its own.
        i = end - 1;
    }
    return -1;
}

bool LineStep::onlyAcknowledgements(const QString& text) {
    for (const QString& line : linesOf(text)) {
        if (!isBlank(line) && !isAcknowledgement(line)) return false;
    }
    return true;
}

int LineStep::acknowledgementCount(const QString& text) {
    int count = 0;
    for (const QString& line : linesOf(text)) {
        if (isAcknowledgement(line)) ++count;
    }
    return count;
}

bool LineStep::strayBeforeSend(const QString& waiting, qint64 nowMs) {
    if (isBlank(waiting)) return false;
    if (m_resynchronising) {
        qCDebug(lcWire) << "dropped" << waiting.size() << "characters while resynchronising";
        return false;
    }
    if (nowMs <= m_ackOwedUntil && onlyAcknowledgements(waiting)) {
        qCDebug(lcWire) << "dropped the owed acknowledgement" << waiting.trimmed();
        // Only one owed acknowledgement is forgiven; a second copy within the window counts as
        // stray.
        m_ackOwedUntil = std::numeric_limits<qint64>::min();
        return false;
    }
    qCWarning(lcWire) << "stray input before a command:" << waiting.left(80);
    m_stray = waiting;
    return true;
}

void LineStep::exchanged(bool waitForAck, qint16 packetEnd, qint16 timeout, const QString& reply,
                         qint64 nowMs) {
    const qint64 windowMs =
        std::max<qint64>(qint64(std::max<qint16>(timeout, 0)) * 1000, ShortestAckWindowMs);
    // When nothing is owed, the deadline becomes the smallest value, so nowMs never falls within
    // it.
    const bool owed = !waitForAck || (packetEnd == 0 && acknowledgementCount(reply) == 0);
    m_ackOwedUntil = owed ? nowMs + windowMs : std::numeric_limits<qint64>::min();
}
