#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the whole file or nothing: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is on disk. A failure halfway keeps the old copy.
bool saveFileAtomically(const QString& path, const QByteArray& bytes);

// The whole file, or nothing when it cannot be read. Files larger than maxBytes are refused
// rather than read into memory.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = 64 * 1024 * 1024);
