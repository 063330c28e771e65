#include "FactorTables.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "CalFactorData.h"
#include "RangeCatalogue.h"

namespace CalFactors {

namespace {
constexpr qint16 ReadTimeoutS = 10;

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString cell(const Table& table, int range, int column) {
    return table.value(range - 1).value(column).trimmed();
}

bool sameFactor(const QString& a, const QString& b) {
    if (a == b) return true;
    const auto x = number(a);
    const auto y = number(b);
    return x && y && *x == *y;
}
}  // namespace

QString UnreadRange::reason() const {
    if (notFactors) return QStringLiteral("the reply was no list of factors");
    if (!code.isEmpty()) return QStringLiteral("answered ") + code;
    return QStringLiteral("no answer");
}

bool LiveRead::isUnread(int range) const {
    return std::any_of(unread.begin(), unread.end(),
                       [range](const UnreadRange& u) { return u.range == range; });
}

QString unreadText(const QList<UnreadRange>& unread) {
    QStringList parts;
    for (const UnreadRange& u : unread) {
        parts << QStringLiteral("range %1 (%2) %3").arg(u.range).arg(rangeLabel(u.range),
                                                                   u.reason());
    }
    return parts.join(QStringLiteral(", "));
}

LiveRead readFromInstrument(Operation& op, const QList<int>& ranges,
                            const std::function<void(int, const QStringList&)>& rowRead,
                            const std::function<bool()>& stop) {
    QList<int> wanted = ranges;
    if (wanted.isEmpty()) {
        for (int range = 1; range <= LastRange; ++range) wanted << range;
    }
    LiveRead result;
    for (int range : wanted) {
        if (stop && stop()) return result;
        while (result.rows.size() < range)
            result.rows << QStringList{rangeLabel(result.rows.size() + 1)};
        QStringList& row = result.rows[range - 1];
        row = QStringList{rangeLabel(range)};

        const Reply reply = op.send(calPrintCommand(range), true, ReadTimeoutS, 1);
        const auto cells = rowFromCalPrint(reply.text());
        // Only a whole reply counts: a refusal, a time-out or a reply that is no factor list
        // leaves the range empty, never holding what may be part of another range's answer.
        if (reply.status() == Reply::Status::Accepted && cells) {
            row += *cells;
            ++result.read;
        } else {
            UnreadRange unread;
            unread.range = range;
            if (reply.status() == Reply::Status::Refused && reply.code())
                unread.code = QStringLiteral("*%1").arg(*reply.code());
            else if (!reply.failed())
                unread.notFactors = true;
            result.unread << unread;
        }
        if (rowRead) rowRead(range, row);
    }
    result.complete = true;
    return result;
}

QList<Difference> differences(const Table& from, const Table& to) {
    QList<Difference> found;
    const int ranges =
        static_cast<int>(std::min<qsizetype>(std::max(from.size(), to.size()), LastRange));
    for (int range = 1; range <= ranges; ++range) {
        const qsizetype columns =
            std::max(from.value(range - 1).size(), to.value(range - 1).size());
        for (int column = 1; column < std::min<qsizetype>(columns, GridColumns); ++column) {
            const QString a = cell(from, range, column);
            const QString b = cell(to, range, column);
            if (!sameFactor(a, b)) found << Difference{range, column, a, b};
        }
    }
    return found;
}

bool writableColumn(int column) { return column >= 1 && column <= WritableFactors; }

QList<Drift> drift(const QList<Table>& series) {
    QList<Drift> moved;
    for (int range = 1; range <= LastRange; ++range) {
        for (int column = 1; column < GridColumns; ++column) {
            Drift d{range, column};
            std::optional<double> previous;
            for (int t = 0; t < series.size(); ++t) {
                const auto value = number(cell(series.at(t), range, column));
                if (!value) continue;
                if (!previous) d.first = *value;
                if (previous && std::abs(*value - *previous) > std::abs(d.largestStep)) {
                    d.largestStep = *value - *previous;
                    d.largestStepAt = t;
                }
                d.last = *value;
                previous = value;
                ++d.present;
            }
            if (d.present >= 2 && d.largestStep != 0) moved << d;
        }
    }
    return moved;
}

QString columnName(int column) { return headerCaptions().value(column - 1); }

}  // namespace CalFactors
