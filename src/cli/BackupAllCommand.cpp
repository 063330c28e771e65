// Everything the instrument holds, saved together before service work: identity, factors,
// accuracy table and history, one file each in one folder.

#include <QJsonDocument>

#include "CliRunner.h"
#include "CliShared.h"
#include "caldata/CalFactorData.h"
#include "caldata/SpecificationData.h"

using namespace Cli;

// Saves the instrument's identity, factors, accuracy table and history into the folder given as
// the command's first argument, each through writeNewFile under one shared stem, reading the live
// tables one after another and skipping any read once interrupted() is true. Two lambdas record
// each outcome: save adds to the saved lists, or calls failed when writeNewFile returns an empty
// path, and failed adds to the not-saved lists and keeps the first non-Ok status. After the reads
// it reports an interruption or the missing parts on the error stream, then prints either a JSON
// document or one line per saved file, and returns the status.
QCoro::Task<int> CliRunner::backupAll(Operation& op) {
    const QString folder = m_options.files.at(0);
    // One stem for all four files, so the set belongs together even when read later.
    const QString stem = fileStem();
    QStringList saved;     // "factors: DIR/..."
    QStringList notSaved;  // "accuracy table (the reason)"
    QJsonArray savedJson;
    QJsonArray notSavedJson;
    int status = ExitCode::Ok;
    // Only the first failure sets the status, so a later one cannot replace it; e.g. factors not
    // read (readFailure()) followed by history that could not be written still returns
    // readFailure().
    const auto failed = [&](const QString& part, const QString& why, int code) {
        notSaved << part + QStringLiteral(" (") + why + QLatin1Char(')');
        notSavedJson.append(QJsonObject{{QStringLiteral("part"), part},
                                        {QStringLiteral("reason"), why}});
        if (status == ExitCode::Ok) status = code;
    };
    const auto save = [&](const QString& part, const QString& name, const QString& suffix,
                          const QByteArray& content) {
        const QString path = writeNewFile(folder, stem + name, suffix, content);
        if (path.isEmpty()) {
            failed(part, QStringLiteral("could not be written"), ExitCode::FileError);
            return false;
        }
        saved << part + QStringLiteral(": ") + path;
        savedJson.append(QJsonObject{{QStringLiteral("part"), part}, {QStringLiteral("file"), path}});
        return true;
    };
    // Every JSON file written here carries the same "schema" key that CliOutput::document adds to
    // printed documents.
    const auto jsonFile = [](QJsonObject object) {
        object.insert(QStringLiteral("schema"), CliOutput::SchemaVersion);
        return QJsonDocument(object).toJson(QJsonDocument::Indented);
    };

    // The identity is saved before any interruption check, so it is attempted even when the run is
    // already interrupted.
    save(QStringLiteral("identity"), QStringLiteral("-identity"), QStringLiteral(".json"), jsonFile(identityJson()));

    if (!interrupted()) {
        const auto factors = co_await readLiveFactors(op);
        // An empty read is reported as "interrupted" or "not read" depending on interrupted();
        // either way the status comes from readFailure().
        if (!factors) {
            failed(QStringLiteral("factors"),
                   interrupted() ? QStringLiteral("interrupted") : QStringLiteral("not read"),
                   readFailure());
        } else if (save(QStringLiteral("factors"), QStringLiteral("-factors"), QStringLiteral(".cal"),
                        CalFactors::writeCalFile(factors->rows)) &&
                   !factors->unread.isEmpty()) {
            // Saved, but with ranges missing: the set is not the whole instrument.
            failed(QStringLiteral("factors of ") +
                       QString::number(factors->unread.size()) + QStringLiteral(" ranges"),
                   QStringLiteral("not read"), unreadStatus(factors->unread));
        }
    }
    if (!interrupted()) {
        const auto rows = co_await readLiveSpecifications(op);
        if (rows)
            save(QStringLiteral("accuracy table"), QStringLiteral("-specs"), QStringLiteral(".spec"),
                 Specifications::writeSpecFile(QString(), *rows));
        else
            failed(QStringLiteral("accuracy table"), QStringLiteral("not read"),
                   ExitCode::NoInstrument);
    }
    if (!interrupted()) {
        const auto events = co_await readHistory(op);
        if (events)
            save(QStringLiteral("history"), QStringLiteral("-history"), QStringLiteral(".json"),
                 jsonFile(QJsonObject{{QStringLiteral("events"), historyJson(*events)}}));
        else
            failed(QStringLiteral("history"), QStringLiteral("not read"), ExitCode::NoInstrument);
    }
    // An interruption replaces any earlier status with ExitCode::Interrupted, and the message
    // names the files that were written before it.
    if (interrupted()) {
        status = ExitCode::Interrupted;
        m_out.message(QStringLiteral("interrupted: ") +
                      (saved.isEmpty() ? QStringLiteral("nothing written")
                                       : QStringLiteral("only ") + saved.join(QStringLiteral(", ")) +
                                             QStringLiteral(" written")));
    } else if (!notSaved.isEmpty()) {
        m_out.message(QStringLiteral("backup incomplete: not saved: ") +
                      notSaved.join(QStringLiteral(", ")) + QStringLiteral("; saved: ") +
                      (saved.isEmpty() ? QStringLiteral("nothing") : saved.join(QStringLiteral(", "))));
    }
    // "complete" follows the status, so any failure or an interruption that moved it away from Ok
    // makes it false.
    if (m_out.json()) {
        m_out.document(QJsonObject{{QStringLiteral("folder"), folder},
                                   {QStringLiteral("saved"), savedJson},
                                   {QStringLiteral("notSaved"), notSavedJson},
                                   {QStringLiteral("complete"), status == ExitCode::Ok}});
    } else {
        // In text mode only the saved paths go to standard output; the failures have already gone
        // to the error stream through message.
        for (const QString& line : saved) m_out.text() << line << '\n';
        m_out.flush();
    }
    co_return status;
}
