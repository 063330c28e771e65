/*
 * Carries out a write plan on the instrument. The cells marked not sent go to one GridWritePass,
 * whose callbacks fill in each cell's outcome; the written rows are then read back to confirm or
 * doubt them, and the result goes to the change log and the status line. Cells are matched between
 * the pass and the report through a 64-bit key of row and column. A read row is a list whose first
 * entry is the row's label, so cell column c sits at index c + 1. The cached live table m_live is
 * patched with the written values, or dropped when any cell is left in doubt.
 */
#include "TableWriter.h"

#include "CellTable.h"

#include <QHash>

#include <algorithm>

// The plan carried out: the chosen cells sent through one write pass, the unanswered ones and
// the written ranges read back, and the outcome logged.

namespace {
// The row goes in the high 32 bits and the column in the low ones, cast to unsigned so a negative
// column cannot spill into the row bits; row 2, column 3 gives 0x0000000200000003.
qint64 cellKey(int row, int column) { return (qint64(row) << 32) | quint32(column); }
}  // namespace

QCoro::Task<TableWriter::Report> TableWriter::carryOut(Operation& op, CellTable& model,
                                                       Report report) {
    // A plan stopped before sending is returned untouched, and no log entry is written.
    if (!report.stopped.isEmpty()) co_return report;
    QHash<qint64, qsizetype> planned;
    for (qsizetype k = 0; k < report.cells.size(); ++k) {
        const Cell& cell = report.cells.at(k);
        // planned maps each cell still to send to its index in report.cells, which the answered
        // callback uses to find the cell.
        if (cell.outcome == Outcome::NotSent) planned.insert(cellKey(cell.row, cell.column), k);
        // The instrument holds it already.
        if (cell.outcome == Outcome::Unchanged) model.setState(cell.row, cell.column, CellState::Clean);
    }
    // With nothing to send the mode is never entered, and a log entry is written only if the plan
    // had any cells at all.
    if (planned.isEmpty()) {
        report.modeEntered = false;
        if (!report.cells.isEmpty()) {
            report.changeLog = changeLogPath(m_store, m_serial);
            const QString record = cellRecord(report);
            co_await appendToLog(op, record, &report.changeLogError);
        }
        co_return report;
    }

    GridWriteRules rules = m_rules.write;
    // Only what the plan chose: a cell typed meanwhile waits for the next pass.
    rules.writable = [&planned, &model](int row, int column) {
        return planned.contains(cellKey(row, column)) &&
               model.state(row, column) == CellState::Edited;
    };
    QHash<qint64, Reply> answers;
    QHash<int, QStringList> readRows;
    int sent = 0;
    GridWritePass pass(model, rules, m_dialogs);
    pass.showBusy = showBusy;
    pass.aboutToWrite = aboutToWrite;
    pass.stopRequested = stopRequested;
    // Runs once per answered cell; sent counts those cells for the after-cells step.
    pass.answered = [&](int row, int column, const Reply& reply) {
        ++sent;
        answers.insert(cellKey(row, column), reply);
        Cell& cell = report.cells[planned.value(cellKey(row, column))];
        // A failed reply leaves the cell in doubt rather than refused, so a row read after the
        // silence or the later read-back can still confirm it.
        if (reply.failed()) {
            cell.outcome = Outcome::NotConfirmed;
            cell.detail = QStringLiteral("no answer");
        } else if (m_rules.write.judge(reply) == WriteOutcome::Written) {
            cell.outcome = Outcome::Written;
        } else {
            cell.outcome = Outcome::Refused;
            // A numeric reply code is shown as *code; otherwise the detail is the reply's trimmed
            // text, escaped.
            cell.detail = reply.code() ? QStringLiteral("*%1").arg(*reply.code())
                                       : printableText(reply.text().trimmed());
            if (m_rules.write.judge(reply) == WriteOutcome::PasswordNeeded)
                report.passwordMissing = true;
        }
    };
    // After a silence the pass reads the cell's row, and what comes back is kept in readRows to
    // judge unanswered cells below.
    pass.checkAfterSilence = [this, &readRows](Operation& checking, int row, int) {
        return checkRow(checking, row, &readRows);
    };
    // Stays true unless an after-cells step runs and reports failure.
    bool stepOk = true;
    if (afterCells) {
        pass.afterCells = [this, &sent, &report, &stepOk](Operation& writing, int) {
            return runAfterCells(writing, sent, &report, &stepOk);
        };
    }
    const GridWritePass::Result result = co_await pass.run(op);
    report.modeEntered = result.modeEntered;
    report.interrupted = result.interrupted;
    report.gaveUp = result.gaveUp;
    report.stepFailed = !stepOk;
    // Entering the mode without leaving it again means the instrument may still be in it.
    report.mayStillBeInMode = result.modeEntered && !result.leftMode;

    // A cell whose write went unanswered is judged by what its range holds, once it answers.
    for (auto it = readRows.begin(); it != readRows.end(); ++it) {
        for (Cell& cell : report.cells) {
            if (cell.row != it.key() || cell.outcome != Outcome::NotConfirmed) continue;
            // value() yields an empty string when the read row is shorter, and that empty string
            // is what gets compared.
            const QString now = it.value().value(cell.column + 1);
            if (m_rules.same(cell.row, cell.column, now, cell.after)) {
                cell.outcome = Outcome::Written;
                cell.detail = QStringLiteral("confirmed by reading back");
                // If the model still shows Failed after finishWrite, it is set to Accepted
                // directly.
                model.finishWrite(cell.row, cell.column, CellState::Accepted);
                if (model.state(cell.row, cell.column) == CellState::Failed)
                    model.setState(cell.row, cell.column, CellState::Accepted);
            } else {
                cell.detail = QStringLiteral("no answer; reads back %1").arg(quoted(now));
            }
        }
    }
    // The read-back runs only when the pass neither gave up nor was interrupted.
    if (!report.gaveUp && !report.interrupted) co_await readBack(op, model, report);

    // An instrument that stopped answering, or any cell still unconfirmed, leaves the instrument's
    // table unknown, so the cached copy is discarded rather than patched.
    const bool inDoubt = report.gaveUp || report.count(Outcome::NotConfirmed) > 0;
    if (inDoubt) {
        m_live.reset();
    } else if (m_live) {
        for (const Cell& cell : report.cells) {
            if (cell.outcome != Outcome::Written) continue;
            Table& rows = m_live->rows;
            while (rows.size() <= cell.row) rows.append(QStringList{model.label(int(rows.size()))});
            QStringList& cells = rows[cell.row];
            while (cells.size() <= cell.column + 1) cells << QString();
            cells[cell.column + 1] = cell.after;
        }
    }
    report.changeLog = changeLogPath(m_store, m_serial);
    const QString record = cellRecord(report);
    co_await appendToLog(op, record, &report.changeLogError);
    // Only a run that used the pass reaches showResult; the nothing-to-send path returns before
    // it.
    op.showResult(report.statusText());
    co_return report;
}

QCoro::Task<bool> TableWriter::checkRow(Operation& op, int row,
                                        QHash<int, QStringList>* readRows) {
    const QList<int> rows{row};
    const ReadHooks none;
    // Reads just this one row, with no progress or stop hooks.
    const LiveTable again = co_await m_rules.read(op, rows, none);
    // The row is stored only if the read answered and did not list it as unread; the return value
    // is true unless the read found the instrument silent.
    if (again.answered && !again.unread.contains(row))
        readRows->insert(row, again.rows.value(row));
    co_return !again.silent;
}

QCoro::Task<> TableWriter::runAfterCells(Operation& op, int sent, const Report* sofar, bool* ok) {
    // Without an afterCells hook, *ok is left as it was.
    if (afterCells) *ok = co_await afterCells(op, sent, *sofar);
}

QCoro::Task<> TableWriter::readBack(Operation& op, CellTable& model, Report& report) {
    // Collects each row holding a written or unconfirmed cell once; the rows are then sorted.
    QList<int> rows;
    for (const Cell& cell : report.cells) {
        if ((cell.outcome == Outcome::Written || cell.outcome == Outcome::NotConfirmed) &&
            !rows.contains(cell.row))
            rows << cell.row;
    }
    if (rows.isEmpty()) co_return;
    std::sort(rows.begin(), rows.end());
    if (showBusy) showBusy(true);
    const ReadHooks none;
    const LiveTable after = co_await m_rules.read(op, rows, none);
    if (showBusy) showBusy(false);
    // Stopped before the written ranges came back: what they hold is not known, and the
    // cells keep what their writes said.
    if (op.stopRequested() && (after.interrupted || !after.answered)) {
        report.interrupted = true;
        co_return;
    }
    for (Cell& cell : report.cells) {
        if (cell.outcome != Outcome::Written && cell.outcome != Outcome::NotConfirmed) continue;
        // When there is no answer, the row is unread, or the table is too short to hold it, the
        // cell keeps its outcome and the read-back as a whole is marked failed.
        if (!after.answered || after.unread.contains(cell.row) || after.rows.size() <= cell.row) {
            report.readBackFailed = true;
            continue;
        }
        const QString now = after.rows.at(cell.row).value(cell.column + 1);
        const bool holds = m_rules.same(cell.row, cell.column, now, cell.after);
        // An accepted write whose value does not read back is downgraded to not confirmed and
        // marked Failed in the model; an unconfirmed one that does hold is upgraded to written.
        if (cell.outcome == Outcome::Written && !holds) {
            cell.outcome = Outcome::NotConfirmed;
            cell.detail = QStringLiteral("reads back %1").arg(quoted(now));
            model.setState(cell.row, cell.column, CellState::Failed);
        } else if (cell.outcome == Outcome::NotConfirmed && holds) {
            cell.outcome = Outcome::Written;
            cell.detail = QStringLiteral("confirmed by reading back");
            if (model.state(cell.row, cell.column) == CellState::Failed)
                model.setState(cell.row, cell.column, CellState::Accepted);
        } else if (cell.outcome == Outcome::NotConfirmed) {
            cell.detail = QStringLiteral("no answer; reads back %1").arg(quoted(now));
        }
    }
}
