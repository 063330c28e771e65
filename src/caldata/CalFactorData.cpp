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

WriteOutcome judgeSetCal(const Reply& reply) {
    if (reply.accepted()) return WriteOutcome::Written;
    if (reply.startsWith(Ack::CalPasswordNeeded)) return WriteOutcome::PasswordNeeded;
    return WriteOutcome::Refused;
}

GridWriteRules writeRules() {
    GridWriteRules rules;
    rules.mode = ProtectedMode::Setup;
    rules.writable = [](int row, int column) {
        return row + 1 <= LastRange && column < WritableFactors;
    };
    rules.command = [](int row, int column, const QString& text) -> std::optional<QString> {
        const auto value = factorValue(text);
        if (!value) return std::nullopt;
        return setCalCommand(column, row + 1, *value);
    };
    rules.judge = judgeSetCal;
    rules.passwordNeeded = QStringLiteral("Password Needed");
    return rules;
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

void forEachFileLine(const QByteArray& content, const std::function<bool(QStringView)>& take) {
    const qsizetype skipped = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QString text = QString::fromLatin1(QByteArrayView(content).sliced(skipped));
    const QStringView all(text);

    qsizetype from = 0;
    while (from < all.size()) {
        qsizetype end = from;
        while (end < all.size() && all.at(end) != QLatin1Char('\r') &&
               all.at(end) != QLatin1Char('\n'))
            ++end;
        if (!take(all.mid(from, end - from))) return;
        from = end;
        if (from < all.size() && all.at(from) == QLatin1Char('\r')) ++from;
        if (from < all.size() && all.at(from) == QLatin1Char('\n')) ++from;
    }
}

CalFile readCalFile(const QByteArray& content) {
    CalFile file;
    forEachFileLine(content, [&file](QStringView line) {
        if (file.rows.size() == LastRange) {
            file.complete = false;
            return false;
        }
        file.rows << lineFields(line, GridColumns);
        return true;
    });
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
