/*
 * Gives the command files one way to show values: text forms of values and ranges, JSON objects
 * for factor differences, writer cells and unread ranges, and the exit status of a partial read.
 * Every JSON value goes through CliOutput::value, so numbers stay numbers and empty values become
 * null.
 */
#include "CliShared.h"

#include <algorithm>

#include "CliOptions.h"
#include "CliOutput.h"
#include "caldata/RangeCatalogue.h"

namespace Cli {

QString shownValue(const QString& value) {
    return value.isEmpty() ? QStringLiteral("(none)") : printableText(value);
}

QString rangeText(int range) {
    return QStringLiteral("range %1 (%2)").arg(range).arg(rangeLabel(range));
}

// This is true only when the whole text parses as an int. For example "3" is true, while "3a" and
// "" are false.
bool isNumberText(const QString& text) {
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

QJsonObject differenceJson(const CalFactors::Difference& d) {
    return QJsonObject{{QStringLiteral("range"), d.range},
                       {QStringLiteral("label"), rangeLabel(d.range)},
                       {QStringLiteral("column"), d.column},
                       {QStringLiteral("factor"), CalFactors::columnName(d.column)},
                       {QStringLiteral("from"), CliOutput::value(d.from)},
                       {QStringLiteral("to"), CliOutput::value(d.to)}};
}

// Only the cells the predicate accepts are listed. Row and column are zero-based in the cell and
// one-based in the JSON, so row 0, column 2 appears as range 1, column 3.
QJsonArray cellsJson(const QList<TableWriter::Cell>& cells,
                     const std::function<bool(const TableWriter::Cell&)>& which) {
    QJsonArray array;
    for (const auto& cell : cells) {
        if (!which(cell)) continue;
        array.append(QJsonObject{{QStringLiteral("range"), cell.row + 1},
                                 {QStringLiteral("column"), cell.column + 1},
                                 {QStringLiteral("name"), cell.name},
                                 {QStringLiteral("from"), CliOutput::value(cell.before)},
                                 {QStringLiteral("to"), CliOutput::value(cell.after)},
                                 {QStringLiteral("result"), TableWriter::outcomeText(cell.outcome)},
                                 {QStringLiteral("detail"), cell.detail}});
    }
    return array;
}

QJsonArray unreadJson(const QList<CalFactors::UnreadRange>& unread) {
    QJsonArray array;
    for (const auto& u : unread) {
        array.append(QJsonObject{{QStringLiteral("range"), u.range},
                                 {QStringLiteral("label"), rangeLabel(u.range)},
                                 {QStringLiteral("reason"), u.reason()}});
    }
    return array;
}

// A single range with no answer makes the whole read NoInstrument, even when the others were
// refused. An empty list makes any_of false, which gives Refused.
int unreadStatus(const QList<CalFactors::UnreadRange>& unread) {
    const bool silent = std::any_of(unread.begin(), unread.end(),
                                    [](const CalFactors::UnreadRange& u) { return u.noAnswer(); });
    return silent ? ExitCode::NoInstrument : ExitCode::Refused;
}

}  // namespace Cli
