#include "GridWritePass.h"

#include "CellTable.h"
#include "platform/Dialogs.h"

#include <QScopeGuard>

namespace {
constexpr qint16 WriteTimeoutS = 10;

CellState stateAfter(WriteOutcome outcome) {
    switch (outcome) {
    case WriteOutcome::Written:
        return CellState::Accepted;
    case WriteOutcome::Refused:
        return CellState::Refused;
    case WriteOutcome::Failed:
        return CellState::Failed;
    case WriteOutcome::PasswordNeeded:
        // Not written: the cell stays marked, so the next pass writes it.
        return CellState::Edited;
    }
    return CellState::Failed;
}
}  // namespace

GridWritePass::GridWritePass(CellTable& model, GridWriteRules rules, Dialogs& dialogs)
    : m_model(model), m_rules(std::move(rules)), m_dialogs(dialogs) {}

QCoro::Task<GridWritePass::Result> GridWritePass::run(Operation& op) {
    Result result;
    // A write starts a new history, and so does its end: an edit typed while the pass ran
    // would otherwise be taken back to a state of a write that is over.
    m_model.clearHistory();
    m_model.markDifferences({});
    const auto newHistory = qScopeGuard([this] { m_model.clearHistory(); });
    if (m_rules.mode == ProtectedMode::Setup)
        result.modeEntered = co_await op.enterSetup();
    else
        result.modeEntered = co_await op.enterCalibration();
    if (!result.modeEntered) {
        // Closed before the mode was entered: nothing was written, and nobody is there to tell.
        if (op.stopRequested())
            result.interrupted = true;
        else
            m_dialogs.tell(QStringLiteral("Error entering setup mode"));
        co_return result;
    }
    if (showBusy) showBusy(true);
    const auto idle = qScopeGuard([this] {
        if (showBusy) showBusy(false);
    });
    result.stopped = !(co_await writeCells(op, result));
    if (!result.stopped && !result.interrupted && !result.gaveUp && afterCells)
        co_await afterCells(op, result.marked);
    // Every path leaves the mode, a stopped one too: the session lets the leave through.
    result.leftMode = co_await leave(op);
    co_return result;
}

QCoro::Task<bool> GridWritePass::leave(Operation& op) {
    // Left in a protected mode, the instrument takes writes from anyone: the leave is asked
    // again while it goes unacknowledged.
    for (int attempt = 0; attempt < LeaveAttempts; ++attempt) {
        const bool left = co_await op.leaveProtected();
        if (left) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> GridWritePass::writeCells(Operation& op, Result& result) {
    int silent = 0;
    int toWrite = 0;
    for (int row = 0; row < m_model.rowCount(); ++row) {
        for (int column = 0; column < m_model.columnCount(); ++column) {
            const QString text = m_model.text(row, column);
            if (!text.isEmpty() && m_model.state(row, column) == CellState::Edited &&
                m_rules.writable(row, column) && m_rules.command(row, column, text))
                ++toWrite;
        }
    }
    int written = 0;
    // The grid stays editable while a write waits: each cell is looked up afresh.
    for (int row = 0; row < m_model.rowCount(); ++row) {
        for (int column = 0; column < m_model.columnCount(); ++column) {
            const QString text = m_model.text(row, column);
            if (text.isEmpty() || m_model.state(row, column) != CellState::Edited) continue;
            if (op.stopRequested() || (stopRequested && stopRequested())) {
                result.interrupted = true;
                co_return true;
            }
            ++result.marked;
            if (!m_rules.writable(row, column)) continue;
            const auto command = m_rules.command(row, column, text);
            if (!command) {
                ++result.unsendable;
                continue;
            }
            if (aboutToWrite) aboutToWrite(row, column);
            op.showProgress(written, toWrite,
                            QStringLiteral("Writing %1 of %2 — %3")
                                .arg(written + 1)
                                .arg(toWrite)
                                .arg(m_model.cellName(row, column)));
            ++written;
            m_model.setState(row, column, CellState::Writing);
            const Reply reply = co_await op.exchange(
                *command,
                {.waitForAck = true, .timeoutS = WriteTimeoutS, .end = PacketEnd::Acknowledgement});
            if (reply.status() == Reply::Status::Stopped) {
                // Nothing was sent: the cell waits for the next pass as it was.
                m_model.finishWrite(row, column, CellState::Edited);
                --result.marked;
                result.interrupted = true;
                co_return true;
            }
            if (reply.failed()) {
                // In doubt: shown as failed, and never sent again by this pass.
                m_model.finishWrite(row, column, CellState::Failed);
                ++result.notWritten;
                ++result.unanswered;
                if (answered) answered(row, column, reply);
                ++silent;
                if (silent < SilentExchangesToGiveUp && checkAfterSilence) {
                    const bool answers = co_await checkAfterSilence(op, row, column);
                    silent = answers ? 0 : silent + 1;
                }
                if (silent >= SilentExchangesToGiveUp) {
                    result.gaveUp = true;
                    co_return true;
                }
                continue;
            }
            silent = 0;
            const WriteOutcome outcome = m_rules.judge(reply);
            m_model.finishWrite(row, column, stateAfter(outcome));
            if (answered) answered(row, column, reply);
            if (outcome == WriteOutcome::Refused || outcome == WriteOutcome::Failed)
                ++result.notWritten;
            if (outcome == WriteOutcome::PasswordNeeded) {
                m_dialogs.tell(m_rules.passwordNeeded);
                co_return false;
            }
        }
    }
    co_return true;
}
