#pragma once

#include "caldata/CalFactorData.h"
#include "caldata/FactorTables.h"
#include "caldata/RangeCatalogue.h"
#include "platform/TextFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Three backups of one instrument, a year apart: two snapshots named by their time in the
// instrument's folder and one copy elsewhere ("copy, bench.cal", its time the file's own).
// Range 5 Positive steps up most into the last; range 2's third factor drops into the second
// and is missing from the last; range 12 wanders; range 5's second factor never moves.
struct DriftBackups {
    QTemporaryDir root;
    QStringList paths;  // oldest first
    QList<QDateTime> times;

    static constexpr const char* Serial = "SIM00001";

    DriftBackups() {
        const QStringList stamps{QStringLiteral("20240110-090000"), QStringLiteral("20250110-090000")};
        QDir(root.path()).mkpath(QString::fromLatin1(Serial));
        QDir(root.path()).mkpath(QStringLiteral("elsewhere"));
        for (const QString& stamp : stamps) {
            paths << root.filePath(QString::fromLatin1(Serial) + QStringLiteral("/factors-") +
                                   stamp + QStringLiteral(".cal"));
            times << QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
        }
        paths << root.filePath(QStringLiteral("elsewhere/copy, bench.cal"));
        times << QDateTime(QDate(2026, 1, 12), QTime(14, 30));
        // range, column, its text in each backup
        struct Factor {
            int range, column;
            const char* text[3];
        };
        const Factor factors[] = {{5, 1, {"1000", "1002", "1150"}}, {5, 2, {"50", "50", "50"}},
                                  {2, 3, {"200", "120", ""}},       {12, 1, {"-30", "-31", "-29"}},
                                  {3, 1, {"7000", "7003", "7001"}}, {3, 2, {"12", "15", "19"}}};
        for (int at = 0; at < 3; ++at) {
            CalFactors::Table table;
            for (int range = 1; range <= CalFactors::LastRange; ++range)
                table << QStringList{rangeLabel(range)};
            for (const Factor& f : factors) set(table, f.range, f.column, f.text[at]);
            saveFileAtomically(paths.at(at), CalFactors::writeCalFile(table));
        }
        QFile copy(paths.at(2));
        copy.open(QIODevice::ReadWrite);
        copy.setFileTime(times.at(2), QFileDevice::FileModificationTime);
    }

    QString snapshotRoot() const { return root.path(); }

    static void set(CalFactors::Table& table, int range, int column, const char* text) {
        QStringList& row = table[range - 1];
        while (row.size() <= column) row << QString();
        row[column] = QString::fromLatin1(text);
    }
};
