#include "TableWriter.h"

#include "CellTable.h"
#include "drivers/Identity.h"
#include "drivers/Instrument.h"
#include "platform/Clock.h"

#include <QHash>
#include <QSet>

// The plan of a write: what the instrument holds, its snapshot, and what becomes of each edited
// cell, before anything is sent (TableWriterPass.cpp sends it).

namespace {
QString rowName(const TableWriter::Table& rows, int row) {
    const QString label = rows.value(row).value(0);
    return label.isEmpty() ? QStringLiteral("range %1").arg(row + 1)
                           : QStringLiteral("range %1 (%2)").arg(row + 1).arg(printableText(label));
}
}  // namespace

TableWriter::TableWriter(Rules rules, Clock& clock, Dialogs& dialogs, SnapshotStore store)
    : m_rules(std::move(rules)), m_clock(clock), m_dialogs(dialogs), m_store(std::move(store)) {}

void TableWriter::setLive(const LiveTable& live) {
    if (live.answered)
        m_live = live;
    else
        m_live.reset();
}

QCoro::Task<QString> TableWriter::identity(Operation& op) {
    // A copy: GCC 12 moves from whatever a co_return names, members too.
    const QString known = m_identity;
    if (!known.isEmpty()) co_return known;
    if (!op.driver()) co_return QString();
    const QString answer = co_await op.identification(*op.driver());
    const QString reply = answer.trimmed();
    const auto parsed = parseIdentity(reply);
    if (!parsed) co_return QString();
    m_serial = parsed->serialNumber;
    m_identity = reply;
    co_return reply;
}

QCoro::Task<TableWriter::Report> TableWriter::prepare(Operation& op, CellTable& model) {
    Report report;
    report.modeName = m_rules.mode;
    // Asked anew each time: another instrument may be on the line since the last write.
    m_identity.clear();
    m_serial.clear();
    // A grid from a file is compared with what the instrument holds now; typed edits go over
    // the values last read (a range that could not be read then is not written).
    const QString interrupted = QStringLiteral("Interrupted while the instrument's %1 were read: "
                                               "nothing was written.")
                                    .arg(m_rules.what);
    if (m_fromFile || !m_live) {
        if (showBusy) showBusy(true);
        const QList<int> allRows;
        const ReadHooks hooks{readProgress, stopRequested};
        LiveTable read = co_await m_rules.read(op, allRows, hooks);
        if (showBusy) showBusy(false);
        // A read the operation's stop cut short is no table of the instrument, even when the
        // part that came was whole.
        if (read.interrupted || op.stopRequested()) {
            report.interrupted = true;
            report.stopped = interrupted;
            co_return report;
        }
        setLive(read);
    }
    if (!m_live) {
        report.stopped = QStringLiteral("The instrument's %1 could not be read for a snapshot: "
                                        "nothing was written.")
                             .arg(m_rules.what);
        co_return report;
    }
    const LiveTable& live = *m_live;
    for (auto it = live.unread.begin(); it != live.unread.end(); ++it)
        report.unread << rowName(live.rows, it.key()) + QStringLiteral(": ") + it.value();

    co_await identity(op);
    // Stopped before the instrument said who it is: its snapshot would have no folder.
    if (op.stopRequested()) {
        report.interrupted = true;
        report.stopped = interrupted;
        co_return report;
    }
    report.snapshot = m_store.save(m_serial, m_rules.kind, m_rules.snapshotContent(live.rows),
                                   m_clock.currentDateTime());
    if (report.snapshot.isEmpty()) {
        report.stopped = QStringLiteral("The snapshot of the instrument's %1 could not be saved "
                                        "in %2: nothing was written.")
                             .arg(m_rules.what, m_store.folder(m_serial));
        co_return report;
    }

    // A file's value the instrument cannot take was marked when it was loaded; it is never
    // sent, and the report names it with the edited cells.
    QHash<QPair<int, int>, QString> invalid;
    for (const CellTable::InvalidCell& cell : model.invalidCells())
        invalid.insert({cell.row, cell.column}, cell.reason);

    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QString text = model.text(row, column);
            const CellState state = model.state(row, column);
            if (text.isEmpty() || (state != CellState::Edited && state != CellState::Invalid))
                continue;
            Cell cell{row, column, m_rules.cellName(row, column),
                      live.rows.value(row).value(column + 1), text, Outcome::NotSent, QString()};
            if (state == CellState::Invalid) {
                cell.outcome = Outcome::Skipped;
                cell.detail = quoted(text) + QStringLiteral(" (") +
                              invalid.value({row, column}) + QLatin1Char(')');
            } else if (live.unread.contains(row)) {
                cell.outcome = Outcome::Skipped;
                cell.detail = QStringLiteral("(its range could not be read)");
            } else if (m_rules.same(row, column, cell.before, text)) {
                cell.outcome = Outcome::Unchanged;
            } else if (!m_rules.write.writable(row, column)) {
                cell.outcome = Outcome::Skipped;
                cell.detail = quoted(text) + QStringLiteral(" (no place on the instrument)");
                cell.noPlace = true;
            } else if (!m_rules.write.command(row, column, text)) {
                cell.outcome = Outcome::Skipped;
                cell.detail = quoted(text);
            } else {
                cell.outcome = Outcome::NotSent;
            }
            report.cells << cell;
        }
    }
    co_return report;
}

QCoro::Task<TableWriter::Report> TableWriter::writeGrid(Operation& op, CellTable& model) {
    Report report = co_await prepare(op, model);
    if (!report.stopped.isEmpty()) {
        if (!op.stopRequested()) m_dialogs.tell(report.stopped, writeTitle(), MsgIcon::Critical);
        co_return report;
    }
    if (m_fromFile && askBeforeWriting) {
        // The grid shows what the write would change before the technician says yes: a
        // value the instrument holds already is no edit any more, and each cell that differs
        // is marked with the instrument's value, so it can be left out.
        QSet<int> rows;
        QHash<QPair<int, int>, QString> differing;
        for (const Cell& cell : report.cells) {
            if (cell.outcome == Outcome::Unchanged)
                model.setState(cell.row, cell.column, CellState::Clean);
            if (cell.outcome != Outcome::NotSent) continue;
            rows.insert(cell.row);
            differing.insert({cell.row, cell.column}, cell.before);
        }
        model.markDifferences(differing);
        const QString question =
            QStringLiteral("%1 %2 in %3 ranges differ from the instrument's values and are "
                           "marked in the grid.\r\nWrite them to the instrument?\r\n\r\n"
                           "To leave some out, answer No, choose \"Leave Out\" on those cells "
                           "(right click) and save again.")
                .arg(report.count(Outcome::NotSent))
                .arg(m_rules.what)
                .arg(rows.size());
        const MsgResult answer = co_await m_dialogs.ask(question, writeTitle(), MsgIcon::Question,
                                                        MsgButtons::YesNo, MsgResult::No);
        if (answer != MsgResult::Yes) {
            report.stopped = QStringLiteral("Nothing was written.");
            co_return report;
        }
    }
    Report done = co_await carryOut(op, model, std::move(report));
    co_return done;
}

QCoro::Task<TableWriter::Report> TableWriter::takeSnapshot(Operation& op) {
    CellTable nothingEdited;
    const bool fromFile = m_fromFile;
    m_fromFile = true;
    Report report = co_await prepare(op, nothingEdited);
    m_fromFile = fromFile;
    co_return report;
}
