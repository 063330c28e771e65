#pragma once

#include "CellTable.h"
#include "GridWritePass.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the specifications window sends and reads, apart from the window: the "ps" dump of the
// instrument's table, the "Ws" write of one figure and its answer, the version record, and the
// ".spec" file layout.
namespace Specifications {

inline constexpr int Figures = 14;  // two per frequency band, seven bands
// The instrument keeps 70 ranges: rows below them are never sent.
inline constexpr int WritableRanges = 70;
// The instrument's information record that names its accuracy table.
inline constexpr int VersionRecordSlot = 5;
// The most rows a ".spec" file may bring into the grid. Rows past the 70 ranges are never sent
// but still count towards the version record, so a table may run somewhat past 70; a file of
// thousands of rows is not a table of this instrument.
inline constexpr int MaxFileRows = 300;

// The dump of the whole table, and how long it may take to start.
inline const QString ReadCommand = QStringLiteral("ps");
inline constexpr qint16 ReadTimeoutS = 10;
// The reply to the read has about a line per range; progress is counted against this.
inline constexpr qint16 ExpectedReadLines = 60;

// Headers of columns 1..14: "ppm Reading (DC-40Hz)", "ppm Range (DC-40Hz)", ...
QStringList headerCaptions();

struct Row {
    QString label;        // as the instrument prints it, its ohm and micro signs spelt out
    QStringList figures;  // normalised, at most 14
};

// The table of a "ps" reply. Range lines must come as R001, R002, ... in turn: any other line
// is passed over, so a gap ends the table. Figures beyond the fourteenth are dropped. Nothing
// when the reply cannot be a table (a range line without a comma, a figure too large for a
// double); the window then shows an empty grid.
std::optional<QList<Row>> tableFromPs(const QString& reply);
// A range line numbered past the rows read: a line was lost or garbled, and the table stopped
// there. Such a reply is no whole table to keep or write from.
bool hasGap(const QString& reply, qsizetype rowsRead);

// The instrument's ohm sign (code 244) as "Ohm" and its micro sign (code 228) as "u".
QString readableLabel(const QString& label);

// A figure as the table shows it: the number the field starts with (0 when it starts with none),
// in the general number form. Nothing when the number does not fit a double.
std::optional<QString> normalisedFigure(QStringView field);

// A figure as a cell holds it: a number not below 0 (digits, point, exponent). Empty for
// anything else, such as "abc", "1,2", "-1" or a control character.
std::optional<double> figureValue(const QString& text);
// Why a text is no figure ("not a number"), or empty when it is one.
QString figureRefusal(const QString& text);
// The cells of the accuracy table (and of the imported uncertainties): figures only.
CellRules cellRules();

// "Ws3,1,12.5": range row, figure index, value. Nothing when the text is not a number, so such a
// cell is never sent.
std::optional<QString> writeFigureCommand(int row, int figureIndex, const QString& text);
// The same form under another code: code, range row, ",", figure index, ",", the value in plain
// decimal. Nothing when the text is not a figure.
std::optional<QString> figureCommand(const QString& code, int row, int figureIndex,
                                     const QString& text);

using ::WriteOutcome;
// "*0" written, "*9" refused, "*6" the setup password is missing, anything else failed.
WriteOutcome judgeWrite(const Reply& reply);
// The write pass of the specifications grid: in calibration mode, the first 70 rows only, a
// "*6" answer stopping the pass.
GridWriteRules writeRules();

// The record that tells the instrument which table it holds, sent after a write: the version's
// first three characters when a version is set and more than 100 figures were marked, "___"
// when fewer were, nothing when none was.
std::optional<QString> versionRecord(const QString& version, int markedFigures,
                                     const QDate& today);

// Version line, then the ".cal" layout of the rows (cell 0 the label, cells 1.. the figures).
QByteArray writeSpecFile(const QString& version, const QList<QStringList>& rows);

struct SpecFile {
    std::optional<QString> version;  // from the last version line
    QList<QStringList> rows;         // cell 0 the label, cells 1..14 the figures
    bool complete = true;            // false: more than MaxFileRows rows; reading stopped there
};
// Version lines ("VERSION" in any case) and "#" comment lines take no row.
SpecFile readSpecFile(const QByteArray& content);

// "DMMBackup-07Dec26.spec"
QString proposedFileName(const QDate& today);

}  // namespace Specifications
