#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>

class Clock;

// What went over the instrument's line, as whole lines with their times: each command sent, each
// reply heard, what was dropped as belonging to no command, and how each exchange ended. The
// session writes it at the one place exchanges pass; the log window, `calsetup --verbose` and the
// logging category calsetup.wire show it.
class ExchangeLog : public QObject {
    Q_OBJECT
public:
    enum class Event {
        Sent,      // a command as handed to the link, without the line end the link adds
        Received,  // a reply as it came, line ends included
        Dropped,   // input that belonged to no command: late, doubled or stray
        Ended,     // how an exchange ended: reply, refusal, time-out, stop, loss
    };
    struct Entry {
        qint64 monotonicMs = 0;
        QDateTime wallTime;
        Event event = Event::Sent;
        QString link;
        QString text;
    };

    // A day of work at a few exchanges a second fills this in well under an hour; it keeps the
    // last read of all 149 ranges with room to spare (three entries each) and stays a few
    // hundred kilobytes, so the log can stay on for a whole session without growing.
    static constexpr qsizetype DefaultCapacity = 5000;

    explicit ExchangeLog(Clock& clock, qsizetype capacity = DefaultCapacity,
                         QObject* parent = nullptr);

    // at: when it happened on the clock's monotonic time line; the wall time is taken as the
    // same moment.
    void add(Event event, const QString& link, const QString& text, qint64 atMs);
    void add(Event event, const QString& link, const QString& text);

    qsizetype size() const { return qsizetype(m_entries.size()); }
    qsizetype capacity() const { return m_capacity; }
    // Oldest first.
    const Entry& at(qsizetype index) const { return m_entries[std::size_t(index)]; }
    void clear();

    // Control characters escaped (CR LF as \r\n, others as \x1b, a backslash doubled), so that a
    // reply's line ends stay visible, the entry stays one line, and any font shows it.
    static QString readable(const QString& text);
    static QString eventName(Event event);
    // One line: wall time, monotonic seconds, link, event, text.
    static QString format(const Entry& entry);

signals:
    // entry is the newest; when the log was full, its oldest entry went first (droppedOldest).
    void appended(const ExchangeLog::Entry& entry, bool droppedOldest);
    void cleared();

private:
    Clock& m_clock;
    qsizetype m_capacity;
    std::deque<Entry> m_entries;
};
