/*
 * Turns a write's Report into text: a word for each outcome, the one-line summary, the status
 * line, the lines that explain why, and the message for the window's box. At most NamedInBox cells
 * per outcome are named. showInWindow decides whether a box is shown at all, skipping cases that
 * have already had one. It relies on windowMessage, which is empty for a complete report.
 * printableText escapes control characters so replies and typed text show as visible text in logs
 * and boxes.
 */
#include "TableWriter.h"

#include <algorithm>

// What a write says: the outcome of each cell, the summary, the lines that say why, and the box
// a window shows.

namespace {
// A box lists this many cells by name, then how many more there are.
constexpr int NamedInBox = 10;
}  // namespace

const QString& TableWriter::writeTitle() {
    // The title is built on the first call and kept, so the returned reference stays valid.
    static const QString title = QStringLiteral("Save To Calibrator");
    return title;
}

QString TableWriter::quoted(const QString& text) {
    return QLatin1Char('\'') + printableText(text) + QLatin1Char('\'');
}

QString TableWriter::outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Written:
        return QStringLiteral("written");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::Skipped:
        return QStringLiteral("skipped");
    case Outcome::NotConfirmed:
        return QStringLiteral("not confirmed");
    case Outcome::Unchanged:
        return QStringLiteral("unchanged");
    case Outcome::NotSent:
        return QStringLiteral("not sent");
    }
    // Reached only for a value outside the listed outcomes, which gives empty text.
    return QString();
}

QString printableText(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 controls, DEL and C1 controls become \x with at least two hex digits, so a tab shows
        // as \x09. Backslashes are doubled so these escapes cannot be confused with text that
        // already held a backslash.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u == '\\')
            shown += QStringLiteral("\\\\");
        else
            shown += c;
    }
    return shown;
}

int TableWriter::Report::count(Outcome outcome) const {
    return int(std::count_if(cells.begin(), cells.end(),
                             [outcome](const Cell& cell) { return cell.outcome == outcome; }));
}

// Any stop, interruption, give-up, missing password, failed read-back or step, possible leftover
// mode or change-log error makes the report incomplete. Otherwise every cell must be written or
// unchanged; a noPlace cell is excused only when noPlaceCounts is false. A report with no cells
// and no flags is complete.
bool TableWriter::Report::complete(bool noPlaceCounts) const {
    if (!stopped.isEmpty() || interrupted || gaveUp || passwordMissing || readBackFailed ||
        stepFailed || mayStillBeInMode || !changeLogError.isEmpty())
        return false;
    return std::all_of(cells.begin(), cells.end(), [noPlaceCounts](const Cell& cell) {
        return cell.outcome == Outcome::Written || cell.outcome == Outcome::Unchanged ||
               (cell.noPlace && !noPlaceCounts);
    });
}

QString TableWriter::Report::summary() const {
    QStringList parts;
    for (const Outcome outcome : {Outcome::Written, Outcome::Refused, Outcome::Skipped,
                                  Outcome::NotConfirmed, Outcome::NotSent, Outcome::Unchanged}) {
        const int n = count(outcome);
        // Outcomes appear in this fixed order and only when present, except written, which always
        // shows: a single refusal reads 0 written, 1 refused.
        if (n > 0 || outcome == Outcome::Written) parts << QStringLiteral("%1 %2").arg(n).arg(outcomeText(outcome));
    }
    QString text = parts.join(QStringLiteral(", "));
    if (mayStillBeInMode)
        text += QStringLiteral("; the instrument may still be in ") + modeName;
    return text;
}

QString TableWriter::Report::statusText() const {
    // Only the first refused cell is named after the summary.
    const auto refused = std::find_if(cells.begin(), cells.end(), [](const Cell& cell) {
        return cell.outcome == Outcome::Refused;
    });
    if (refused == cells.end()) return summary();
    return summary() + QStringLiteral(" (") + refused->name + QLatin1Char(' ') + refused->detail +
           QLatin1Char(')');
}

QStringList TableWriter::Report::details() const {
    QStringList lines;
    const auto list = [this](Outcome outcome, const std::function<QString(const Cell&)>& show) {
        QStringList named;
        int n = 0;
        for (const Cell& cell : cells) {
            if (cell.outcome != outcome) continue;
            // The first NamedInBox cells are named; 13 skipped cells give ten names and then and 3
            // more.
            if (++n <= NamedInBox) named << show(cell);
        }
        if (n > NamedInBox) named << QStringLiteral("and %1 more").arg(n - NamedInBox);
        return std::make_pair(n, named.join(QStringLiteral(", ")));
    };
    const auto [skipped, skippedNames] = list(Outcome::Skipped, [](const Cell& cell) {
        return cell.name + QLatin1Char(' ') + cell.detail;
    });
    if (skipped > 0)
        lines << QStringLiteral("%1 cells not written: %2").arg(skipped).arg(skippedNames);
    const auto [refused, refusedNames] = list(Outcome::Refused, [](const Cell& cell) {
        return cell.name + QStringLiteral(" (") + cell.detail + QLatin1Char(')');
    });
    if (refused > 0)
        lines << QStringLiteral("%1 cells refused: %2").arg(refused).arg(refusedNames);
    const auto [doubtful, doubtfulNames] = list(Outcome::NotConfirmed, [](const Cell& cell) {
        return cell.name + QStringLiteral(" (") + cell.detail + QLatin1Char(')');
    });
    if (doubtful > 0)
        lines << QStringLiteral("%1 cells not confirmed: %2").arg(doubtful).arg(doubtfulNames);
    const auto [notSent, notSentNames] =
        list(Outcome::NotSent, [](const Cell& cell) { return cell.name; });
    if (notSent > 0) lines << QStringLiteral("%1 cells not sent: %2").arg(notSent).arg(notSentNames);
    if (gaveUp) lines << QStringLiteral("The instrument stopped answering.");
    if (readBackFailed) lines << QStringLiteral("A written range could not be read back.");
    if (!unread.isEmpty())
        lines << QStringLiteral("Not read: ") + unread.join(QStringLiteral(", "));
    if (!changeLogError.isEmpty()) lines << changeLogError;
    return lines;
}

QString TableWriter::windowMessage(const Report& report) {
    // A complete report gives an empty message, which showInWindow takes as no box.
    if (report.complete()) return QString();
    QStringList lines{report.summary()};
    lines += report.details();
    return lines.join(QStringLiteral("\r\n"));
}

void TableWriter::showInWindow(const Report& report, Dialogs& dialogs,
                               const std::function<void(const QString&)>& status,
                               bool windowClosed) {
    // The refusal before anything was sent, the missing mode and the missing password have
    // had their own box.
    if (!report.stopped.isEmpty()) return;
    // The status line gets the summary even when the window is closed and no box follows.
    if (status) status(report.summary());
    if (windowClosed) return;
    if (!report.modeEntered && report.count(Outcome::NotSent) > 0) return;
    if (report.passwordMissing) return;
    // A refused version record has had its box too.
    Report rest = report;
    // Clearing stepFailed on a copy keeps a failed step from raising a second box, while every
    // other reason can still raise one.
    rest.stepFailed = false;
    const QString message = windowMessage(rest);
    if (!message.isEmpty()) dialogs.tell(message, writeTitle(), MsgIcon::Exclamation);
}
