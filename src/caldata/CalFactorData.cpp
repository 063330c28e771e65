#include "CalFactorData.h"

#include "RangeCatalogue.h"
#include "link/Numbers.h"
#include "link/Utility.h"

#include <QLocale>

namespace CalFactors {

QStringList headerCaptions() {
    QStringList captions{QStringLiteral("Positive"), QStringLiteral("Negative"),
                         QStringLiteral("Zero"), QStringLiteral("Misc")};
    for (qint16 f = 1; f <= 30; ++f) captions << FrequencyName(f);
    while (captions.size() < GridColumns - 1) captions << QString();
    return captions;
}

std::optional<QStringList> rowFromCalPrint(const QString& reply) {
    if (reply.isEmpty()) return QStringList();
    const QStringList lines = SplitLines(reply);
    const qsizetype placed = lines.size() - 1;
    if (placed > GridColumns - 1) return std::nullopt;
    QStringList cells;
    for (qsizetype k = 0; k < placed; ++k) {
        cells << (lines.at(k) == QLatin1String("*0") ? QString() : lines.at(k));
    }
    return cells;
}

QString calPrintCommand(int range) { return QStringLiteral("CAL:PRINT ") + QString::number(range); }

QString setCalCommand(int factorIndex, int range, qint32 value) {
    return QStringLiteral("CALIBRATION:SETCAL %1,%2,%3").arg(factorIndex).arg(range).arg(value);
}

WriteOutcome judgeSetCal(const QString& reply) {
    if (reply.startsWith(QStringLiteral("*0"))) return WriteOutcome::Written;
    if (reply.startsWith(QStringLiteral("*7"))) return WriteOutcome::PasswordNeeded;
    return WriteOutcome::Refused;
}

std::optional<qint32> factorValue(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return Numbers::roundToInt32(value);
}

QByteArray writeCalFile(const QList<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        text += row.value(0) + QStringLiteral(" , ");
        for (qsizetype c = 1; c < row.size(); ++c) {
            if (!row.at(c).isEmpty()) text += row.at(c) + QLatin1Char(',');
        }
        text += QStringLiteral("\r\n");
    }
    return text.toLatin1();
}

QStringList lineFields(QStringView line, qsizetype maxFields) {
    QStringList cells;
    qsizetype from = 0;
    while (cells.size() < maxFields) {
        const qsizetype comma = line.indexOf(QLatin1Char(','), from);
        if (comma < 0) break;
        cells << trimBlanks(line.mid(from, comma - from).toString());
        from = comma + 1;
    }
    return cells;
}

QStringList fileLines(const QByteArray& content) {
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = QString::fromLatin1(bytes);

    QStringList lines;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') &&
               text.at(end) != QLatin1Char('\n'))
            ++end;
        lines << text.mid(from, end - from);
        from = end;
        if (from < text.size() && text.at(from) == QLatin1Char('\r')) ++from;
        if (from < text.size() && text.at(from) == QLatin1Char('\n')) ++from;
    }
    return lines;
}

CalFile readCalFile(const QByteArray& content) {
    CalFile file;
    for (const QString& line : fileLines(content)) {
        if (file.rows.size() == LastRange) {
            file.complete = false;
            break;
        }
        file.rows << lineFields(line, GridColumns);
    }
    return file;
}

QString proposedFileName(const QDate& today) {
    return QStringLiteral("CalibratorBackup-") + fileDateStamp(today) + QStringLiteral(".cal");
}

QString fileDateStamp(const QDate& day) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QStringLiteral("%1%2%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[day.month() - 1]))
        .arg(day.year() % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace CalFactors
