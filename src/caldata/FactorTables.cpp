/*
 * Reads calibration factors range by range from the instrument, and compares factor tables.
 * readRanges sends one print command per range and parses each reply into a row. It reads any
 * range whose answer might belong to another command once more, so a row holds either its own
 * numbers or nothing. differences and drift compare tables cell by cell, treating texts that parse
 * to the same number as the same factor. drift walks a time-ordered list of tables to find each
 * factor's first and last value and its largest step. Ranges are 1-based and sit in row range - 1,
 * and factor columns start at 1.
 */
#include "FactorTables.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "CalFactorData.h"
#include "RangeCatalogue.h"
#include "link/LinkState.h"
#include "link/Utility.h"

namespace CalFactors {

namespace {
// Seconds each range's print command may wait for its answer.
constexpr qint16 ReadTimeoutS = 10;
// Ranges in a row that got no answer at all before a read gives up on the instrument.
constexpr int MaxFailuresInARow = 3;

// Parses with the C locale, so "1.5" is a number and "1,5" is not; surrounding spaces are ignored,
// and inf or nan count as no number.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A missing row or column gives "" rather than failing.
QString cell(const Table& table, int range, int column) {
    return table.value(range - 1).value(column).trimmed();
}

// Texts that differ but parse to the same number are the same factor: "1.50" and "1.5" match,
// while "" and "0" do not.
bool sameFactor(const QString& a, const QString& b) {
    if (a == b) return true;
    const auto x = number(a);
    const auto y = number(b);
    return x && y && *x == *y;
}
}  // namespace

// The first reason that holds wins: not asked, then out of step, then not a factor list, then a
// refusal code, else no answer.
QString UnreadRange::reason() const {
    if (notAsked) return QStringLiteral("not asked: the instrument stopped answering");
    if (outOfStep) return QStringLiteral("no answer in step");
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

namespace {
// Every line of a factor list but its acknowledgement is a whole number; an answer of another
// shape (an identification, a table's text) belongs to another command.
bool factorLinesOnly(const QString& reply) {
    // The last line is left out as the acknowledgement; blank lines and "*0" are passed over, and
    // every other line must parse as a whole number.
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

// An empty ranges list means ranges 1 to LastRange. rows holds a label-only row for every range up
// to the highest asked, so a range not reached or not read keeps just its label. rowRead is called
// with each row as it is set, including rows emptied as unread.
QCoro::Task<LiveRead> readRanges(Operation& op, QList<int> ranges,
                                 std::function<void(int, const QStringList&)> rowRead,
                                 std::function<bool()> stop) {
    QList<int> wanted = ranges;
    if (wanted.isEmpty()) {
        for (int range = 1; range <= LastRange; ++range) wanted << range;
    }
    LiveRead result;
    const int highest = wanted.isEmpty() ? 0 : *std::max_element(wanted.begin(), wanted.end());
    for (int range = 1; range <= highest; ++range) result.rows << QStringList{rangeLabel(range)};

    // setRow keeps the label in the first cell; markUnread replaces any earlier entry for the same
    // range, so a range that is reread and fails again is listed once.
    const auto setRow = [&](int range, const QStringList& cells) {
        result.rows[range - 1] = QStringList{rangeLabel(range)} + cells;
        if (rowRead) rowRead(range, result.rows[range - 1]);
    };
    const auto markUnread = [&](UnreadRange unread) {
        result.unread.removeIf([&](const UnreadRange& u) { return u.range == unread.range; });
        result.unread << unread;
        setRow(unread.range, {});
    };
    // A range whose answer is in doubt is read once more, right away; in doubt again, it stays
    // empty, never holding what may be another range's numbers.
    QSet<int> readAgain;
    // Inserts the range again at position at, which callers pass as i + 1, so it is read next; a
    // second doubt about the same range marks it unread with that reason.
    const auto doubt = [&](qsizetype at, int range, UnreadRange why) {
        if (readAgain.contains(range)) {
            markUnread(why);
            return;
        }
        readAgain.insert(range);
        wanted.insert(at, range);
    };

    int previous = 0;
    int failedInARow = 0;
    // Progress counts against the current size of wanted, which grows with each reread.
    const auto stopped = [&](qsizetype at) {
        op.showResult(QStringLiteral("Read stopped after %1 of %2 ranges").arg(at).arg(wanted.size()));
    };
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        // What was not come to is neither read nor unreadable: the read is just not complete.
        if (op.stopRequested() || (stop && stop())) {
            stopped(i);
            co_return result;
        }
        const int range = wanted.at(i);
        UnreadRange unread;
        unread.range = range;
        // Once three replies in a row have failed, no more exchanges happen, so the count never
        // resets and every range left is marked not asked.
        if (failedInARow >= MaxFailuresInARow) {
            // The instrument stopped answering: asking the rest would cost a time-out each.
            unread.notAsked = true;
            markUnread(unread);
            continue;
        }

        op.showProgress(int(i), int(wanted.size()),
                        QStringLiteral("Reading range %1 of %2 — %3")
                            .arg(i + 1)
                            .arg(wanted.size())
                            .arg(rangeLabel(range)));
        const QString command = calPrintCommand(range);
        const Reply reply = co_await op.exchange(
            command,
            {.waitForAck = true, .timeoutS = ReadTimeoutS, .end = PacketEnd::Acknowledgement});
        if (reply.status() == Reply::Status::Stopped) {
            stopped(i);
            co_return result;
        }
        // The reply can cast doubt on the previous answer; that earlier range, if it differs, is
        // queued to be read again right after this one, and its row is then overwritten or
        // emptied.
        if (reply.previousInDoubt() && previous != 0 && previous != range) {
            UnreadRange before;
            before.range = previous;
            before.outOfStep = true;
            doubt(i + 1, previous, before);
        }
        previous = range;
        // Any reply that did not fail resets the count.
        failedInARow = reply.failed() ? failedInARow + 1 : 0;

        const auto cells = rowFromCalPrint(reply.text());
        // The checks run in order. Out of step, or a failure other than busy, is reread; a refusal
        // with a code is final. An answer that is no factor list is reread as out of step, and
        // anything else not accepted, busy included, is unread.
        if (reply.outOfStep() || (reply.failed() && reply.status() != Reply::Status::Busy)) {
            unread.outOfStep = reply.outOfStep();
            doubt(i + 1, range, unread);
            continue;
        }
        if (reply.status() == Reply::Status::Refused && reply.code()) {
            // The instrument said no: asking again would only hear it again.
            unread.code = QStringLiteral("*%1").arg(*reply.code());
            markUnread(unread);
            continue;
        }
        if (!reply.failed() && (!cells || !factorLinesOnly(reply.text()))) {
            // Another command's answer: the line is out of step.
            op.markOutOfStep(command);
            unread.notFactors = true;
            doubt(i + 1, range, unread);
            continue;
        }
        if (reply.status() != Reply::Status::Accepted || !cells) {
            markUnread(unread);
            continue;
        }
        // A range read twice may have been listed as unread earlier; a good read clears that.
        result.unread.removeIf([range](const UnreadRange& u) { return u.range == range; });
        setRow(range, *cells);
        // The answer to each command is checked by the look before the next one; after the
        // very last, a moment of quiet stands in for it.
        if (i + 1 == wanted.size()) {
            const bool quiet = co_await op.settle();
            if (quiet) continue;
            UnreadRange last;
            last.range = range;
            last.outOfStep = true;
            doubt(i + 1, range, last);
        }
    }
    std::sort(result.unread.begin(), result.unread.end(),
              [](const UnreadRange& a, const UnreadRange& b) { return a.range < b.range; });
    result.read = 0;
    // Counts distinct ranges, so a range reread or asked twice counts once: wanted {1, 2, 3} with
    // 2 unread gives read = 2.
    for (int range : QSet<int>(wanted.begin(), wanted.end())) {
        if (!result.isUnread(range)) ++result.read;
    }
    result.complete = true;
    const QString outcome = result.unread.isEmpty()
                                ? QStringLiteral("%1 ranges read").arg(result.read)
                                : QStringLiteral("%1 ranges read, %2 not read")
                                      .arg(result.read)
                                      .arg(result.unread.size());
    op.showProgress(int(wanted.size()), int(wanted.size()), outcome);
    op.showResult(outcome);
    co_return result;
}

// Compares every range present in either table, capped at LastRange, over factor columns 1 to
// GridColumns - 1. A cell missing on one side reads as "", so a factor added or dropped is
// reported against "".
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

// Factor columns 1 to WritableFactors are writable; column 0 and any column beyond are not.
bool writableColumn(int column) { return column >= 1 && column <= WritableFactors; }

// For every range and factor column, skips backups with no number and takes first and last from
// the first and last numbers, counting them in present. It keeps the signed step of largest size,
// with largestStepAt the series index of the later backup. Strict > keeps the earliest of equal
// steps: 1.0, empty, 1.2, 1.1 gives +0.2 at t = 2, since -0.1 is smaller. A factor is kept only
// with at least two numbers and a non-zero step.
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

// Column 1 is caption 0; a column outside the captions gives "".
QString columnName(int column) { return headerCaptions().value(column - 1); }

}  // namespace CalFactors
