#include "Snapshots.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "platform/TextFile.h"

namespace {
QString prefix(SnapshotStore::Kind kind) {
    return kind == SnapshotStore::Kind::Factors ? QStringLiteral("factors-")
                                                : QStringLiteral("specifications-");
}

QString extension(SnapshotStore::Kind kind) {
    return kind == SnapshotStore::Kind::Factors ? QStringLiteral(".cal") : QStringLiteral(".spec");
}
}  // namespace

SnapshotStore::SnapshotStore(QString root) : m_root(std::move(root)) {}

QString SnapshotStore::defaultRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/snapshots");
}

QString SnapshotStore::folderName(const QString& serialNumber) {
    QString name;
    for (const QChar c : serialNumber) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
        else if (c == QLatin1Char('-') || c == QLatin1Char('_'))
            name += c;
    }
    if (!name.isEmpty() && name.size() <= MaxPlainFolderName) return name;
    // A name left empty, or too long for the file system, is told apart by a hash of the whole
    // serial number; "~" never comes out of the filter above, so such a name cannot meet the
    // folder of another instrument's ordinary serial number.
    const QByteArray hash =
        QCryptographicHash::hash(serialNumber.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString readable = name.isEmpty() ? QStringLiteral("unknown") : name.left(HashedPrefix);
    return readable + QLatin1Char('~') + QString::fromLatin1(hash.left(HashDigits));
}

QString SnapshotStore::folder(const QString& serialNumber) const {
    return m_root + QLatin1Char('/') + folderName(serialNumber);
}

QString SnapshotStore::save(const QString& serialNumber, Kind kind, const QByteArray& content,
                            const QDateTime& at) const {
    const QString dir = folder(serialNumber);
    if (!QDir().mkpath(dir)) return QString();
    const QString stem =
        dir + QLatin1Char('/') + prefix(kind) + at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Two writes within a second keep both copies; the number keeps them in order by name.
    QString path = stem + extension(kind);
    for (int n = 2; QFileInfo::exists(path); ++n) {
        if (n > 999) return QString();
        path = stem + QStringLiteral("-%1").arg(n, 3, 10, QLatin1Char('0')) + extension(kind);
    }
    return saveFileAtomically(path, content) ? path : QString();
}

QStringList SnapshotStore::list(const QString& serialNumber, Kind kind) const {
    QDir dir(folder(serialNumber));
    QStringList names =
        dir.entryList({prefix(kind) + QLatin1Char('*') + extension(kind)}, QDir::Files);
    // By the time in the name, and a second copy of the same second after the first: compared
    // without the extension, which would put "...000.cal" after "...000-002.cal".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).completeBaseName() > QFileInfo(b).completeBaseName();
    });
    QStringList paths;
    for (const QString& name : names) paths << dir.filePath(name);
    return paths;
}
