#pragma once

#include "CellTable.h"
#include "GridWritePass.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The imported uncertainties: for each range of the accuracy table, the uncertainty of the
// standard it was calibrated against, as a figure in ppm of reading and one in ppm of range for
// each of the same seven frequency bands. Kept in ".uncert" files of this program's own layout:
//
//     Uncertainties 1
//     # any comment
//     200mV DC,3.5,1.2
//     2V DC,2.5,0.8,,,
//
// The first line that is neither blank nor a comment may be the version line ("Uncertainties"
// and the layout's version, any case); then one line per range, in range order: its label, then
// its figures, comma-separated, an empty field for a figure not given. Blank lines and lines
// starting with "#" take no row, blanks around fields are dropped, and figures past the
// fourteenth are ignored.
namespace Uncertainties {

inline constexpr int Figures = 14;
// Ranges 1 to 70, as in the accuracy table.
inline constexpr int WritableRanges = 70;
// A file is at most this many rows: one of thousands is not a table of this instrument.
inline constexpr int MaxFileRows = 300;
// The layout version this program writes, and the newest it reads.
inline constexpr int FileVersion = 1;

// Headers of columns 1..14, those of the accuracy table.
QStringList headerCaptions();

// "Wu3,1,12.5": range row, figure index, value in plain decimal. Nothing when the text is not a
// number, so such a cell is never sent. This command form is this program's own assumption: no
// published description of the instrument names one.
std::optional<QString> writeFigureCommand(int row, int figureIndex, const QString& text);

// Figures only, as in the accuracy table.
CellRules cellRules();

// "*0" written, "*9" refused, "*6" the setup password is missing, anything else failed.
WriteOutcome judgeWrite(const Reply& reply);
// In setup mode, the first 70 rows, a "*6" answer stopping the pass.
GridWriteRules writeRules();

// Version line, then a line per row (cell 0 the label, cells 1.. the figures), CR LF.
QByteArray writeFile(const QList<QStringList>& rows);

struct File {
    QList<QStringList> rows;  // cell 0 the label, cells 1..14 the figures
    // Why the file cannot be taken (too many rows, a newer layout); empty when it can.
    QString error;
};
File readFile(const QByteArray& content);

}  // namespace Uncertainties
