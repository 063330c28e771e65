#pragma once

// What the command files of the tool share: how values, ranges and cells are shown in text and
// in JSON, and which exit status a partial read ends with.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

#include "caldata/FactorTables.h"
#include "caldata/TableWriter.h"

namespace Cli {

// A factor or figure in text: "(none)" for an empty one, control characters made visible.
QString shownValue(const QString& value);
// "range 12 (2V DC)"
QString rangeText(int range);
bool isNumberText(const QString& text);

QJsonObject differenceJson(const CalFactors::Difference& d);
QJsonArray cellsJson(const QList<TableWriter::Cell>& cells,
                     const std::function<bool(const TableWriter::Cell&)>& which);
QJsonArray unreadJson(const QList<CalFactors::UnreadRange>& unread);

// The status of a read that left ranges unread: no answer is a silent instrument, a code a
// refusal.
int unreadStatus(const QList<CalFactors::UnreadRange>& unread);

}  // namespace Cli
