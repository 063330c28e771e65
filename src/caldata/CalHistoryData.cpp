/*
 * Turns the text of the calibrator's history reply into numbered event slots and derives from them
 * what the history window shows. eventsFromReply fills the slots and uses readDate for the text
 * after each DATE line. eventLines and eventOfLine number the event list's lines in reverse slot
 * order, rangeEntries names the ranges of one slot, and timeline orders the dated slots by time.
 * No function keeps state between calls.
 */
#include "CalHistoryData.h"

#include <algorithm>

#include "RangeCatalogue.h"
#include "link/Numbers.h"
#include "link/Utility.h"

#include <QRegularExpression>

namespace CalHistory {

namespace {
constexpr int FirstUnrecordedRange = 149;

// Four-digit years pass unchanged; two digits pivot at 70, so "25" gives 2025 and "85" gives 1985.
int fullYear(const QString& digits) {
    const int year = digits.toInt();
    if (digits.size() > 2) return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

// Accepts any prefix of a month name of at least three letters, in any case: "Mar", "marc" and
// "MARCH" give 3, while "Ma" or "Marchx" give 0.
int monthOfName(const QString& name) {
    static const char* const months[] = {"january", "february", "march",     "april",
                                         "may",     "june",     "july",      "august",
                                         "september", "october", "november", "december"};
    const QString lower = name.toLower();
    for (int m = 0; m < 12; ++m) {
        const QLatin1String full(months[m]);
        if (lower.size() >= 3 && full.startsWith(lower)) return m + 1;
    }
    return 0;
}

// Empty hours mean a date alone, taken as midnight; empty seconds count as 0. A date such as 31
// February or a time such as 25:70 gives nothing.
std::optional<QDateTime> dateTimeOf(int year, int month, int day, const QString& hours,
                                    const QString& minutes, const QString& seconds) {
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    if (hours.isEmpty()) return QDateTime(date, QTime(0, 0));
    const QTime time(hours.toInt(), minutes.toInt(), seconds.isEmpty() ? 0 : seconds.toInt());
    if (!time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

// An optional time after spaces or a "T", anchored at the end of the text. Its three groups come
// after the date's groups, so they are 5 to 7 after dayMonthYear and 4 to 6 after instrumentForm.
const QString TimePart = QStringLiteral(R"((?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)");
}  // namespace

std::optional<QDateTime> readDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;

    // The date as written wins over a zone suffix: the instrument's clock knows no zones.
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (iso.isValid()) return QDateTime(iso.date(), iso.time());

    // The backreference requires both separators to be the same, so "12/03.2025" is refused. The
    // day comes before the month.
    static const QRegularExpression dayMonthYear(
        QStringLiteral(R"(^(\d{1,2})([/.-])(\d{1,2})\2(\d{4}|\d{2}))") + TimePart);
    static const QRegularExpression instrumentForm(
        QStringLiteral(R"(^(\d{1,2})[ -]([A-Za-z]{3,9})\.?[ -](\d{4}|\d{2}))") + TimePart);

    QRegularExpressionMatch m = dayMonthYear.match(t);
    if (m.hasMatch()) {
        return dateTimeOf(fullYear(m.captured(4)), m.captured(3).toInt(), m.captured(1).toInt(),
                          m.captured(5), m.captured(6), m.captured(7));
    }
    m = instrumentForm.match(t);
    if (m.hasMatch()) {
        const int month = monthOfName(m.captured(2));
        if (month == 0) return std::nullopt;
        return dateTimeOf(fullYear(m.captured(3)), month, m.captured(1).toInt(), m.captured(4),
                          m.captured(5), m.captured(6));
    }
    return std::nullopt;
}

QList<Event> eventsFromReply(const QString& reply) {
    // Slots 0 and 1 exist from the start, so an empty reply yields two empty slots, and eventLines
    // shows a single " --- " line.
    QList<Event> events(2);
    qsizetype current = 0;
    for (const QString& line : SplitLines(reply)) {
        const QString upper = line.left(5).toUpper();
        // Only the first five characters are compared, ignoring case. The date is read from
        // whatever follows the four letters; an unreadable date leaves the slot undated but still
        // opened.
        if (upper.startsWith(QLatin1String("DATE"))) {
            ++current;
            if (current >= events.size()) events.resize(current + 1);
            Event& event = events[current];
            event = Event();
            if (const auto when = readDate(line.mid(4))) {
                event.when = *when;
                event.dateValid = true;
            }
        } else if (upper == QLatin1String("RANGE")) {
            for (const QString& field : SplitFields(line.mid(5), QStringLiteral(","))) {
                const double value = Numbers::leadingNumber(field);
                if (value <= 0 || value >= FirstUnrecordedRange) continue;
                // Checked again once rounded: 148.6 would list range 149, which the instrument
                // never records, and 0.4 a range 0 it does not have.
                const auto range = Numbers::roundToInt16(value);
                if (!range || *range < 1 || *range >= FirstUnrecordedRange) continue;
                events[current].ranges.set(size_t(*range));
            }
        }
    }
    return events;
}

QString mediumDate(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QStringLiteral("dd-MMM-yy"));
}

QStringList eventLines(const QList<Event>& events, const QLocale& locale) {
    QStringList lines;
    for (qsizetype slot = events.size() - 1; slot >= 1; --slot) {
        const Event& event = events.at(slot);
        lines << (event.dateValid ? mediumDate(event.when.date(), locale)
                                  : QStringLiteral(" --- "));
    }
    return lines;
}

std::optional<qsizetype> eventOfLine(qsizetype selectedLine, qsizetype lineCount,
                                     qsizetype lastSlot) {
    const qsizetype slot = lineCount - selectedLine;
    if (selectedLine < 0 || slot <= 0 || selectedLine >= lastSlot) return std::nullopt;
    return slot;
}

QStringList rangeEntries(const Event& event) {
    QStringList entries;
    // Range 0 is skipped; eventsFromReply never sets it.
    for (int range = 1; range < RangeFlags; ++range) {
        if (event.ranges.test(size_t(range)))
            entries << RangeName(qint16(range)) + QStringLiteral(" (%1)").arg(range);
    }
    return entries;
}

QList<TimelineEvent> timeline(const QList<Event>& events) {
    QList<TimelineEvent> placed;
    // Starts at slot 1, as eventLines does, so slot 0 never reaches the timeline.
    for (qsizetype slot = 1; slot < events.size(); ++slot) {
        const Event& event = events.at(slot);
        if (event.dateValid && event.when.isValid())
            placed << TimelineEvent{event.when, slot, rangeEntries(event)};
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.when < b.when; });
    return placed;
}

}  // namespace CalHistory
