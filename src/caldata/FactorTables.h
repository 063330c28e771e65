#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "drivers/InstrumentSession.h"

// Whole factor tables, apart from any window: reading all of them from the instrument, and
// comparing tables (the live instrument, a backup file, a series of backups) factor by factor.
// A table is a list of rows, row k holding range k + 1: its label, then its factors by column.
namespace CalFactors {

using Table = QList<QStringList>;

// A range the instrument did not give its factors for: its row is its label only.
struct UnreadRange {
    int range = 0;
    // The instrument answered with an acknowledgement code ("*2"); "" when it did not answer.
    QString code;
    // Something came that was no list of factors (more lines than the grid has columns, no
    // acknowledgement).
    bool notFactors = false;
    // Its answer could not be told from another command's, even when read again.
    bool outOfStep = false;
    // Not asked: the instrument had stopped answering.
    bool notAsked = false;
    bool noAnswer() const { return code.isEmpty() && !notFactors; }
    // "answered *2", "no answer", "the reply was no list of factors", "no answer in step",
    // "not asked: the instrument stopped answering"
    QString reason() const;
};

struct LiveRead {
    // Row k holds range k + 1, up to the last range asked for; a range not asked for, and a
    // range that could not be read, is its label only.
    Table rows;
    // False when the read was stopped before the last range.
    bool complete = false;
    // The ranges asked for that could not be read, in order. The other ranges' rows stand.
    QList<UnreadRange> unread;
    // How many ranges asked for came back whole.
    int read = 0;
    bool isUnread(int range) const;
};

// Reads ranges in order through op (all of them unless a list is given), one exchange per
// range: a range that refuses or cannot be read is named in unread and the next one is read.
// A range whose answer is in doubt (the line was out of step around it) is read once more,
// and left unread when it is in doubt again. After a few ranges in a row without any answer
// the rest are not asked. rowRead sees each range's row as it arrives and again when it is
// read again (its label only when it was not read); stop is asked before each range. A read
// stopped by stop, or by the operation's own stop (its window was closed), ends at once and
// is not complete: the ranges it did not come to are not named in unread.
QCoro::Task<LiveRead> readRanges(
    Operation& op, QList<int> ranges = {},
    std::function<void(int range, const QStringList& row)> rowRead = {},
    std::function<bool()> stop = {});
// The same run to its end, for callers that are not coroutines yet.
LiveRead readFromInstrument(
    Operation& op, const QList<int>& ranges = {},
    const std::function<void(int range, const QStringList& row)>& rowRead = {},
    const std::function<bool()>& stop = {});

// "range 2 (2V DC) answered *2, range 9 (...) no answer"
QString unreadText(const QList<UnreadRange>& unread);

struct Difference {
    int range = 0;   // 1..149
    int column = 0;  // 1..66: the factor's column, as the grid and the files number it
    QString from;    // "" where the first table has no factor there
    QString to;

    friend bool operator==(const Difference&, const Difference&) = default;
};

// The factors that differ between two tables, range by range, column by column. Two texts that
// are the same number ("100" and "100.0") do not differ.
QList<Difference> differences(const Table& from, const Table& to);

// Whether the write of a factor of this column can reach the instrument.
bool writableColumn(int column);

struct Drift {
    int range = 0;
    int column = 0;
    double first = 0;
    double last = 0;
    // The largest change between two tables next to each other, with its sign, and the index
    // of the table it led to.
    double largestStep = 0;
    int largestStepAt = 0;
    // How many of the tables hold a number for this factor.
    int present = 0;
};

// How each factor moved across a series of tables, oldest first: only the factors that hold a
// number in at least two tables and did not stay the same.
QList<Drift> drift(const QList<Table>& series);

// "Positive", "Negative", ... "Misc", then the frequency points, as the grid's header names them.
QString columnName(int column);

}  // namespace CalFactors
