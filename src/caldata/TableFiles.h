#pragma once

#include "GridWritePass.h"
#include "SpecificationData.h"
#include "UncertaintyData.h"

#include <QString>

#include <functional>
#include <optional>

class CellTable;
class Clock;
class Dialogs;

// A table file into a grid and a grid to the instrument, inside an operation the caller holds:
// what the specifications and uncertainties windows do on their buttons, and what the setup
// tasks do with the default files without opening a window.

struct TableWrite {
    GridWritePass::Result pass;
    // The version record was sent and not acknowledged.
    bool recordRefused = false;
    // Cells the instrument has a place for that hold what it cannot take (marked invalid when
    // the file was loaded): never sent.
    int invalid = 0;
    bool complete() const { return pass.complete() && !recordRefused && invalid == 0; }
};

namespace Specifications {

// The instrument's whole table ("ps"), as rows of label and figures; nothing when the reply is
// incomplete or no table, or the operation was stopped.
QCoro::Task<std::optional<QList<QStringList>>> fetchTable(Operation& op);

// The file's table, or nothing with the system's (or the reader's) description of what went
// wrong, which follows "Error loading specifications: " in the box.
std::optional<SpecFile> loadFile(const QString& path, QString* error);
// Every figure of the file marked for writing, under the table's cell rules; a text that is no
// figure is marked invalid (CellTable::invalidCellsNote() names them).
void fill(CellTable& model, const SpecFile& file);

}  // namespace Specifications

namespace Uncertainties {

std::optional<File> loadFile(const QString& path, QString* error);
void fill(CellTable& model, const File& file);
// The marked figures in setup mode.
QCoro::Task<TableWrite> writeAll(Operation& op, CellTable& model, Dialogs& dialogs,
                                 std::function<void(bool)> showBusy = {});

}  // namespace Uncertainties
