#include "FactorTables.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "CalFactorData.h"
#include "RangeCatalogue.h"
#include "link/Utility.h"

namespace CalFactors {

namespace {
constexpr qint16 ReadTimeoutS = 10;
// Ranges in a row that got no answer at all before a read gives up on the instrument.
constexpr int MaxFailuresInARow = 3;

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

namespace {
// Every line of a factor list but its acknowledgement is a whole number; an answer of another
// shape (an identification, a table's text) belongs to another command.
bool factorLinesOnly(const QString& reply) {
    const QStringList lines = SplitLines(reply);
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        const QString line = lines.at(k).trimmed();
        if (line.isEmpty() || line == QLatin1String("*0")) continue;
        bool whole = false;
        line.toLongLong(&whole);
        if (!whole) return false;
    }
    return true;
}
}  // namespace

LiveRead readFromInstrument(Operation& op, const QList<int>& ranges,
                            const std::function<void(int, const QStringList&)>& rowRead,
                            const std::function<bool()>& stop) {
    QList<int> wanted = ranges;
    if (wanted.isEmpty()) {
        for (int range = 1; range <= LastRange; ++range) wanted << range;
    }
    LiveRead result;
    const int highest = wanted.isEmpty() ? 0 : *std::max_element(wanted.begin(), wanted.end());
    for (int range = 1; range <= highest; ++range) result.rows << QStringList{rangeLabel(range)};

    // A range whose answer is in doubt is read once more; in doubt again, it stays unread:
    // empty, never holding what may be another range's numbers.
    QSet<int> readAgain;
    const auto unread = [&](int range, const QString& why) {
        result.rows[range - 1] = QStringList{rangeLabel(range)};
        if (!result.unanswered.contains(range)) result.unanswered << range;
        result.reasons[range] = why;
        if (rowRead) rowRead(range, result.rows[range - 1]);
    };
    const auto doubt = [&](QList<int>& queue, qsizetype at, int range, const QString& why) {
        if (readAgain.contains(range)) {
            unread(range, why);
            return;
        }
        readAgain.insert(range);
        queue.insert(at, range);
    };

    int previous = 0;
    int failedInARow = 0;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const auto lastAnswerInDoubt = [&] {
            // The answer to the last command is checked by the next one; after the very last,
            // a moment of quiet stands in for it.
            return i + 1 == wanted.size() && previous != 0 && !op.settled();
        };
        if (stop && stop()) return result;
        const int range = wanted.at(i);
        if (failedInARow >= MaxFailuresInARow) {
            // The instrument stopped answering: asking the rest would cost a time-out each.
            unread(range, QStringLiteral("not asked: the instrument stopped answering"));
            continue;
        }
        const QString command = calPrintCommand(range);
        const Reply reply = op.send(command, true, ReadTimeoutS, 1);
        if (reply.previousInDoubt() && previous != 0)
            doubt(wanted, i + 1, previous, QStringLiteral("its answer may have been another's"));
        previous = range;

        failedInARow = reply.failed() ? failedInARow + 1 : 0;
        if (reply.outOfStep() || reply.failed()) {
            doubt(wanted, i + 1, range, QStringLiteral("no answer in step"));
            continue;
        }
        if (reply.status() == Reply::Status::Refused) {
            unread(range, QStringLiteral("refused ") + ackText(Ack(reply.code().value_or(0))));
            continue;
        }
        const auto cells = rowFromCalPrint(reply.text());
        if (!cells || !factorLinesOnly(reply.text())) {
            op.markOutOfStep(command);
            doubt(wanted, i + 1, range, QStringLiteral("answered with something that is no factor list"));
            continue;
        }
        if (reply.status() != Reply::Status::Accepted) {
            unread(range, QStringLiteral("no complete answer"));
            continue;
        }
        result.rows[range - 1] = QStringList{rangeLabel(range)} + *cells;
        result.unanswered.removeAll(range);
        result.reasons.remove(range);
        if (rowRead) rowRead(range, result.rows[range - 1]);
        if (lastAnswerInDoubt())
            doubt(wanted, i + 1, range, QStringLiteral("its answer may have been another's"));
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
