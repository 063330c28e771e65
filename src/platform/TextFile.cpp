#include "TextFile.h"

#include <QFile>
#include <QSaveFile>

bool saveFileAtomically(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes,
                                        QString* errorText) {
    QFile file(path);
    const auto failed = [&](const QString& reason) -> std::optional<QByteArray> {
        if (errorText) *errorText = reason;
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
    if (file.size() > maxBytes) return failed(QStringLiteral("File too large"));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return failed(file.errorString());
    return bytes;
}
