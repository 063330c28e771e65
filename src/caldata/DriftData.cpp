/*
 * Turns a series of factor backups into drift figures. The CalFactors functions lay out a drift
 * table, one row per moved cell with its text in each backup, the overall change and the largest
 * step, and write it as CSV. DriftData dates each backup from its file name, then from the
 * folder's change log, then from the file's modification time. DriftModel keeps the loaded backups
 * sorted by that time. tables, names and series all index by that order, so adding a backup or
 * editing a time re-sorts, and each plotted point carries its backup's index to match drift's
 * largestStepAt.
 */
#include "DriftData.h"

#include "CalFactorData.h"
#include "RangeCatalogue.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace CalFactors {

QString csvField(const QString& text) {
    // Quotes only a field holding a comma, quote, CR or LF. Inner quotes are doubled: 2"V becomes
    // "2""V".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Uses 15 significant digits in 'g' form, so a small difference between two factors is not rounded
// away.
QString driftNumber(double value) { return QString::number(value, 'g', 15); }

QStringList driftValues(const QList<Table>& series, const Drift& d) {
    QStringList texts;
    // The range is 1-based, hence range - 1. A backup missing that row or column gives an empty
    // text through value.
    for (const auto& table : series) texts << table.value(d.range - 1).value(d.column).trimmed();
    return texts;
}

DriftTable driftTable(const QList<Table>& series, const QStringList& names) {
    DriftTable out;
    out.header = {QStringLiteral("range"), QStringLiteral("label"), QStringLiteral("factor")};
    // One column per backup name sits between the cell's identity and the summary columns. names
    // must run parallel to series.
    out.header << names;
    out.header << QStringLiteral("change") << QStringLiteral("largest step")
               << QStringLiteral("largest step to");
    for (const Drift& d : drift(series)) {
        QStringList row{QString::number(d.range), rangeLabel(d.range), columnName(d.column)};
        row << driftValues(series, d);
        // change is last minus first. A largestStepAt outside names gives an empty cell.
        row << driftNumber(d.last - d.first) << driftNumber(d.largestStep)
            << names.value(d.largestStepAt);
        out.rows << row;
    }
    return out;
}

QString driftCsv(const DriftTable& table) {
    const auto line = [](const QStringList& fields) {
        QStringList quoted;
        for (const QString& field : fields) quoted << csvField(field);
        return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    QString csv = line(table.header);
    for (const QStringList& row : table.rows) csv += line(row);
    return csv;
}

}  // namespace CalFactors

namespace DriftData {

QString sourceText(TimeSource source) {
    switch (source) {
        case TimeSource::SnapshotName: return QStringLiteral("snapshot name");
        case TimeSource::ChangeLog: return QStringLiteral("change log");
        case TimeSource::FileTime: return QStringLiteral("file time");
        case TimeSource::Edited: return QStringLiteral("edited");
    }
    // Reached only for a value outside the enum, which gives an empty text.
    return QString();
}

std::optional<QDateTime> timeFromSnapshotName(const QString& fileName) {
    // The optional three-digit part is matched but left out of the time. Only the file name is
    // matched, never its directory.
    static const QRegularExpression pattern(
        QStringLiteral("^factors-(\\d{8}-\\d{6})(-\\d{3})?\\.cal$"));
    const auto match = pattern.match(QFileInfo(fileName).fileName());
    if (!match.hasMatch()) return std::nullopt;
    const QDateTime time =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    // A name whose digits form no real date or time, such as month 13, gives nothing.
    if (!time.isValid()) return std::nullopt;
    return time;
}

std::optional<QDateTime> timeFromChangeLog(const QString& logText, const QString& fileName) {
    const QString wanted = QFileInfo(fileName).fileName();
    if (wanted.isEmpty()) return std::nullopt;
    // A record is a head line (its time first) and indented lines under it.
    std::optional<QDateTime> recordTime;
    for (const QString& line : logText.split(QLatin1Char('\n'))) {
        if (line.isEmpty()) continue;
        if (!line.startsWith(QLatin1Char(' '))) {
            const QDateTime at =
                QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODate);
            // A head line whose time cannot be read clears recordTime, so the snapshot lines under
            // it are skipped rather than credited to an earlier record.
            recordTime = at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
            continue;
        }
        static const QString snapshot = QStringLiteral("snapshot: ");
        const QString text = line.trimmed();
        if (recordTime && text.startsWith(snapshot) &&
            QFileInfo(text.mid(snapshot.size())).fileName() == wanted)
            return recordTime->toLocalTime();
    }
    return std::nullopt;
}

BackupTime backupTime(const QString& path) {
    const QFileInfo info(path);
    // The sources are tried in order: name, then change log, then file time. A missing or
    // unreadable log falls through to the file time.
    if (const auto named = timeFromSnapshotName(info.fileName()))
        return {*named, TimeSource::SnapshotName};
    const QString log = info.dir().filePath(QStringLiteral("changes.log"));
    if (const auto text = readWholeFile(log)) {
        if (const auto logged = timeFromChangeLog(QString::fromUtf8(*text), info.fileName()))
            return {*logged, TimeSource::ChangeLog};
    }
    return {info.lastModified(), TimeSource::FileTime};
}

QString DriftModel::addFile(const QString& path) {
    QString reason;
    const auto content = readWholeFile(path, MaxTextFileBytes, &reason);
    // Returns an empty text on success; any other text is the reason the file was not added.
    if (!content) return reason;
    const CalFactors::CalFile file = CalFactors::readCalFile(*content);
    if (!file.complete)
        return QStringLiteral("it has more rows than the instrument has ranges: not a factor backup");
    const BackupTime time = backupTime(path);
    addBackup({path, time.time, time.source, file.rows});
    return QString();
}

void DriftModel::addBackup(Backup backup) {
    m_backups << std::move(backup);
    sort();
}

void DriftModel::remove(int index) {
    // Removal keeps the remaining order, so no re-sort is needed. An index out of range is
    // ignored.
    if (index >= 0 && index < m_backups.size()) m_backups.removeAt(index);
}

void DriftModel::setTime(int index, const QDateTime& time) {
    // An invalid time is ignored, so the backup keeps its old time and source.
    if (index < 0 || index >= m_backups.size() || !time.isValid()) return;
    m_backups[index].time = time;
    m_backups[index].source = TimeSource::Edited;
    sort();
}

void DriftModel::sort() {
    // A stable sort keeps backups with equal times in the order they were added.
    std::stable_sort(m_backups.begin(), m_backups.end(),
                     [](const Backup& a, const Backup& b) { return a.time < b.time; });
}

bool DriftModel::contains(const QString& path) const {
    // Compares absolute paths, so the same file reached through a different relative path counts
    // as present.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    return std::any_of(m_backups.begin(), m_backups.end(), [&](const Backup& b) {
        return QFileInfo(b.path).absoluteFilePath() == wanted;
    });
}

QList<CalFactors::Table> DriftModel::tables() const {
    QList<CalFactors::Table> tables;
    for (const Backup& b : m_backups) tables << b.table;
    return tables;
}

QStringList DriftModel::names() const {
    QStringList names;
    for (const Backup& b : m_backups) names << b.path;
    return names;
}

QList<CalFactors::Drift> DriftModel::moved() const { return CalFactors::drift(tables()); }

Series DriftModel::series(int range, int column) const {
    Series s{range, column, {}, std::nullopt, 0};
    for (int at = 0; at < m_backups.size(); ++at) {
        const QString text = m_backups.at(at).table.value(range - 1).value(column).trimmed();
        bool ok = false;
        // Read as the arithmetic reads it (C locale, finite), so a point is plotted exactly
        // where the drift counts one.
        const double value = QLocale::c().toDouble(text, &ok);
        // A backup whose text is empty or not a number gives no point. Each point keeps its backup
        // index, so a skipped backup shifts no later index.
        if (ok && std::isfinite(value)) s.points << Series::Point{m_backups.at(at).time, value, at};
    }
    // The step is the tool's, so the plot marks what the CSV names.
    for (const CalFactors::Drift& d : moved()) {
        if (d.range != range || d.column != column) continue;
        // Starts at 1 because a step needs a plotted point before it; a step to the first point is
        // never marked.
        for (int p = 1; p < s.points.size(); ++p) {
            if (s.points.at(p).backup == d.largestStepAt) {
                s.stepTo = p;
                s.step = d.largestStep;
            }
        }
    }
    return s;
}

CalFactors::DriftTable DriftModel::table() const {
    return CalFactors::driftTable(tables(), names());
}

QString DriftModel::csv() const { return CalFactors::driftCsv(table()); }

}  // namespace DriftData
