/*
 * Builds the two Rules sets the writer uses, one for the factor table and one for the
 * specification table. Each set says how to read the live table, write a snapshot, name a cell and
 * compare a read value with a wanted one. Factor rows are zero-based in the writer but one-based
 * ranges on the instrument, so reads add one and factorTable subtracts it again. versionRecordStep
 * wraps the sending of the version record as a step the write can await after its cells.
 */
#include "TableWriter.h"

#include "CalFactorData.h"
#include "FactorTables.h"
#include "SpecificationData.h"
#include "TableFiles.h"
#include "platform/Clock.h"

// What sets the factor table and the accuracy table apart for the writer: how each is read,
// kept as a snapshot, named cell by cell and compared.

namespace {
constexpr qint16 VersionTimeoutS = 5;

// Two texts count as the same number when CalFactors::differences finds no difference between
// one-entry lists holding them under an empty name.
bool sameNumber(const QString& a, const QString& b) {
    return CalFactors::differences({{QString(), a}}, {{QString(), b}}).isEmpty();
}

QCoro::Task<TableWriter::LiveTable> readFactors(Operation& op, QList<int> rows,
                                                TableWriter::ReadHooks hooks) {
    QList<int> ranges;
    for (int row : rows) ranges << row + 1;
    // When no rows are asked for, progress counts against every range up to LastRange; otherwise
    // it counts against the rows asked.
    const int total = ranges.isEmpty() ? CalFactors::LastRange : int(ranges.size());
    int done = 0;
    // done is captured by reference and lives in this coroutine's frame, which stays alive while
    // readRanges runs.
    const std::function<void(int, const QStringList&)> counted =
        [&done, total, progress = hooks.progress](int, const QStringList&) {
            if (progress) progress(++done, total);
        };
    const CalFactors::LiveRead read =
        co_await CalFactors::readRanges(op, ranges, counted, hooks.stop);
    // Silence is judged against the last range asked, which is the highest one when the rows come
    // sorted, as readBack sends them.
    co_return TableWriter::factorTable(read,
                                       ranges.isEmpty() ? CalFactors::LastRange : ranges.last());
}

// The table comes whole or not at all, whichever rows are asked for.
QCoro::Task<TableWriter::LiveTable> readSpecifications(Operation& op, QList<int>,
                                                       TableWriter::ReadHooks) {
    TableWriter::LiveTable live;
    const auto rows = co_await Specifications::fetchTable(op);
    // answered and silent are opposites here: the whole table arrived or nothing did.
    live.answered = rows.has_value();
    live.silent = !rows;
    if (rows) live.rows = *rows;
    co_return live;
}

QCoro::Task<bool> sendVersionRecord(Operation& op, Clock& clock, Dialogs& dialogs,
                                    QString version, int sent, TableWriter::Report sofar,
                                    TableWriter::RecordWhen when) {
    const bool partial = sofar.count(TableWriter::Outcome::Refused) > 0 ||
                         sofar.count(TableWriter::Outcome::NotConfirmed) > 0;
    // After a refused or unconfirmed cell, a record meant only for whole writes is not sent, and
    // the step still counts as done.
    if (partial && when == TableWriter::RecordWhen::AfterWholeWrite) co_return true;
    const auto record =
        Specifications::versionRecord(version, sent, clock.currentDateTime().date());
    // With no record to send, the step counts as done.
    if (!record) co_return true;
    const Reply reply = co_await op.exchange(
        *record,
        {.waitForAck = true, .timeoutS = VersionTimeoutS, .end = PacketEnd::Acknowledgement});
    if (reply.accepted()) co_return true;
    // A record a closed window's stop kept from going out fails quietly.
    if (reply.status() != Reply::Status::Stopped)
        dialogs.tell(QStringLiteral("Set Information Failed "));
    // A refused or unanswered record fails the step, and carryOut turns that false into
    // stepFailed.
    co_return false;
}
}  // namespace

TableWriter::Rules TableWriter::factorRules() {
    Rules rules;
    rules.kind = SnapshotStore::Kind::Factors;
    rules.what = QStringLiteral("factors");
    rules.mode = QStringLiteral("setup mode");
    rules.write = CalFactors::writeRules();
    rules.read = readFactors;
    rules.snapshotContent = CalFactors::writeCalFile;
    rules.cellName = [](int row, int column) {
        return QStringLiteral("range %1 %2").arg(row + 1).arg(CalFactors::columnName(column + 1));
    };
    rules.same = [](int, int, const QString& live, const QString& wanted) {
        // The instrument keeps whole numbers: a factor typed as 7.5 is written as 8.
        const auto value = CalFactors::factorValue(wanted);
        return sameNumber(live, wanted) || (value && sameNumber(live, QString::number(*value)));
    };
    return rules;
}

TableWriter::LiveTable TableWriter::factorTable(const CalFactors::LiveRead& read, int lastAsked) {
    LiveTable live;
    live.rows = read.rows;
    // Unread ranges go back to zero-based rows, each keyed with its reason.
    for (const CalFactors::UnreadRange& u : read.unread) live.unread.insert(u.range - 1, u.reason());
    live.answered = read.read > 0;
    live.interrupted = !read.complete;
    // The table counts as silent only when the last unread range is the last one asked and it got
    // no answer; an unread range earlier in the list does not count.
    live.silent = !read.unread.isEmpty() && read.unread.last().range == lastAsked &&
                  read.unread.last().noAnswer();
    return live;
}

TableWriter::LiveTable TableWriter::specificationTable(const QList<QStringList>& rows) {
    LiveTable live;
    live.rows = rows;
    live.answered = true;
    return live;
}

TableWriter::AwaitedStep TableWriter::versionRecordStep(Clock& clock, Dialogs& dialogs,
                                                       std::function<QString()> version,
                                                       RecordWhen when) {
    // clock and dialogs are held by reference and must outlive the step; version is called each
    // time the step runs, so the record carries the version text current at that moment.
    return [&clock, &dialogs, version = std::move(version), when](Operation& op, int sent,
                                                                 const Report& sofar) {
        return sendVersionRecord(op, clock, dialogs, version(), sent, sofar, when);
    };
}

TableWriter::Rules TableWriter::specificationRules() {
    Rules rules;
    rules.kind = SnapshotStore::Kind::Specifications;
    rules.what = QStringLiteral("figures");
    rules.mode = QStringLiteral("calibration mode");
    rules.write = Specifications::writeRules();
    rules.read = readSpecifications;
    rules.snapshotContent = [](const Table& rows) {
        return Specifications::writeSpecFile(QString(), rows);
    };
    rules.cellName = [](int row, int column) {
        // The caption is looked up by column itself, whereas factor names use column + 1; a column
        // out of range gives an empty caption.
        return QStringLiteral("row %1 %2")
            .arg(row + 1)
            .arg(Specifications::headerCaptions().value(column));
    };
    rules.same = [](int, int, const QString& live, const QString& wanted) {
        return sameNumber(live, wanted);
    };
    return rules;
}
