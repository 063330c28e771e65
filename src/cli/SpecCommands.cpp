// The accuracy table: export to a .spec file and import from one.

#include "CliRunner.h"
#include "caldata/CellTable.h"
#include "caldata/SpecificationData.h"
#include "caldata/TableFiles.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "platform/TextFile.h"

using namespace Cli;

// fetchTable gives nothing unless the whole table came, and then the message names the "ps" table.
QCoro::Task<std::optional<QList<QStringList>>> CliRunner::readLiveSpecifications(Operation& op) {
    const auto rows = co_await Specifications::fetchTable(op);
    if (!rows) m_out.message(QStringLiteral("The accuracy table (\"ps\") did not come complete"));
    co_return rows;
}

// Mirrors factorsBackup, with "DMMBackup-" and ".spec" for the new name and an empty version for
// writeSpecFile. A missing table counts as no instrument.
QCoro::Task<int> CliRunner::specsExport(Operation& op) {
    const auto rows = co_await readLiveSpecifications(op);
    if (!rows) co_return ExitCode::NoInstrument;
    const QByteArray content = Specifications::writeSpecFile(QString(), *rows);
    QString path = m_options.output;
    if (path.isEmpty()) {
        path = writeNewFile(QString(), QStringLiteral("DMMBackup-") + fileStem(),
                            QStringLiteral(".spec"), content);
        if (path.isEmpty()) co_return ExitCode::FileError;
    } else if (!writeFile(path, content)) {
        co_return ExitCode::FileError;
    }
    if (path == QLatin1String("-")) co_return ExitCode::Ok;
    if (m_out.json()) {
        m_out.document(QJsonObject{{QStringLiteral("file"), path},
                                   {QStringLiteral("ranges"), static_cast<int>(rows->size())}});
    } else {
        m_out.text() << path << Qt::endl;
    }
    co_return ExitCode::Ok;
}

QCoro::Task<int> CliRunner::specsImport(Operation& op) {
    const QString path = m_options.files.at(0);
    QString reason;
    const auto content = readWholeFile(path, MaxTextFileBytes, &reason);
    if (!content) {
        m_out.message(QStringLiteral("Cannot read %1: %2").arg(path, reason));
        co_return ExitCode::FileError;
    }
    const Specifications::SpecFile file = Specifications::readSpecFile(*content);
    // complete is false when the file has more than Specifications::MaxFileRows rows.
    if (!file.complete) {
        m_out.message(QStringLiteral("%1 has more than %2 rows: not an accuracy table of this "
                                     "instrument")
                          .arg(path)
                          .arg(Specifications::MaxFileRows));
        co_return ExitCode::FileError;
    }
    TableWriter writer(TableWriter::specificationRules(), m_ctx.clock, m_ctx.dialogs, m_snapshots);
    const QString version = file.version.value_or(QString());
    // Records the file's version, or an empty text if it names none, once the whole table has been
    // written. The lambda holds its own copy of the string.
    writer.afterCells =
        TableWriter::versionRecordStep(m_ctx.clock, m_ctx.dialogs, [version] { return version; },
                                       TableWriter::RecordWhen::AfterWholeWrite);
    // The table always has at least WritableRanges rows. A shorter file leaves the rest empty, and
    // a longer one keeps all its rows.
    const int rows = std::max<int>(Specifications::WritableRanges, file.rows.size());
    CellTable model;
    model.reset(rows, Specifications::headerCaptions());
    model.fill(file.rows, rows, CellState::Edited);
    const QString what = QStringLiteral("figures");
    const int code = co_await writeTable(op, writer, model, what);
    co_return code;
}
