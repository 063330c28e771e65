/*
 * Turns workstation times into the calibrator's set command, and its read reply back into times.
 * setDigits refuses a time the two-digit year cannot carry. setCommand adds the prefix only to
 * accepted digits. meterDateTime takes the date and time lines of the reply and hands them to
 * readDate and readTime, which give nothing for text that is not a real date or time.
 */
#include "DateTimeRules.h"

#include <QRegularExpression>

#include "link/Utility.h"

namespace DateTimeRules {

bool holdsYear(int year) { return year >= FirstYear && year <= LastYear; }

QString setDigits(const QDateTime& at) {
    const QDate date = at.date();
    const QTime time = at.time();
    if (!date.isValid() || !time.isValid() || !holdsYear(date.year())) return QString();
    // Plain ASCII digits whatever the locale: the calibrator reads nothing else.
    return QString::asprintf("%02d%02d%02d%02d%02d", date.day(), date.month(), date.year() % 100,
                             time.hour(), time.minute());
}

QString setCommand(const QDateTime& at) {
    const QString digits = setDigits(at);
    return digits.isEmpty() ? QString() : SetCommand + digits;
}

std::optional<QDate> readDate(const QString& text) {
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{2}|\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QString line = text.trimmed();
    int year = 0;
    int month = 0;
    int day = 0;
    if (const auto match = dayFirst.match(line); match.hasMatch()) {
        day = match.captured(1).toInt();
        month = match.captured(3).toInt();
        const QString yearText = match.captured(4);
        // A two-digit year is counted from 2000, so "26" gives 2026; a four-digit year stands as
        // written.
        year = yearText.toInt() + (yearText.size() == 2 ? FirstYear : 0);
    } else if (const auto match = iso.match(line); match.hasMatch()) {
        year = match.captured(1).toInt();
        month = match.captured(2).toInt();
        day = match.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    // QDate checks the fields, so "31/02/26" matches the pattern and still ends here as nothing.
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QTime> readTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    // Seconds are 0 when the third group is absent; "25:00" matches the pattern but QTime refuses
    // it.
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).isEmpty() ? 0 : match.captured(3).toInt());
    if (!time.isValid()) return std::nullopt;
    return time;
}

std::optional<QDateTime> meterDateTime(const QString& reply) {
    const QStringList lines = SplitLines(reply);
    // Indexes 3 and 4 need at least five lines.
    if (lines.size() - 1 < 4) return std::nullopt;
    const auto date = readDate(lines.at(3));
    const auto time = readTime(lines.at(4));
    if (!date || !time) return std::nullopt;
    return QDateTime(*date, *time);
}

QString screenText(const QDateTime& at, const QLocale& locale) {
    return locale.toString(at.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           locale.toString(at.time(), QLocale::ShortFormat);
}

}  // namespace DateTimeRules
