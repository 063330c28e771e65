#pragma once

#include "CellTable.h"
#include "GridWritePass.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the calibration factors window sends and reads, apart from the window: the CAL:PRINT
// reply of one range, the SETCAL command and its answer, and the ".cal" file layout.
namespace CalFactors {

inline constexpr int GridRows = 150;     // header row + ranges 1..149
inline constexpr int GridColumns = 67;   // label column + 66 factor columns
inline constexpr int LastRange = 149;
inline constexpr int WritableFactors = 62;  // factor indexes 0..61

// Header of columns 1..66: the four fixed factors, then the frequency points 1..30.
QStringList headerCaptions();

// The cells of columns 1..k of one range from its CAL:PRINT reply: every line but the last
// (the acknowledgement) in order, a "*0" line leaving its cell empty. Empty when the reply is
// empty; nothing when the reply has more lines than the grid has factor columns.
std::optional<QStringList> rowFromCalPrint(const QString& reply);

QString calPrintCommand(int range);
QString setCalCommand(int factorIndex, int range, qint32 value);

using ::WriteOutcome;
// "*0" written; "*7" the calibration password is missing; anything else refused.
WriteOutcome judgeSetCal(const Reply& reply);
// The write pass of the factor grid: in setup mode, ranges 1..149 and the writable factors
// only, a "*7" answer stopping the pass.
GridWriteRules writeRules();

// A number as a cell holds it: digits, sign, decimal point and exponent, blanks around it.
// Empty for anything else ("abc", "1,2", "inf", a control character) and for what does not fit
// a double.
std::optional<double> plainNumber(const QString& text);

// A factor as typed: a number, rounded to a whole number with halves to the even neighbour.
// Empty for text that is not a number or does not fit in 32 bits: such a cell is never sent.
std::optional<qint32> factorValue(const QString& text);
// Why a text is no factor ("not a number"), or empty when it is one.
QString factorRefusal(const QString& text);
// The factor grid's cells: factors only, and no value in the rows of unused ranges.
CellRules cellRules();

// One line per row: label, " , ", then each cell followed by "," up to the last cell that holds
// a value (an empty cell before it is an empty field, so every value keeps its column), CR LF.
// A row without values is its label and " , ". A comma or line end inside a cell, which no
// value holds, is written as a blank so it cannot cut the row apart.
QByteArray writeCalFile(const QList<QStringList>& rows);

struct CalFile {
    QList<QStringList> rows;  // row 1 first; cell 0 is the label, cells 1.. are factors
    bool complete = true;     // false: more lines than the grid has rows; reading stopped there
};
// Reads the ".cal" layout: comma-separated fields, each trimmed; text after the last comma is
// dropped. Line ends CR LF, LF or CR; a UTF-8 byte-order mark is skipped.
CalFile readCalFile(const QByteArray& content);

// The pieces of that layout, shared with the other table files that are written the same way:
// each line of a file in turn until `take` returns false, and the fields of one line (at most
// maxFields). A file may be far longer than any table, so its lines are never all held at once.
void forEachFileLine(const QByteArray& content, const std::function<bool(QStringView)>& take);
QStringList lineFields(QStringView line, qsizetype maxFields);

// "CalibratorBackup-07Dec26.cal"
QString proposedFileName(const QDate& today);
// "07Dec26": the date as the proposed backup file names carry it.
QString fileDateStamp(const QDate& day);

}  // namespace CalFactors
