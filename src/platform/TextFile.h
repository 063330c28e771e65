#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the whole file or nothing: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is on disk. A failure halfway keeps the old copy.
bool saveFileAtomically(const QString& path, const QByteArray& bytes);

inline constexpr qint64 MaxTextFileBytes = 64 * 1024 * 1024;

// The whole file, or nothing when it cannot be read. Files larger than maxBytes are refused
// rather than read into memory. errorText, when given, receives the system's description of
// what went wrong, for windows that show it to the technician.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = MaxTextFileBytes,
                                        QString* errorText = nullptr);
