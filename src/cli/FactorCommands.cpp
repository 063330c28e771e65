// The factor commands: backup, diff, restore and drift.

#include <QSet>

#include "CliRunner.h"
#include "CliShared.h"
#include "caldata/CalFactorData.h"
#include "caldata/CellTable.h"
#include "caldata/DriftData.h"
#include "caldata/RangeCatalogue.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "platform/TextFile.h"

using namespace Cli;

namespace {

// Drift figures in the text output use the same number format as the rest of the drift code.
QString number(double value) { return CalFactors::driftNumber(value); }

}  // namespace

// Reads every range's factors, showing progress as rows arrive against CalFactors::LastRange. It
// returns nothing if the read was stopped or no range answered at all. A partial read is kept,
// with the unread ranges named on the message line.
QCoro::Task<std::optional<CalFactors::LiveRead>> CliRunner::readLiveFactors(Operation& op) {
    int done = 0;
    const QList<int> allRanges;
    // Progress is counted per row delivered, not per range asked for.
    const std::function<void(int, const QStringList&)> rowRead = [&](int, const QStringList&) {
        m_out.progress(++done, CalFactors::LastRange, QStringLiteral("Reading factors"));
    };
    // Lets readRanges ask whether a stop signal has arrived.
    const std::function<bool()> stop = [this] { return interrupted(); };
    const CalFactors::LiveRead read = co_await CalFactors::readRanges(op, allRanges, rowRead, stop);
    m_out.endProgress();
    // An incomplete read gets no message here; the caller decides what to say.
    if (!read.complete) co_return std::nullopt;
    if (read.read == 0) {
        m_out.message(QStringLiteral("No range answered with its factors: ") +
                      printableText(CalFactors::unreadText(read.unread)));
        co_return std::nullopt;
    }
    // Some ranges missing: the read is still returned, and the caller turns the unread list into
    // its exit status.
    if (!read.unread.isEmpty()) {
        m_out.message(QStringLiteral("Not read (left empty): ") +
                      printableText(CalFactors::unreadText(read.unread)));
    }
    co_return read;
}

// Reads a factor backup of at most MaxTextFileBytes. A file that cannot be read, or holds more
// rows than the instrument has ranges, is reported and gives nothing.
std::optional<QList<QStringList>> CliRunner::readFactorFile(const QString& path) {
    QString reason;
    const auto content = readWholeFile(path, MaxTextFileBytes, &reason);
    if (!content) {
        m_out.message(QStringLiteral("Cannot read %1: %2").arg(path, reason));
        return std::nullopt;
    }
    const CalFactors::CalFile file = CalFactors::readCalFile(*content);
    if (!file.complete) {
        m_out.message(path +
                      QStringLiteral(" has more rows than the instrument has ranges: not a "
                                     "factor backup"));
        return std::nullopt;
    }
    return file.rows;
}

QCoro::Task<int> CliRunner::factorsBackup(Operation& op) {
    const auto read = co_await readLiveFactors(op);
    if (!read) {
        // Only an interruption gets this line; other failures were already reported by
        // readLiveFactors.
        if (interrupted()) m_out.message(QStringLiteral("interrupted: nothing written"));
        co_return readFailure();
    }
    // A range that could not be read is its label with no fields: the file says what is
    // missing rather than holding anything in its place.
    const QByteArray content = CalFactors::writeCalFile(read->rows);
    // With no --output, writeNewFile picks a new name from "CalibratorBackup-", fileStem() and
    // ".cal", and returns an empty path on failure.
    QString path = m_options.output;
    if (path.isEmpty()) {
        path = writeNewFile(QString(), QStringLiteral("CalibratorBackup-") + fileStem(),
                            QStringLiteral(".cal"), content);
        if (path.isEmpty()) co_return ExitCode::FileError;
    } else if (!writeFile(path, content)) {
        co_return ExitCode::FileError;
    }
    // The file is written even when ranges were unread, but the exit status then reports them.
    const int status = read->unread.isEmpty() ? ExitCode::Ok : unreadStatus(read->unread);
    // For the path "-" neither the path nor the JSON summary is printed; only the status is
    // returned.
    if (path == QLatin1String("-")) co_return status;
    if (m_out.json()) {
        m_out.document(QJsonObject{{QStringLiteral("file"), path},
                                   {QStringLiteral("ranges"), static_cast<int>(read->rows.size())},
                                   {QStringLiteral("unread"), unreadJson(read->unread)},
                                   {QStringLiteral("serialNumber"), m_found->identity.serialNumber}});
    } else {
        m_out.text() << path << Qt::endl;
    }
    co_return status;
}

// Compares the first two named sources, each a backup file or "live" for the instrument. The
// instrument is read at most once, so "live live" reuses one read. op is dereferenced only when a
// name is "live".
QCoro::Task<int> CliRunner::factorsDiff(Operation* op) {
    std::optional<CalFactors::LiveRead> live;
    QList<QList<QStringList>> tables;
    for (const QString& name : m_options.files) {
        std::optional<QList<QStringList>> table;
        if (name == QLatin1String("live")) {
            if (!live) live = co_await readLiveFactors(*op);
            if (!live) co_return readFailure();
            table = live->rows;
        } else {
            table = readFactorFile(name);
            if (!table) co_return ExitCode::FileError;
        }
        tables << *table;
    }
    // Every name is read and checked, but only tables 0 and 1 are compared.
    QList<CalFactors::Difference> found = CalFactors::differences(tables.at(0), tables.at(1));
    // A range the instrument did not give cannot be compared: it is named, not shown as empty.
    if (live) {
        found.removeIf([&live](const CalFactors::Difference& d) { return live->isUnread(d.range); });
    }
    // Distinct ranges for the summary: differences in ranges 4, 4 and 7 print "3 factors differ in
    // 2 ranges".
    QSet<int> ranges;
    for (const auto& d : found) ranges.insert(d.range);
    if (m_out.json()) {
        QJsonArray differences;
        for (const auto& d : found) differences.append(differenceJson(d));
        m_out.document(QJsonObject{
            {QStringLiteral("from"), m_options.files.at(0)},
            {QStringLiteral("to"), m_options.files.at(1)},
            {QStringLiteral("differences"), differences},
            {QStringLiteral("unread"), unreadJson(live ? live->unread : QList<CalFactors::UnreadRange>{})}});
    } else {
        for (const auto& d : found) {
            m_out.text() << rangeText(d.range) << ", " << CalFactors::columnName(d.column) << ": "
                         << shownValue(d.from) << " -> " << shownValue(d.to) << '\n';
        }
        m_out.text() << found.size() << " factors differ in " << ranges.size() << " ranges"
                     << Qt::endl;
    }
    // Unread ranges decide the status ahead of any differences found.
    if (live && !live->unread.isEmpty()) co_return unreadStatus(live->unread);
    co_return found.isEmpty() ? ExitCode::Ok : ExitCode::Differ;
}

// Loads a backup into a table of CalFactors::LastRange rows, with every filled cell marked Edited.
// writeTable then sends it through the factor rules, with the console dialogs answering any
// question.
QCoro::Task<int> CliRunner::factorsRestore(Operation& op) {
    const auto file = readFactorFile(m_options.files.at(0));
    if (!file) co_return ExitCode::FileError;
    TableWriter writer(TableWriter::factorRules(), m_ctx.clock, m_ctx.dialogs, m_snapshots);
    CellTable model;
    model.reset(CalFactors::LastRange, CalFactors::headerCaptions());
    model.fill(*file, CalFactors::LastRange, CellState::Edited);
    const QString what = QStringLiteral("factors");
    const int code = co_await writeTable(op, writer, model, what);
    co_return code;
}

// Works on backup files alone, with no instrument. Each file is one point in the series, in the
// order given.
int CliRunner::factorsDrift() {
    QList<QList<QStringList>> series;
    for (const QString& path : m_options.files) {
        const auto table = readFactorFile(path);
        if (!table) return ExitCode::FileError;
        series << *table;
    }
    const QList<CalFactors::Drift> moved = CalFactors::drift(series);
    // Gives one factor's text in each backup, in file order; an empty text is a backup without
    // that value.
    const auto values = [&series](const CalFactors::Drift& d) {
        return CalFactors::driftValues(series, d);
    };
    const QStringList& files = m_options.files;

    // CSV output is built from the whole series and the file names, and returns before the JSON
    // and text forms.
    if (m_options.csv) {
        m_out.text() << CalFactors::driftCsv(CalFactors::driftTable(series, files));
        m_out.flush();
        return ExitCode::Ok;
    }
    if (m_out.json()) {
        QJsonArray factors;
        for (const auto& d : moved) {
            QJsonArray perBackup;
            for (const QString& text : values(d)) perBackup.append(CliOutput::value(text));
            factors.append(QJsonObject{
                {QStringLiteral("range"), d.range},
                {QStringLiteral("label"), rangeLabel(d.range)},
                {QStringLiteral("column"), d.column},
                {QStringLiteral("factor"), CalFactors::columnName(d.column)},
                {QStringLiteral("values"), perBackup},
                {QStringLiteral("first"), d.first},
                {QStringLiteral("last"), d.last},
                {QStringLiteral("change"), d.last - d.first},
                {QStringLiteral("largestStep"), d.largestStep},
                {QStringLiteral("largestStepTo"), files.at(d.largestStepAt)}});
        }
        m_out.document(QJsonObject{{QStringLiteral("backups"), QJsonArray::fromStringList(files)},
                                   {QStringLiteral("factors"), factors}});
        return ExitCode::Ok;
    }
    // Backups are numbered from 1 here, which is why largestStepAt is printed plus one below.
    for (int k = 0; k < files.size(); ++k)
        m_out.text() << "backup " << k + 1 << ": " << printableText(files.at(k)) << '\n';
    for (const auto& d : moved) {
        QStringList shown;
        // A backup without the value shows as "-".
        for (const QString& text : values(d)) shown << (text.isEmpty() ? QStringLiteral("-") : printableText(text));
        m_out.text() << rangeText(d.range) << ", " << CalFactors::columnName(d.column) << ": "
                     << shown.join(QStringLiteral(", ")) << " (change " << number(d.last - d.first)
                     << ", largest step " << number(d.largestStep) << " to backup "
                     << d.largestStepAt + 1 << ")\n";
    }
    m_out.text() << moved.size() << " factors moved across " << series.size() << " backups"
                 << Qt::endl;
    return ExitCode::Ok;
}
