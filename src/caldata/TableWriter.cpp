#include "TableWriter.h"

#include <QHash>

#include "CalFactorData.h"
#include "CellTable.h"
#include "FactorTables.h"
#include "RangeCatalogue.h"
#include "SpecificationData.h"
#include "TableFiles.h"
#include "drivers/Instrument.h"
#include "drivers/Identity.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

namespace {
const QString WriteTitle = QStringLiteral("Save To Calibrator");
// A box lists this many cells by name, then how many more there are.
constexpr int NamedInBox = 10;
constexpr qint16 VersionTimeoutS = 5;

bool sameNumber(const QString& a, const QString& b) {
    return CalFactors::differences({{QString(), a}}, {{QString(), b}}).isEmpty();
}

QString quoted(const QString& text) { return QLatin1Char('\'') + printableText(text) + QLatin1Char('\''); }

qint64 cellKey(int row, int column) { return (qint64(row) << 32) | quint32(column); }

QString loginName() {
    for (const char* name : {"LOGNAME", "USER", "USERNAME"}) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty()) return user;
    }
    return QStringLiteral("unknown");
}


QCoro::Task<TableWriter::LiveTable> readFactors(Operation& op, QList<int> rows,
                                                TableWriter::ReadHooks hooks) {
    QList<int> ranges;
    for (int row : rows) ranges << row + 1;
    const int total = ranges.isEmpty() ? CalFactors::LastRange : int(ranges.size());
    int done = 0;
    const std::function<void(int, const QStringList&)> counted =
        [&done, total, progress = hooks.progress](int, const QStringList&) {
            if (progress) progress(++done, total);
        };
    const CalFactors::LiveRead read =
        co_await CalFactors::readRanges(op, ranges, counted, hooks.stop);
    co_return TableWriter::factorTable(read,
                                       ranges.isEmpty() ? CalFactors::LastRange : ranges.last());
}

// The table comes whole or not at all, whichever rows are asked for.
QCoro::Task<TableWriter::LiveTable> readSpecifications(Operation& op, QList<int>,
                                                       TableWriter::ReadHooks) {
    TableWriter::LiveTable live;
    const auto rows = co_await Specifications::fetchTable(op);
    live.answered = rows.has_value();
    live.silent = !rows;
    if (rows) live.rows = *rows;
    co_return live;
}

QCoro::Task<bool> sendVersionRecord(Operation& op, Clock& clock, Dialogs& dialogs,
                                    QString version, int sent) {
    const auto record =
        Specifications::versionRecord(version, sent, clock.currentDateTime().date());
    if (!record) co_return true;
    const Reply reply = co_await op.exchange(
        *record,
        {.waitForAck = true, .timeoutS = VersionTimeoutS, .end = PacketEnd::Acknowledgement});
    if (reply.accepted()) co_return true;
    // A record a closed window's stop kept from going out fails quietly.
    if (reply.status() != Reply::Status::Stopped)
        dialogs.tell(QStringLiteral("Set Information Failed "));
    co_return false;
}

QString rowName(const TableWriter::Table& rows, int row) {
    const QString label = rows.value(row).value(0);
    return label.isEmpty() ? QStringLiteral("range %1").arg(row + 1)
                           : QStringLiteral("range %1 (%2)").arg(row + 1).arg(printableText(label));
}
}  // namespace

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
    return QString();
}

QString printableText(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u == '\\')
            shown += QStringLiteral("\\\\");
        else
            shown += c;
    }
    return shown;
}

TableWriter::Rules TableWriter::factorRules() {
    Rules rules;
    rules.kind = SnapshotStore::Kind::Factors;
    rules.what = QStringLiteral("factors");
    rules.mode = QStringLiteral("setup mode");
    rules.write = CalFactors::writeRules();
    rules.read = readFactors;
    rules.snapshotContent = CalFactors::writeCalFile;
    rules.cellName = [](int row, int column) {
        return QStringLiteral("range %1 %2").arg(row + 1).arg(CalFactors::columnName(column + 1));
    };
    rules.same = [](int, int, const QString& live, const QString& wanted) {
        // The instrument keeps whole numbers: a factor typed as 7.5 is written as 8.
        const auto value = CalFactors::factorValue(wanted);
        return sameNumber(live, wanted) || (value && sameNumber(live, QString::number(*value)));
    };
    return rules;
}

TableWriter::LiveTable TableWriter::factorTable(const CalFactors::LiveRead& read, int lastAsked) {
    LiveTable live;
    live.rows = read.rows;
    for (const CalFactors::UnreadRange& u : read.unread) live.unread.insert(u.range - 1, u.reason());
    live.answered = read.read > 0;
    live.interrupted = !read.complete;
    live.silent = !read.unread.isEmpty() && read.unread.last().range == lastAsked &&
                  read.unread.last().noAnswer();
    return live;
}

TableWriter::LiveTable TableWriter::specificationTable(const QList<QStringList>& rows) {
    LiveTable live;
    live.rows = rows;
    live.answered = true;
    return live;
}

TableWriter::AwaitedStep TableWriter::versionRecordStep(Clock& clock, Dialogs& dialogs,
                                                       std::function<QString()> version) {
    return [&clock, &dialogs, version = std::move(version)](Operation& op, int sent,
                                                           const Report&) {
        return sendVersionRecord(op, clock, dialogs, version(), sent);
    };
}

TableWriter::Rules TableWriter::specificationRules() {
    Rules rules;
    rules.kind = SnapshotStore::Kind::Specifications;
    rules.what = QStringLiteral("figures");
    rules.mode = QStringLiteral("calibration mode");
    rules.write = Specifications::writeRules();
    rules.read = readSpecifications;
    rules.snapshotContent = [](const Table& rows) {
        return Specifications::writeSpecFile(QString(), rows);
    };
    rules.cellName = [](int row, int column) {
        return QStringLiteral("row %1 %2")
            .arg(row + 1)
            .arg(Specifications::headerCaptions().value(column));
    };
    rules.same = [](int, int, const QString& live, const QString& wanted) {
        return sameNumber(live, wanted);
    };
    return rules;
}

int TableWriter::Report::count(Outcome outcome) const {
    return int(std::count_if(cells.begin(), cells.end(),
                             [outcome](const Cell& cell) { return cell.outcome == outcome; }));
}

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
        if (n > 0 || outcome == Outcome::Written) parts << QStringLiteral("%1 %2").arg(n).arg(outcomeText(outcome));
    }
    QString text = parts.join(QStringLiteral(", "));
    if (mayStillBeInMode)
        text += QStringLiteral("; the instrument may still be in ") + modeName;
    return text;
}

QStringList TableWriter::Report::details() const {
    QStringList lines;
    const auto list = [this](Outcome outcome, const std::function<QString(const Cell&)>& show) {
        QStringList named;
        int n = 0;
        for (const Cell& cell : cells) {
            if (cell.outcome != outcome) continue;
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

TableWriter::TableWriter(Rules rules, Clock& clock, Dialogs& dialogs, SnapshotStore store)
    : m_rules(std::move(rules)), m_clock(clock), m_dialogs(dialogs), m_store(std::move(store)) {}

void TableWriter::setLive(const LiveTable& live) {
    if (live.answered)
        m_live = live;
    else
        m_live.reset();
}

QCoro::Task<QString> TableWriter::identity(Operation& op) {
    // A copy: GCC 12 moves from whatever a co_return names, members too.
    const QString known = m_identity;
    if (!known.isEmpty()) co_return known;
    if (!op.driver()) co_return QString();
    const QString answer = co_await op.identification(*op.driver());
    const QString reply = answer.trimmed();
    const auto parsed = parseIdentity(reply);
    if (!parsed) co_return QString();
    m_serial = parsed->serialNumber;
    m_identity = reply;
    co_return reply;
}

QCoro::Task<TableWriter::Report> TableWriter::prepare(Operation& op, CellTable& model) {
    Report report;
    report.modeName = m_rules.mode;
    // Asked anew each time: another instrument may be on the line since the last write.
    m_identity.clear();
    m_serial.clear();
    // A grid from a file is compared with what the instrument holds now; typed edits go over
    // the values last read (a range that could not be read then is not written).
    const QString interrupted = QStringLiteral("Interrupted while the instrument's %1 were read: "
                                               "nothing was written.")
                                    .arg(m_rules.what);
    if (m_fromFile || !m_live) {
        if (showBusy) showBusy(true);
        const QList<int> allRows;
        const ReadHooks hooks{readProgress, stopRequested};
        LiveTable read = co_await m_rules.read(op, allRows, hooks);
        if (showBusy) showBusy(false);
        // A read the operation's stop cut short is no table of the instrument, even when the
        // part that came was whole.
        if (read.interrupted || op.stopRequested()) {
            report.interrupted = true;
            report.stopped = interrupted;
            co_return report;
        }
        setLive(read);
    }
    if (!m_live) {
        report.stopped = QStringLiteral("The instrument's %1 could not be read for a snapshot: "
                                        "nothing was written.")
                             .arg(m_rules.what);
        co_return report;
    }
    const LiveTable& live = *m_live;
    for (auto it = live.unread.begin(); it != live.unread.end(); ++it)
        report.unread << rowName(live.rows, it.key()) + QStringLiteral(": ") + it.value();

    co_await identity(op);
    // Stopped before the instrument said who it is: its snapshot would have no folder.
    if (op.stopRequested()) {
        report.interrupted = true;
        report.stopped = interrupted;
        co_return report;
    }
    report.snapshot = m_store.save(m_serial, m_rules.kind, m_rules.snapshotContent(live.rows),
                                   m_clock.currentDateTime());
    if (report.snapshot.isEmpty()) {
        report.stopped = QStringLiteral("The snapshot of the instrument's %1 could not be saved "
                                        "in %2: nothing was written.")
                             .arg(m_rules.what, m_store.folder(m_serial));
        co_return report;
    }

    // A file's value the instrument cannot take was marked when it was loaded; it is never
    // sent, and the report names it with the edited cells.
    QHash<QPair<int, int>, QString> invalid;
    for (const CellTable::InvalidCell& cell : model.invalidCells())
        invalid.insert({cell.row, cell.column}, cell.reason);

    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QString text = model.text(row, column);
            const CellState state = model.state(row, column);
            if (text.isEmpty() || (state != CellState::Edited && state != CellState::Invalid))
                continue;
            Cell cell{row, column, m_rules.cellName(row, column),
                      live.rows.value(row).value(column + 1), text, Outcome::NotSent, QString()};
            if (state == CellState::Invalid) {
                cell.outcome = Outcome::Skipped;
                cell.detail = quoted(text) + QStringLiteral(" (") +
                              invalid.value({row, column}) + QLatin1Char(')');
            } else if (live.unread.contains(row)) {
                cell.outcome = Outcome::Skipped;
                cell.detail = QStringLiteral("(its range could not be read)");
            } else if (m_rules.same(row, column, cell.before, text)) {
                cell.outcome = Outcome::Unchanged;
            } else if (!m_rules.write.writable(row, column)) {
                cell.outcome = Outcome::Skipped;
                cell.detail = quoted(text) + QStringLiteral(" (no place on the instrument)");
                cell.noPlace = true;
            } else if (!m_rules.write.command(row, column, text)) {
                cell.outcome = Outcome::Skipped;
                cell.detail = quoted(text);
            } else {
                cell.outcome = Outcome::NotSent;
            }
            report.cells << cell;
        }
    }
    co_return report;
}

QCoro::Task<TableWriter::Report> TableWriter::writeGrid(Operation& op, CellTable& model) {
    Report report = co_await prepare(op, model);
    if (!report.stopped.isEmpty()) {
        if (!op.stopRequested()) m_dialogs.tell(report.stopped, WriteTitle, MsgIcon::Critical);
        co_return report;
    }
    if (m_fromFile && askBeforeWriting) {
        QSet<int> rows;
        for (const Cell& cell : report.cells) {
            if (cell.outcome == Outcome::NotSent) rows.insert(cell.row);
        }
        const QString question = QStringLiteral(
                                     "%1 %2 in %3 ranges differ from the instrument's values.\r\n"
                                     "Write them to the instrument?")
                                     .arg(report.count(Outcome::NotSent))
                                     .arg(m_rules.what)
                                     .arg(rows.size());
        const MsgResult answer = co_await m_dialogs.ask(question, WriteTitle, MsgIcon::Question,
                                                        MsgButtons::YesNo, MsgResult::No);
        if (answer != MsgResult::Yes) {
            report.stopped = QStringLiteral("Nothing was written.");
            co_return report;
        }
    }
    co_return co_await carryOut(op, model, std::move(report));
}

QCoro::Task<TableWriter::Report> TableWriter::carryOut(Operation& op, CellTable& model,
                                                       Report report) {
    if (!report.stopped.isEmpty()) co_return report;
    QHash<qint64, qsizetype> planned;
    for (qsizetype k = 0; k < report.cells.size(); ++k) {
        const Cell& cell = report.cells.at(k);
        if (cell.outcome == Outcome::NotSent) planned.insert(cellKey(cell.row, cell.column), k);
        // The instrument holds it already.
        if (cell.outcome == Outcome::Unchanged) model.setState(cell.row, cell.column, CellState::Clean);
    }
    if (planned.isEmpty()) {
        report.modeEntered = false;
        if (!report.cells.isEmpty()) {
            report.changeLog = changeLogPath(m_store, m_serial);
            const QString record = cellRecord(report);
            co_await appendToLog(op, record, &report.changeLogError);
        }
        co_return report;
    }

    GridWriteRules rules = m_rules.write;
    // Only what the plan chose: a cell typed meanwhile waits for the next pass.
    rules.writable = [&planned, &model](int row, int column) {
        return planned.contains(cellKey(row, column)) &&
               model.state(row, column) == CellState::Edited;
    };
    QHash<qint64, Reply> answers;
    QHash<int, QStringList> readRows;
    int sent = 0;
    GridWritePass pass(model, rules, m_dialogs);
    pass.showBusy = showBusy;
    pass.aboutToWrite = aboutToWrite;
    pass.stopRequested = stopRequested;
    pass.answered = [&](int row, int column, const Reply& reply) {
        ++sent;
        answers.insert(cellKey(row, column), reply);
        Cell& cell = report.cells[planned.value(cellKey(row, column))];
        if (reply.failed()) {
            cell.outcome = Outcome::NotConfirmed;
            cell.detail = QStringLiteral("no answer");
        } else if (m_rules.write.judge(reply) == WriteOutcome::Written) {
            cell.outcome = Outcome::Written;
        } else {
            cell.outcome = Outcome::Refused;
            cell.detail = reply.code() ? QStringLiteral("*%1").arg(*reply.code())
                                       : printableText(reply.text().trimmed());
            if (m_rules.write.judge(reply) == WriteOutcome::PasswordNeeded)
                report.passwordMissing = true;
        }
    };
    pass.checkAfterSilence = [this, &readRows](Operation& checking, int row, int) {
        return checkRow(checking, row, &readRows);
    };
    bool stepOk = true;
    if (afterCells) {
        pass.afterCells = [this, &sent, &report, &stepOk](Operation& writing, int) {
            return runAfterCells(writing, sent, &report, &stepOk);
        };
    }
    const GridWritePass::Result result = co_await pass.run(op);
    report.modeEntered = result.modeEntered;
    report.interrupted = result.interrupted;
    report.gaveUp = result.gaveUp;
    report.stepFailed = !stepOk;
    report.mayStillBeInMode = result.modeEntered && !result.leftMode;

    // A cell whose write went unanswered is judged by what its range holds, once it answers.
    for (auto it = readRows.begin(); it != readRows.end(); ++it) {
        for (Cell& cell : report.cells) {
            if (cell.row != it.key() || cell.outcome != Outcome::NotConfirmed) continue;
            const QString now = it.value().value(cell.column + 1);
            if (m_rules.same(cell.row, cell.column, now, cell.after)) {
                cell.outcome = Outcome::Written;
                cell.detail = QStringLiteral("confirmed by reading back");
                model.finishWrite(cell.row, cell.column, CellState::Accepted);
                if (model.state(cell.row, cell.column) == CellState::Failed)
                    model.setState(cell.row, cell.column, CellState::Accepted);
            } else {
                cell.detail = QStringLiteral("no answer; reads back %1").arg(quoted(now));
            }
        }
    }
    if (!report.gaveUp && !report.interrupted) co_await readBack(op, model, report);

    const bool inDoubt = report.gaveUp || report.count(Outcome::NotConfirmed) > 0;
    if (inDoubt) {
        m_live.reset();
    } else if (m_live) {
        for (const Cell& cell : report.cells) {
            if (cell.outcome != Outcome::Written) continue;
            Table& rows = m_live->rows;
            while (rows.size() <= cell.row) rows.append(QStringList{model.label(int(rows.size()))});
            QStringList& cells = rows[cell.row];
            while (cells.size() <= cell.column + 1) cells << QString();
            cells[cell.column + 1] = cell.after;
        }
    }
    report.changeLog = changeLogPath(m_store, m_serial);
    const QString record = cellRecord(report);
    co_await appendToLog(op, record, &report.changeLogError);
    co_return report;
}

QCoro::Task<bool> TableWriter::checkRow(Operation& op, int row,
                                        QHash<int, QStringList>* readRows) {
    const QList<int> rows{row};
    const ReadHooks none;
    const LiveTable again = co_await m_rules.read(op, rows, none);
    if (again.answered && !again.unread.contains(row))
        readRows->insert(row, again.rows.value(row));
    co_return !again.silent;
}

QCoro::Task<> TableWriter::runAfterCells(Operation& op, int sent, const Report* sofar, bool* ok) {
    if (afterCells) *ok = co_await afterCells(op, sent, *sofar);
}

QCoro::Task<> TableWriter::readBack(Operation& op, CellTable& model, Report& report) {
    QList<int> rows;
    for (const Cell& cell : report.cells) {
        if ((cell.outcome == Outcome::Written || cell.outcome == Outcome::NotConfirmed) &&
            !rows.contains(cell.row))
            rows << cell.row;
    }
    if (rows.isEmpty()) co_return;
    std::sort(rows.begin(), rows.end());
    if (showBusy) showBusy(true);
    const ReadHooks none;
    const LiveTable after = co_await m_rules.read(op, rows, none);
    if (showBusy) showBusy(false);
    // Stopped before the written ranges came back: what they hold is not known, and the
    // cells keep what their writes said.
    if (op.stopRequested() && (after.interrupted || !after.answered)) {
        report.interrupted = true;
        co_return;
    }
    for (Cell& cell : report.cells) {
        if (cell.outcome != Outcome::Written && cell.outcome != Outcome::NotConfirmed) continue;
        if (!after.answered || after.unread.contains(cell.row) || after.rows.size() <= cell.row) {
            report.readBackFailed = true;
            continue;
        }
        const QString now = after.rows.at(cell.row).value(cell.column + 1);
        const bool holds = m_rules.same(cell.row, cell.column, now, cell.after);
        if (cell.outcome == Outcome::Written && !holds) {
            cell.outcome = Outcome::NotConfirmed;
            cell.detail = QStringLiteral("reads back %1").arg(quoted(now));
            model.setState(cell.row, cell.column, CellState::Failed);
        } else if (cell.outcome == Outcome::NotConfirmed && holds) {
            cell.outcome = Outcome::Written;
            cell.detail = QStringLiteral("confirmed by reading back");
            if (model.state(cell.row, cell.column) == CellState::Failed)
                model.setState(cell.row, cell.column, CellState::Accepted);
        } else if (cell.outcome == Outcome::NotConfirmed) {
            cell.detail = QStringLiteral("no answer; reads back %1").arg(quoted(now));
        }
    }
}

QCoro::Task<TableWriter::Report> TableWriter::takeSnapshot(Operation& op) {
    CellTable nothingEdited;
    const bool fromFile = m_fromFile;
    m_fromFile = true;
    Report report = co_await prepare(op, nothingEdited);
    m_fromFile = fromFile;
    co_return report;
}

QString TableWriter::changeLogPath(const SnapshotStore& store, const QString& serialNumber) {
    return store.folder(serialNumber) + QStringLiteral("/changes.log");
}

QString TableWriter::cellRecord(const Report& report) const {
    QString record;
    for (const Cell& cell : report.cells) {
        record += QStringLiteral("  %1: %2 -> %3: %4")
                      .arg(cell.name, quoted(cell.before), quoted(cell.after),
                           outcomeText(cell.outcome));
        if (!cell.detail.isEmpty()) record += QLatin1Char(' ') + cell.detail;
        record += QLatin1Char('\n');
    }
    if (report.interrupted)
        record += QStringLiteral("  interrupted: nothing more was sent\n");
    else if (!report.modeEntered && report.count(Outcome::NotSent) > 0)
        record += QStringLiteral("  the instrument did not enter ") + report.modeName +
                  QLatin1Char('\n');
    for (const QString& line : report.details()) {
        if (!line.isEmpty() && line != report.changeLogError)
            record += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
    record += QStringLiteral("  result: ") + report.summary() + QLatin1Char('\n');
    if (!report.snapshot.isEmpty()) record += QStringLiteral("  snapshot: ") + report.snapshot + QLatin1Char('\n');
    return record;
}

QCoro::Task<QString> TableWriter::recordCommand(Operation& op, QString command, bool accepted,
                                                QString snapshot) {
    QString error;
    QString record = QStringLiteral("  %1 (all %2): %3\n")
                         .arg(command, m_rules.what,
                              accepted ? QStringLiteral("accepted")
                                       : QStringLiteral("not acknowledged"));
    if (!snapshot.isEmpty()) record += QStringLiteral("  snapshot: ") + snapshot + QLatin1Char('\n');
    co_await appendToLog(op, record, &error);
    co_return error;
}

QCoro::Task<QString> TableWriter::appendToLog(Operation& op, QString record, QString* error) {
    co_await identity(op);
    const QString path = changeLogPath(m_store, m_serial);
    const QDateTime at = m_clock.currentDateTime();
    const QString head = QStringLiteral("%1 user %2 instrument %3 %4\n")
                             .arg(at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate),
                                  printableText(loginName()),
                                  m_identity.isEmpty() ? QStringLiteral("(unknown)")
                                                       : printableText(m_identity),
                                  m_rules.what);
    const QByteArray bytes = (head + record + QLatin1Char('\n')).toUtf8();
    QFile file(path);
    // The as-found/as-left record is only worth keeping whole: appended, flushed and synced,
    // never rewritten.
    const bool ok = QDir().mkpath(QFileInfo(path).path()) &&
                    file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                    file.write(bytes) == bytes.size() && file.flush() &&
                    ::fsync(file.handle()) == 0;
    if (!ok && error) {
        *error = QStringLiteral("The change log %1 could not be written: %2")
                     .arg(path, file.errorString());
    }
    co_return path;
}

QString TableWriter::windowMessage(const Report& report) {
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
    if (status) status(report.summary());
    if (windowClosed) return;
    if (!report.modeEntered && report.count(Outcome::NotSent) > 0) return;
    if (report.passwordMissing) return;
    // A refused version record has had its box too.
    Report rest = report;
    rest.stepFailed = false;
    const QString message = windowMessage(rest);
    if (!message.isEmpty()) dialogs.tell(message, WriteTitle, MsgIcon::Exclamation);
}

QCoro::Task<std::optional<FileDialogRequest>> TableWriter::snapshotRequest(
    Operation& op, SnapshotStore store, Dialogs& dialogs, QString filter, QString suffix) {
    std::optional<InstrumentIdentity> identity;
    if (op.driver()) {
        const QString answer = co_await op.identification(*op.driver());
        identity = parseIdentity(answer);
    }
    if (!identity) {
        // Stopped by the window's closing: it asked nothing the technician waits for.
        if (!op.stopRequested()) {
            dialogs.tell(QStringLiteral("The instrument did not say who it is, so its "
                                        "snapshots cannot be found."),
                         QString(), MsgIcon::Exclamation);
        }
        co_return std::nullopt;
    }
    FileDialogRequest request;
    request.title = QStringLiteral("Restore Snapshot");
    request.filter = filter;
    request.defaultSuffix = suffix;
    request.initialPath = store.folder(identity->serialNumber) + QLatin1Char('/');
    request.mustExist = true;
    co_return request;
}
