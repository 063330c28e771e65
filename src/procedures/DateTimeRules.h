#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// How the calibrator's clock is read and set: the text its "T" reply carries, the ten digits
// its set command takes, and how a date and time is shown on screen.
namespace DateTimeRules {

inline const QString ReadCommand = QStringLiteral("T");
inline const QString SetCommand = QStringLiteral("SYSTEM:SETDATE ");
inline const QString InvalidReply = QStringLiteral("Invalid Reply");
// Shown instead of sending a date the calibrator cannot hold.
inline const QString YearOutOfRange =
    QStringLiteral("The calibrator's clock holds the years 2000 to 2099 only: nothing was sent.");

// The set command writes the year with two digits, which the calibrator reads as 20YY.
constexpr int FirstYear = 2000;
constexpr int LastYear = 2099;
bool holdsYear(int year);

// DDMMYYhhmm: day, month, the year's last two digits, hour (0-23) and minute, two digits each,
// seconds dropped. Empty when the date is invalid or outside the years the calibrator holds.
QString setDigits(const QDateTime& at);
QString setCommand(const QDateTime& at);

// The calibrator's date and time from its "T" reply: the fourth line is the date, the fifth the
// time. Empty when the reply has fewer lines or either line is not a real date or time.
std::optional<QDateTime> meterDateTime(const QString& reply);
// A date line as the calibrator writes it, day first ("31/12/26", "31.12.2026"), or in ISO
// form; a two-digit year is 20YY, the only century the calibrator holds.
std::optional<QDate> readDate(const QString& text);
// "14:05" or "14:05:37".
std::optional<QTime> readTime(const QString& text);

// The date in the locale's long form, a blank, the time in its short form.
QString screenText(const QDateTime& at, const QLocale& locale = QLocale());

}  // namespace DateTimeRules
