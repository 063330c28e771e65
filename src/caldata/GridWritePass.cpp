#include "GridWritePass.h"

#include "CalGridModel.h"
#include "platform/Clock.h"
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

GridWritePass::GridWritePass(CalGridModel& model, GridWriteRules rules, Clock& clock,
                             Dialogs& dialogs)
    : m_model(model), m_rules(std::move(rules)), m_clock(clock), m_dialogs(dialogs) {}

GridWritePass::Result GridWritePass::run(Operation& op) {
    Result result;
    result.modeEntered = m_rules.mode == ProtectedMode::Setup ? op.enterSetupMode()
                                                                : op.enterCalibrationMode();
    if (!result.modeEntered) {
        m_dialogs.messageBox(QStringLiteral("Error entering setup mode"));
        return result;
    }
    if (showBusy) showBusy(true);
    const auto idle = qScopeGuard([this] {
        if (showBusy) showBusy(false);
    });
    const auto leaveMode = qScopeGuard([&op, &result] { result.leftMode = leave(op); });
    result.stopped = !writeCells(op, result);
    if (!result.stopped && !result.interrupted && !result.gaveUp && afterCells)
        afterCells(op, result.marked);
    return result;
}

bool GridWritePass::leave(Operation& op) {
    // Left in a protected mode, the instrument takes writes from anyone: the leave is asked
    // again while it goes unacknowledged.
    for (int attempt = 0; attempt < LeaveAttempts; ++attempt) {
        if (op.leaveProtectedMode()) return true;
    }
    return false;
}

bool GridWritePass::writeCells(Operation& op, Result& result) {
    int silent = 0;
    // The grid stays editable while a write waits: each cell is looked up afresh.
    for (int row = 0; row < m_model.rowCount(); ++row) {
        for (int column = 0; column < m_model.columnCount(); ++column) {
            const QString text = m_model.text(row, column);
            if (text.isEmpty() || m_model.state(row, column) != CellState::Edited) continue;
            if (stopRequested && stopRequested()) {
                result.interrupted = true;
                return true;
            }
            ++result.marked;
            if (!m_rules.writable(row, column)) continue;
            const auto command = m_rules.command(row, column, text);
            if (!command) {
                ++result.unsendable;
                continue;
            }
            if (aboutToWrite) aboutToWrite(row, column);
            m_model.setState(row, column, CellState::Writing);
            const Reply reply = op.send(*command, true, WriteTimeoutS, 1);
            if (reply.failed()) {
                // In doubt: shown as failed, and never sent again by this pass.
                m_model.finishWrite(row, column, CellState::Failed);
                ++result.notWritten;
                ++result.unanswered;
                if (answered) answered(row, column, reply);
                ++silent;
                if (silent < SilentExchangesToGiveUp && checkAfterSilence)
                    silent = checkAfterSilence(op, row, column) ? 0 : silent + 1;
                if (silent >= SilentExchangesToGiveUp) {
                    result.gaveUp = true;
                    return true;
                }
                m_clock.processEvents();
                continue;
            }
            silent = 0;
            const WriteOutcome outcome = m_rules.judge(reply);
            m_model.finishWrite(row, column, stateAfter(outcome));
            if (answered) answered(row, column, reply);
            if (outcome == WriteOutcome::Refused || outcome == WriteOutcome::Failed)
                ++result.notWritten;
            if (outcome == WriteOutcome::PasswordNeeded) {
                m_dialogs.messageBox(m_rules.passwordNeeded);
                return false;
            }
            m_clock.processEvents();
        }
    }
    return true;
}
