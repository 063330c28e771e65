/*
 * Reads the instrument's accuracy table into label-and-figure rows, loads specification and
 * uncertainty files into a grid, and writes the uncertainty grid to the instrument, all inside an
 * operation the caller holds. Loading reads the whole text file, rejects a file the reader flags
 * as wrong, then fills the model under the table's cell rules with every cell marked edited.
 */
#include "TableFiles.h"

#include "CellTable.h"
#include "link/LinkState.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"

namespace Specifications {

QCoro::Task<std::optional<QList<QStringList>>> fetchTable(Operation& op) {
    op.expectLines(ExpectedReadLines, QStringLiteral("Reading the accuracy table"));
    const Reply reply = co_await op.exchange(
        ReadCommand,
        {.waitForAck = true, .timeoutS = ReadTimeoutS, .end = PacketEnd::Acknowledgement});
    // A refused or unanswered read gives nothing, so no partial table reaches the grid.
    if (reply.status() != Reply::Status::Accepted) co_return std::nullopt;
    const auto table = tableFromPs(reply.text());
    if (!table) co_return std::nullopt;
    // A lost line would leave every range after it out: the table did not come whole.
    if (hasGap(reply.text(), table->size())) co_return std::nullopt;
    QList<QStringList> rows;
    rows.reserve(table->size());
    // Each row becomes the range's label followed by its figures, so grid column c holds figure c
    // - 1.
    for (const Row& range : *table) rows << QStringList{range.label} + range.figures;
    co_return rows;
}

std::optional<SpecFile> loadFile(const QString& path, QString* error) {
    const auto content = readWholeFile(path, MaxTextFileBytes, error);
    if (!content) return std::nullopt;
    SpecFile file = readSpecFile(*content);
    // An incomplete file is one cut at MaxFileRows rows; the error names that limit.
    if (!file.complete) {
        if (error) *error = QStringLiteral("the file has more than %1 rows").arg(MaxFileRows);
        return std::nullopt;
    }
    return file;
}

void fill(CellTable& model, const SpecFile& file) {
    model.setRules(cellRules());
    model.fill(file.rows, 1, CellState::Edited);
}

}  // namespace Specifications

namespace {
// Counts only invalid cells the write rules have a place for; invalid text in other cells is not
// counted.
int invalidWritable(const CellTable& model, const GridWriteRules& rules) {
    int count = 0;
    for (const CellTable::InvalidCell& cell : model.invalidCells()) {
        if (rules.writable(cell.row, cell.column)) ++count;
    }
    return count;
}
}  // namespace

namespace Uncertainties {

std::optional<File> loadFile(const QString& path, QString* error) {
    const auto content = readWholeFile(path, MaxTextFileBytes, error);
    if (!content) return std::nullopt;
    File file = readFile(*content);
    if (!file.error.isEmpty()) {
        if (error) *error = file.error;
        return std::nullopt;
    }
    return file;
}

void fill(CellTable& model, const File& file) {
    model.setRules(cellRules());
    model.fill(file.rows, WritableRanges, CellState::Edited);
}

QCoro::Task<TableWrite> writeAll(Operation& op, CellTable& model, Dialogs& dialogs,
                                 std::function<void(bool)> showBusy) {
    TableWrite result;
    // Counted before the pass because these cells are never sent, yet TableWrite::complete() must
    // see them.
    result.invalid = invalidWritable(model, writeRules());
    GridWritePass pass(model, writeRules(), dialogs);
    pass.showBusy = std::move(showBusy);
    result.pass = co_await pass.run(op);
    co_return result;
}

}  // namespace Uncertainties
