/*
 * Keeps the instrument's change log, an append-only text file named changes.log in the serial
 * number's snapshot folder, and builds the file dialog request that opens that folder. cellRecord
 * and recordCommand turn a whole write or a single command into indented lines. appendToLog puts a
 * header above those lines, naming the time, login user, instrument and table kind, and then
 * appends the entry. It awaits identity before it reads m_identity, reports failure only through
 * its error out-parameter, and returns the log's path either way.
 */
#include "TableWriter.h"

#include "drivers/Identity.h"
#include "drivers/Instrument.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

// The instrument's change log beside its snapshots, and the way back to those snapshots.

namespace {
// Takes the first non-empty value of LOGNAME, USER and USERNAME, in that order, so a variable that
// is set but empty is passed over; with none, the header says unknown.
QString loginName() {
    for (const char* name : {"LOGNAME", "USER", "USERNAME"}) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty()) return user;
    }
    return QStringLiteral("unknown");
}
}  // namespace

QString TableWriter::changeLogPath(const SnapshotStore& store, const QString& serialNumber) {
    return store.folder(serialNumber) + QStringLiteral("/changes.log");
}

// Writes one line per cell, as name: 'before' -> 'after': outcome plus any detail. Then come at
// most one of the interrupted or mode-not-entered lines, the report's detail lines, the summary
// and the snapshot path, each indented by two spaces.
QString TableWriter::cellRecord(const Report& report) const {
    QString record;
    for (const Cell& cell : report.cells) {
        record += QStringLiteral("  %1: %2 -> %3: %4")
                      .arg(cell.name, quoted(cell.before), quoted(cell.after),
                           outcomeText(cell.outcome));
        if (!cell.detail.isEmpty()) record += QLatin1Char(' ') + cell.detail;
        record += QLatin1Char('\n');
    }
    if (report.interrupted)
        record += QStringLiteral("  interrupted: nothing more was sent\n");
    else if (!report.modeEntered && report.count(Outcome::NotSent) > 0)
        record += QStringLiteral("  the instrument did not enter ") + report.modeName +
                  QLatin1Char('\n');
    // The change-log error is left out, so a failure to write the log is not copied into the log
    // itself.
    for (const QString& line : report.details()) {
        if (!line.isEmpty() && line != report.changeLogError)
            record += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
    record += QStringLiteral("  result: ") + report.summary() + QLatin1Char('\n');
    if (!report.snapshot.isEmpty()) record += QStringLiteral("  snapshot: ") + report.snapshot + QLatin1Char('\n');
    return record;
}

// Returns the error text from appendToLog, which stays empty when the entry was written.
QCoro::Task<QString> TableWriter::recordCommand(Operation& op, QString command, bool accepted,
                                                QString snapshot) {
    QString error;
    QString record = QStringLiteral("  %1 (all %2): %3\n")
                         .arg(command, m_rules.what,
                              accepted ? QStringLiteral("accepted")
                                       : QStringLiteral("not acknowledged"));
    if (!snapshot.isEmpty()) record += QStringLiteral("  snapshot: ") + snapshot + QLatin1Char('\n');
    co_await appendToLog(op, record, &error);
    co_return error;
}

QCoro::Task<QString> TableWriter::appendToLog(Operation& op, QString record, QString* error) {
    co_await identity(op);
    const QString path = changeLogPath(m_store, m_serial);
    const QDateTime at = m_clock.currentDateTime();
    // Converting to a fixed offset makes the ISO text end with that offset, such as +01:00.
    const QString head = QStringLiteral("%1 user %2 instrument %3 %4\n")
                             .arg(at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate),
                                  printableText(loginName()),
                                  m_identity.isEmpty() ? QStringLiteral("(unknown)")
                                                       : printableText(m_identity),
                                  m_rules.what);
    // The trailing newline leaves a blank line between entries.
    const QByteArray bytes = (head + record + QLatin1Char('\n')).toUtf8();
    QFile file(path);
    // The as-found/as-left record is only worth keeping whole: appended, flushed and synced,
    // never rewritten.
    const bool ok = QDir().mkpath(QFileInfo(path).path()) &&
                    file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                    file.write(bytes) == bytes.size() && file.flush() &&
                    ::fsync(file.handle()) == 0;
    // With a null error pointer a failed write goes unreported; the path is returned whether or
    // not the write worked.
    if (!ok && error) {
        *error = QStringLiteral("The change log %1 could not be written: %2")
                     .arg(path, file.errorString());
    }
    co_return path;
}

QCoro::Task<std::optional<FileDialogRequest>> TableWriter::snapshotRequest(
    Operation& op, SnapshotStore store, Dialogs& dialogs, QString filter, QString suffix) {
    std::optional<InstrumentIdentity> identity;
    // Without a driver no identification is asked, and the request fails the same way as an answer
    // that cannot be parsed.
    if (op.driver()) {
        const QString answer = co_await op.identification(*op.driver());
        identity = parseIdentity(answer);
    }
    if (!identity) {
        // Stopped by the window's closing: it asked nothing the technician waits for.
        if (!op.stopRequested()) {
            dialogs.tell(QStringLiteral("The instrument did not say who it is, so its "
                                        "snapshots cannot be found."),
                         QString(), MsgIcon::Exclamation);
        }
        co_return std::nullopt;
    }
    FileDialogRequest request;
    request.title = QStringLiteral("Restore Snapshot");
    request.filter = filter;
    request.defaultSuffix = suffix;
    // Starts the dialog in the folder of the serial number the instrument reported; mustExist
    // limits the choice to snapshots already there.
    request.initialPath = store.folder(identity->serialNumber) + QLatin1Char('/');
    request.mustExist = true;
    co_return request;
}
