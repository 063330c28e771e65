#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <bitset>
#include <optional>

// The calibrator's record of past calibrations as the history window reads it, apart from the
// window: the CALIBRATION:HISTORY reply, the dates in it, and the lines the lists show.
namespace CalHistory {

inline constexpr int RangeFlags = 150;  // range numbers 0..149

inline const QString ReadCommand = QStringLiteral("CALIBRATION:HISTORY");
inline constexpr qint16 ReadTimeoutS = 10;

struct Event {
    QDateTime when;
    bool dateValid = false;
    std::bitset<RangeFlags> ranges;
};

// The events in slots 0..n, slot k opened by the k-th "DATE" line. Slot 0 collects "RANGE"
// lines that come before any "DATE" line and is never shown; slot 1 exists even when no "DATE"
// line does. A "RANGE" field counts when its number lies above 0 and below 149.
QList<Event> eventsFromReply(const QString& reply);

// A date as the instrument writes it ("12-MAR-2025 14:05"), in ISO 8601 ("2025-03-12",
// "2025-03-12T14:05:33") or day/month/year ("12/03/2025", "12.03.25 14:05"); nothing for any
// other text. Two-digit years below 70 are this century's.
std::optional<QDateTime> readDate(const QString& text);

// "12-Mar-25" in the names of the given locale.
QString mediumDate(const QDate& date, const QLocale& locale);

// One line per event from the last slot down to slot 1, so the most recent event comes first;
// " --- " for an event whose date could not be read.
QStringList eventLines(const QList<Event>& events, const QLocale& locale);

// The slot that line selectedLine of eventLines shows; nothing when it shows none.
std::optional<qsizetype> eventOfLine(qsizetype selectedLine, qsizetype lineCount,
                                     qsizetype lastSlot);

// "20V DC (3)" for each range of the event, in ascending order.
QStringList rangeEntries(const Event& event);

// An event as the timeline places it: its time, its slot (as eventOfLine numbers it) and its
// range entries.
struct TimelineEvent {
    QDateTime when;
    qsizetype slot = 0;
    QStringList ranges;
};
// The shown events whose date could be read, oldest first; an event without a date has no
// place on a time axis. Two events of the same time keep the instrument's order.
QList<TimelineEvent> timeline(const QList<Event>& events);

}  // namespace CalHistory
