/*
 * Reads and writes whole files and converts between the system's byte file names and the program's
 * text. On Unix the reader opens the file once, checks through fstat that it is a regular file,
 * and reads in chunks up to one byte past the bound. The writer refuses targets that are not
 * regular files. Names that QFile can encode go through QSaveFile; names holding escaped bytes go
 * through saveByName. The name conversion is a lossless round trip: a byte outside valid UTF-8
 * becomes the code unit EscapeBase plus that byte and turns back into the same byte.
 */
#include "TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Bytes asked for per read call when reading a whole file.
constexpr qsizetype ReadChunk = 64 * 1024;
// A byte b that is not valid UTF-8 is held as EscapeBase + b, so byte 0xE9 becomes U+DCE9; only
// bytes 0x80 to 0xFF are ever escaped.
constexpr char16_t EscapeBase = 0xDC00;

// Always returns false, so callers can write "return failed(...)".
bool failed(QString* errorText, const QString& reason) {
    if (errorText) *errorText = reason;
    return false;
}

#ifdef Q_OS_UNIX
QString systemError(int code) { return qt_error_string(code); }

// Names what is there instead of a regular file, so the technician sees why it was refused.
QString notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("Not a regular file (a folder)");
    if (S_ISFIFO(mode)) return QStringLiteral("Not a regular file (a named pipe)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("Not a regular file (a device)");
    if (S_ISSOCK(mode)) return QStringLiteral("Not a regular file (a socket)");
    return QStringLiteral("Not a regular file");
}

// Loops over short writes and retries on EINTR. A zero-byte write also counts as failure, and in
// that case errno may not be set.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The same replace-when-complete as QSaveFile, for a name QSaveFile cannot carry (bytes that
// are not UTF-8): a new file beside the target, written, flushed to disk and renamed over it.
bool saveByName(const QByteArray& target, const QByteArray& bytes, const struct stat* existing,
                QString* errorText) {
    QByteArray temporary;
    int fd = -1;
    // Up to 100 random names are tried. O_EXCL never opens a file that already exists: EEXIST
    // tries the next name, and any other error ends the attempt.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16);
        // 0666 less the umask: the permissions a new file gets anyway.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failed(errorText, systemError(errno));
    }
    if (fd < 0) return failed(errorText, QStringLiteral("No temporary file could be made"));
    // The replaced file keeps its permissions, as with QSaveFile.
    int error = 0;
    // The mask keeps the permission, setuid, setgid and sticky bits of the old file and drops its
    // type bits.
    if (existing && ::fchmod(fd, existing->st_mode & 07777) != 0) error = errno;
    // errno is cleared first, so a write that fails without setting it is reported as EIO.
    errno = 0;
    if (!error && !writeAll(fd, bytes)) error = errno ? errno : EIO;
    // The data reaches the disk before the rename, so the target is never replaced by a file whose
    // contents are still unwritten.
    if (!error && ::fsync(fd) != 0) error = errno;
    // close always runs; its error is kept only when nothing failed before it.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.constData(), target.constData()) != 0) error = errno;
    if (!error) return true;
    ::unlink(temporary.constData());
    return failed(errorText, systemError(error));
}
#endif

// Decodes one UTF-8 sequence at from; its length, or 0 when the bytes there are no valid one.
int utf8Sequence(const QByteArray& bytes, qsizetype from, char32_t* code) {
    const auto byte = [&](qsizetype k) { return uchar(bytes.at(k)); };
    const uchar lead = byte(from);
    int length = 0;
    char32_t value = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF fall to the final branch, because they can only start
    // overlong forms or values past U+10FFFF.
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the name is invalid, so its lead byte gets escaped.
    if (from + length > bytes.size()) return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = byte(from + k);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: E0 80 80 decodes to 0, which is below the 0x800 that a three-byte form needs, so it
    // is rejected.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}
}  // namespace

// Example: the bytes 'a', 0xFF, 'b' become "a", U+DCFF, "b". Off Unix, Qt's own decoding is used.
QString fileNameFromNative(const QByteArray& name) {
#ifdef Q_OS_UNIX
    QString text;
    text.reserve(name.size());
    for (qsizetype k = 0; k < name.size();) {
        char32_t code = 0;
        const int length = utf8Sequence(name, k, &code);
        if (length == 0) {
            text += QChar(char16_t(EscapeBase + uchar(name.at(k))));
            ++k;
            continue;
        }
        // A code point above U+FFFF takes two UTF-16 units.
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        k += length;
    }
    return text;
#else
    return QFile::decodeName(name);
#endif
}

QByteArray nativeFileName(const QString& name) {
#ifdef Q_OS_UNIX
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype k = 0; k < name.size(); ++k) {
        const QChar c = name.at(k);
        // A pair is encoded as one unit, so toUtf8 produces one four-byte sequence rather than two
        // invalid halves.
        if (c.isHighSurrogate() && k + 1 < name.size() && name.at(k + 1).isLowSurrogate()) {
            bytes += QString(name.mid(k, 2)).toUtf8();
            ++k;
        } else if (c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF) {
            bytes += char(c.unicode() - EscapeBase);
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    return bytes;
#else
    return QFile::encodeName(name);
#endif
}

QStringList argumentsFromNative(int argc, const char* const* argv) {
    QStringList arguments;
    for (int k = 0; k < argc; ++k) arguments << fileNameFromNative(QByteArray(argv[k]));
    return arguments;
}

// stat follows symbolic links, so a link to a device is refused too. A path that does not exist
// gives "".
QString outputRefusal(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat existing {};
    if (::stat(nativeFileName(path).constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return notRegular(existing.st_mode) + QStringLiteral(": left as it is");
#else
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile())
        return QStringLiteral("Not a regular file: left as it is");
#endif
    return QString();
}

bool saveFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText) {
    if (path.isEmpty()) return failed(errorText, QStringLiteral("No file name"));
    if (const QString refusal = outputRefusal(path); !refusal.isEmpty())
        return failed(errorText, refusal);
#ifdef Q_OS_UNIX
    const QByteArray native = nativeFileName(path);
    struct stat existing {};
    const bool exists = ::stat(native.constData(), &existing) == 0;
    // The two encodings differ only when the name carries escaped bytes, which QSaveFile cannot
    // name.
    if (QFile::encodeName(path) != native)
        return saveByName(native, bytes, exists ? &existing : nullptr, errorText);
#endif
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failed(errorText, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // Cancelling discards the temporary file, so the later commit cannot replace the target
        // with partial data.
        file.cancelWriting();
        return failed(errorText, reason);
    }
    if (!file.commit()) return failed(errorText, file.errorString());
    return true;
}

// The optional is empty on every failure, and errorText then holds the reason.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes,
                                        QString* errorText) {
    const auto refused = [errorText](const QString& reason) -> std::optional<QByteArray> {
        failed(errorText, reason);
        return std::nullopt;
    };
    const QString tooLarge = QStringLiteral("File too large");
    QByteArray bytes;
#ifdef Q_OS_UNIX
    // Opened without waiting, so a named pipe with no writer cannot hold the program; what it
    // is comes from the open file itself, so nothing can be swapped in between.
    const int fd = ::open(nativeFileName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refused(systemError(errno));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    // fstat describes the descriptor that was actually opened, not whatever now sits at the path.
    if (::fstat(fd, &info) != 0) return refused(systemError(errno));
    if (!S_ISREG(info.st_mode)) return refused(notRegular(info.st_mode));
    for (;;) {
        const qsizetype at = bytes.size();
        // One byte past the bound tells a file that is too large from one that just fits.
        const qsizetype want = qsizetype(std::min<qint64>(ReadChunk, maxBytes + 1 - at));
        bytes.resize(at + want);
        const ssize_t n = ::read(fd, bytes.data() + at, size_t(want));
        // An interrupted read shrinks the buffer back and tries again.
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n < 0) return refused(systemError(errno));
        bytes.resize(at + n);
        // A read of 0 is end of file. The buffer has already been trimmed to what was read.
        if (n == 0) break;
        if (bytes.size() > maxBytes) return refused(tooLarge);
    }
#else
    QFile file(path);
    // Off Unix the type check happens by path before opening.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        return refused(QStringLiteral("Not a regular file"));
    if (!file.open(QIODevice::ReadOnly)) return refused(file.errorString());
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(ReadChunk);
        if (chunk.isEmpty()) break;
        bytes += chunk;
        if (bytes.size() > maxBytes) return refused(tooLarge);
    }
    // An error can end the loop early, so it is checked after the loop.
    if (file.error() != QFileDevice::NoError) return refused(file.errorString());
#endif
    return bytes;
}
