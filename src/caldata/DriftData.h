#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "FactorTables.h"

// The drift of the factors across backups, apart from any window: the table the tool prints as
// CSV and the drift window shows and exports, and the backups a technician chose, in time order.
namespace CalFactors {

// The drift table: a header and one row per factor that moved, fields unquoted.
// Header: range, label, factor, one column per backup (named by names), change, largest step,
// largest step to. A backup without a number for the factor is an empty field.
struct DriftTable {
    QStringList header;
    QList<QStringList> rows;
};
DriftTable driftTable(const QList<Table>& series, const QStringList& names);

// Every backup's text of one factor, oldest first; "" where a backup has none.
QStringList driftValues(const QList<Table>& series, const Drift& d);

// A field quoted when it holds a comma, a quote or a line break (RFC 4180), so a file name of
// any kind stays one field.
QString csvField(const QString& text);

// The table as CSV: lines ending in "\n", fields separated by ",".
QString driftCsv(const DriftTable& table);

// How a drift number is written: up to 15 significant digits, never rounded to what a double
// prints by default.
QString driftNumber(double value);

}  // namespace CalFactors

namespace DriftData {

// Where a backup's time came from, so the window can say how far to trust it.
enum class TimeSource { SnapshotName, ChangeLog, FileTime, Edited };
QString sourceText(TimeSource source);

// "factors-20261213-023000.cal" (and "factors-20261213-023000-002.cal", the second copy of that
// second) carries the time the snapshot was taken, local time.
std::optional<QDateTime> timeFromSnapshotName(const QString& fileName);

// The time of the change-log record whose "snapshot:" line names fileName (its file name, the
// folder aside), the first such record; nothing when none does.
std::optional<QDateTime> timeFromChangeLog(const QString& logText, const QString& fileName);

struct BackupTime {
    QDateTime time;
    TimeSource source = TimeSource::FileTime;
};
// The time from the name, else from the change log beside the file, else the file's own
// modification time: a copied file loses the last, which is why the window lets it be edited.
BackupTime backupTime(const QString& path);

struct Backup {
    QString path;
    QDateTime time;
    TimeSource source = TimeSource::FileTime;
    CalFactors::Table table;
};

// One chosen factor across the backups that hold a number for it, in time order.
struct Series {
    struct Point {
        QDateTime time;
        double value = 0;
        int backup = 0;  // index into the model's backups
    };
    int range = 0;
    int column = 0;
    QList<Point> points;
    // The largest step, from point stepTo - 1 to point stepTo; nothing when the factor
    // stayed the same.
    std::optional<int> stepTo;
    double step = 0;
};

// The backups a technician chose, kept in time order (a tie keeps the order they came in).
class DriftModel {
public:
    // Reads a ".cal" file and times it; "" when added, else why not.
    QString addFile(const QString& path);
    void addBackup(Backup backup);
    void remove(int index);
    // The technician's own time for a backup; the order follows it.
    void setTime(int index, const QDateTime& time);
    void clear() { m_backups.clear(); }

    const QList<Backup>& backups() const { return m_backups; }
    bool contains(const QString& path) const;
    QList<CalFactors::Table> tables() const;
    // The backups as the tool names them: their paths.
    QStringList names() const;

    // The factors that moved, by the tool's arithmetic over the backups in time order.
    QList<CalFactors::Drift> moved() const;
    Series series(int range, int column) const;
    CalFactors::DriftTable table() const;
    // What `calsetup factors drift --csv` prints for the same files in this order.
    QString csv() const;

private:
    void sort();
    QList<Backup> m_backups;
};

}  // namespace DriftData
