#pragma once

#include "drivers/InstrumentSession.h"

#include <QString>

#include <functional>
#include <optional>

class CellTable;
class Dialogs;

// The instrument's answer to the write of one cell.
enum class WriteOutcome { Written, Refused, PasswordNeeded, Failed };

// The protected mode a pass runs in.
enum class ProtectedMode { Setup, Calibration };

// What sets the writes of the factor grid and of the specifications grid apart.
struct GridWriteRules {
    ProtectedMode mode = ProtectedMode::Setup;
    // Cells the instrument has a place for; others stay marked.
    std::function<bool(int row, int column)> writable;
    // The command for a cell's text; nothing for a text that cannot be sent (it stays marked).
    std::function<std::optional<QString>(int row, int column, const QString& text)> command;
    std::function<WriteOutcome(const Reply& reply)> judge;
    // Shown when a write answers that a password is missing; the pass stops there.
    QString passwordNeeded;
};

// One pass over a grid that writes every marked cell to the instrument, in its protected mode:
// the mode is entered, the cells are written row by row, then the mode is left on every path.
// An instrument that stops answering ends the pass: after two exchanges in a row without an
// answer nothing more is sent but the leave command, so a silent instrument costs two time-outs
// rather than one per cell left. A write without an answer is never sent again: the instrument
// may have taken it.
class GridWritePass {
public:
    struct Result {
        bool modeEntered = false;
        // The pass ended at a cell whose write needs a password.
        bool stopped = false;
        // Cells that were marked with a text when the pass came to them, sent or not.
        int marked = 0;
        // The pass ended early because stopRequested said so.
        bool interrupted = false;
        // Writes the instrument refused or did not answer as done.
        int notWritten = 0;
        // Marked cells of writable places whose text is no number: never sent.
        int unsendable = 0;
        // Writes sent that got no answer: the instrument may or may not have taken them.
        int unanswered = 0;
        // Two exchanges in a row got no answer: the pass stopped there.
        bool gaveUp = false;
        // The leave command was acknowledged (tried up to three times); false after a pass
        // that entered the mode: the instrument may still be in it.
        bool leftMode = false;
        // Every marked cell the instrument has a place for was written.
        bool complete() const {
            return modeEntered && !stopped && !interrupted && !gaveUp && notWritten == 0 &&
                   unsendable == 0 && leftMode;
        }
    };

    GridWritePass(CellTable& model, GridWriteRules rules, Dialogs& dialogs);

    // Before a cell is sent: the factor window moves its current cell there.
    std::function<void(int row, int column)> aboutToWrite;
    // Once every cell is done and no password was missing, still in the protected mode: the
    // specifications window records the table's version. Awaited; it must not capture what
    // its coroutine uses after its first co_await (call a coroutine with its arguments).
    std::function<QCoro::Task<>(Operation& op, int marked)> afterCells;
    // The window's hourglass: on once the mode is entered, off once it has been left.
    std::function<void(bool on)> showBusy;
    // Asked before each cell; true ends the pass there (the mode is still left). A stop of
    // the operation itself (its window was closed) ends it the same way.
    std::function<bool()> stopRequested;
    // Each write's answer, as it came.
    std::function<void(int row, int column, const Reply& reply)> answered;
    // After a write that got no answer: one exchange that shows whether the instrument still
    // answers (the table writer reads the cell's range back). True when it answered. Awaited,
    // as afterCells is.
    std::function<QCoro::Task<bool>(Operation& op, int row, int column)> checkAfterSilence;

    static constexpr int SilentExchangesToGiveUp = 2;
    static constexpr int LeaveAttempts = 3;

    // The pass, awaited. The model, the rules and the hooks must outlive it.
    QCoro::Task<Result> run(Operation& op);

private:
    QCoro::Task<bool> writeCells(Operation& op, Result& result);
    static QCoro::Task<bool> leave(Operation& op);

    CellTable& m_model;
    GridWriteRules m_rules;
    Dialogs& m_dialogs;
};
