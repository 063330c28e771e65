// The ".cal" reader on any file a technician might open, and the writer on what it read.
#include "FuzzCheck.h"
#include "caldata/CalFactorData.h"
#include "caldata/CalGridModel.h"
#include "caldata/RangeCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CalFactors::CalFile file = CalFactors::readCalFile(bytesOf(data, size));

    FUZZ_CHECK(file.rows.size() <= CalFactors::LastRange);
    for (const QStringList& row : file.rows) {
        FUZZ_CHECK(row.size() <= CalFactors::GridColumns, row);
        for (const QString& cell : row) {
            // A cell never swallows a separator, and the blanks around it are gone.
            FUZZ_CHECK(!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('\r')) &&
                           !cell.contains(QLatin1Char('\n')),
                       cell);
            FUZZ_CHECK(!cell.startsWith(QLatin1Char(' ')) && !cell.endsWith(QLatin1Char(' ')),
                       cell);
        }
    }

    // Saving what was read and opening the saved file gives the same grid. A first label that
    // starts with the characters of a byte-order mark (a file with two of them) is written as
    // one and skipped on reading: that file is left out.
    QList<QStringList> grid;
    for (const QStringList& row : file.rows) grid << gridRow(row);
    if (!grid.isEmpty() && grid.first().first().startsWith(QStringLiteral("\u00EF\u00BB\u00BF")))
        return 0;
    const QByteArray saved = CalFactors::writeCalFile(grid);
    const CalFactors::CalFile reread = CalFactors::readCalFile(saved);
    FUZZ_CHECK(reread.complete, QString::fromLatin1(saved));
    FUZZ_CHECK(reread.rows.size() == grid.size(), QString::fromLatin1(saved));
    for (qsizetype r = 0; r < grid.size(); ++r)
        FUZZ_CHECK(gridRow(reread.rows.at(r)) == grid.at(r), grid.at(r), reread.rows.at(r));

    // Loaded into the factor grid, a cell is marked for writing exactly when it holds a value
    // the write can send; any other text is marked invalid and an empty cell stays clean.
    CalGridModel model;
    model.reset(CalFactors::LastRange, CalFactors::headerCaptions());
    model.setRules(CalFactors::cellRules());
    model.fill(file.rows, CalFactors::LastRange, CellState::Edited);
    const GridWriteRules rules = CalFactors::writeRules();
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QString text = model.text(row, column);
            const CellState state = model.state(row, column);
            if (text.isEmpty()) {
                FUZZ_CHECK(state == CellState::Clean, model.cellName(row, column));
                continue;
            }
            const bool sendable = rules.command(row, column, text).has_value();
            const bool unused = RangeName(qint16(row + 1)) == QLatin1String("Unused");
            FUZZ_CHECK(rangeIsUsed(row + 1) == !unused, model.cellName(row, column));
            FUZZ_CHECK(state == (sendable && !unused ? CellState::Edited : CellState::Invalid),
                       model.cellName(row, column), text);
        }
    }

    // Every factor the grid would send is a whole number that reads back as itself.
    for (const QStringList& row : grid) {
        for (qsizetype c = 1; c < row.size(); ++c) {
            const auto value = CalFactors::factorValue(row.at(c));
            if (!value) continue;
            FUZZ_CHECK(CalFactors::factorValue(QString::number(*value)) == value, row.at(c));
        }
    }
    return 0;
}
