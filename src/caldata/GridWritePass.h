#pragma once

#include "drivers/InstrumentSession.h"

#include <QString>

#include <functional>
#include <optional>

class CalGridModel;
class Clock;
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
        // Every marked cell the instrument has a place for was written.
        bool complete() const {
            return modeEntered && !stopped && !interrupted && notWritten == 0 && unsendable == 0;
        }
    };

    GridWritePass(CalGridModel& model, GridWriteRules rules, Clock& clock, Dialogs& dialogs);

    // Before a cell is sent: the factor window moves its current cell there.
    std::function<void(int row, int column)> aboutToWrite;
    // Once every cell is done and no password was missing, still in the protected mode: the
    // specifications window records the table's version.
    std::function<void(Operation& op, int marked)> afterCells;
    // The window's hourglass: on once the mode is entered, off once it has been left.
    std::function<void(bool on)> showBusy;
    // Asked before each cell; true ends the pass there (the mode is still left).
    std::function<bool()> stopRequested;

    Result run(Operation& op);

private:
    bool writeCells(Operation& op, Result& result);

    CalGridModel& m_model;
    GridWriteRules m_rules;
    Clock& m_clock;
    Dialogs& m_dialogs;
};
