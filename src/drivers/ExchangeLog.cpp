/*
 * Keeps a bounded, oldest-first record of line events, each stamped with monotonic and wall time,
 * with its text escaped onto one line. Every add also writes the formatted line to the wire
 * logging category and emits appended. When the log is full, the oldest entry leaves first and the
 * signal says so. The short add stamps the entry with the clock's present time; the long one
 * back-dates the wall time by the same distance.
 */
#include "ExchangeLog.h"

#include "platform/Clock.h"
#include "platform/WireLog.h"

// Capacity is clamped to at least one, so the full check never pops from an empty deque.
ExchangeLog::ExchangeLog(Clock& clock, qsizetype capacity, QObject* parent)
    : QObject(parent), m_clock(clock), m_capacity(std::max<qsizetype>(capacity, 1)) {}

void ExchangeLog::add(Event event, const QString& link, const QString& text) {
    add(event, link, text, m_clock.monotonicMs());
}

void ExchangeLog::add(Event event, const QString& link, const QString& text, qint64 atMs) {
    // Example: monotonic now 10000 ms and atMs 9250 give ago 750, so the wall time is the present
    // date-time minus 750 ms.
    const qint64 ago = m_clock.monotonicMs() - atMs;
    Entry entry{atMs, m_clock.currentDateTime().addMSecs(-ago), event, link, readable(text)};
    qCDebug(lcWire).noquote() << format(entry);
    // Taken before popping, so the signal can report whether the oldest entry went.
    const bool full = size() >= m_capacity;
    if (full) m_entries.pop_front();
    m_entries.push_back(entry);
    emit appended(m_entries.back(), full);
}

void ExchangeLog::clear() {
    m_entries.clear();
    emit cleared();
}

QString ExchangeLog::readable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\r')
            shown += QStringLiteral("\\r");
        else if (code == u'\n')
            shown += QStringLiteral("\\n");
        else if (code == u'\t')
            shown += QStringLiteral("\\t");
        else if (code == u'\\')
            shown += QStringLiteral("\\\\");
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            shown += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString ExchangeLog::eventName(Event event) {
    switch (event) {
    case Event::Sent:
        return QStringLiteral("sent");
    case Event::Received:
        return QStringLiteral("received");
    case Event::Dropped:
        return QStringLiteral("dropped");
    case Event::Ended:
        return QStringLiteral("end");
    }
    return {};
}

QString ExchangeLog::format(const Entry& entry) {
    // Event names are padded to eight characters so the text column lines up; 12345 ms shows as
    // "12.345s".
    return QStringLiteral("%1 %2 [%3] %4 %5")
        .arg(entry.wallTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
             QStringLiteral("%1s").arg(double(entry.monotonicMs) / 1000.0, 0, 'f', 3),
             entry.link, eventName(entry.event).leftJustified(8), entry.text);
}
