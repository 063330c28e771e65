#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Writes the whole file or nothing: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is on disk. A failure halfway keeps the old copy.
// A target that exists and is not a regular file (a device, a named pipe, a folder) is refused
// and left as it is: replacing it would turn /dev/... into a plain file. errorText, when given,
// receives what went wrong.
bool saveFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);
// Why saveFileAtomically would refuse the path before writing anything (it exists and is not a
// regular file); "" when it would not. Lets a caller refuse before long work.
QString outputRefusal(const QString& path);

inline constexpr qint64 MaxTextFileBytes = 64 * 1024 * 1024;

// The whole file, or nothing when it cannot be read. Only a regular file is read: a device or a
// named pipe is refused at once rather than read without end or waited on. Reading stops past
// maxBytes whatever size the file claims. errorText, when given, receives the system's (or this
// reader's) description of what went wrong, for windows that show it to the technician.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = MaxTextFileBytes,
                                        QString* errorText = nullptr);

// File names as the system holds them, bytes, to the program's text and back without loss. On
// Linux a name is bytes that are usually UTF-8; a byte that is not part of valid UTF-8 is kept
// as the code unit U+DC00 + byte (which valid UTF-8 never yields), so a name from another
// encoding still opens. The readers and writers above take names in this form.
QString fileNameFromNative(const QByteArray& name);
QByteArray nativeFileName(const QString& name);
// The program's command line in that form (QCoreApplication::arguments() replaces such bytes).
QStringList argumentsFromNative(int argc, const char* const* argv);
