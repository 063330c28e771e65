#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Copies of an instrument's tables as they were just before a write changed them, kept per
// instrument (by its serial number) in the application's data folder. A restore from the wrong
// file, or a write that was a mistake, can then be undone from the copy.
class SnapshotStore {
public:
    enum class Kind { Factors, Specifications };

    // root: the folder that holds a folder per instrument.
    explicit SnapshotStore(QString root = defaultRoot());
    // "<application data>/snapshots".
    static QString defaultRoot();
    // The store in folder, or in the default one when folder is empty.
    static SnapshotStore in(const QString& folder) {
        return SnapshotStore(folder.isEmpty() ? defaultRoot() : folder);
    }

    // Writes content as "<serial>/factors-20261213-023000.cal" (or "specifications-....spec")
    // and returns its path; "" when it could not be written.
    QString save(const QString& serialNumber, Kind kind, const QByteArray& content,
                 const QDateTime& at) const;
    // The snapshots of one instrument and kind, newest first.
    QStringList list(const QString& serialNumber, Kind kind) const;
    // The instrument's folder. A serial number is the instrument's own text: only letters,
    // digits, "-" and "_" of it name the folder, so it can never point elsewhere. When that
    // leaves nothing ("", "..") or more than MaxPlainFolderName characters, the folder is the
    // first HashedPrefix of them ("unknown" for none), "~" and a short hash of the serial
    // number: bounded, and distinct for distinct serial numbers.
    QString folder(const QString& serialNumber) const;
    static QString folderName(const QString& serialNumber);

    static constexpr qsizetype MaxPlainFolderName = 64;
    static constexpr qsizetype HashedPrefix = 32;
    static constexpr qsizetype HashDigits = 16;

private:
    QString m_root;
};
