#pragma once

#include "GridWritePass.h"
#include "Snapshots.h"
#include "drivers/InstrumentSession.h"
#include "platform/Dialogs.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class CellTable;
class Clock;
namespace CalFactors {
struct LiveRead;
}

// Text of the instrument or of a file as it may be shown or logged: control characters (an ESC
// in an identification) as "\x1b", a backslash doubled, so nothing it holds acts on a terminal.
QString printableText(QStringView text);

// The one way a table of the instrument is written, from a window, the quick setup or the
// command-line tool: read what the instrument holds, keep a snapshot of whatever answered,
// write the edited cells that differ from it, read the written ranges back, say per cell what
// became of it, and append the as-found/as-left record to the instrument's change log beside
// its snapshots. A range that cannot be read is named and its cells are not written; the other
// ranges still are. Nothing is written when nothing answered or the snapshot cannot be saved.
class TableWriter {
public:
    using Table = QList<QStringList>;

    // What the instrument holds of a table, row by row as the grid numbers them (cell 0 the
    // label, cells 1.. the values).
    struct LiveTable {
        Table rows;
        // Grid rows that could not be read, with the reason ("answered *2", "no answer").
        QMap<int, QString> unread;
        // At least one row came back.
        bool answered = false;
        // The read's last exchange got no answer.
        bool silent = false;
        // Stopped before the end (Ctrl+C).
        bool interrupted = false;
    };
    struct ReadHooks {
        std::function<void(int done, int total)> progress;
        std::function<bool()> stop;
    };

    struct Rules {
        SnapshotStore::Kind kind = SnapshotStore::Kind::Factors;
        QString what;    // "factors", "figures"
        QString mode;    // "setup mode", "calibration mode": as the report names it
        GridWriteRules write;
        // rows: the grid rows wanted (all when empty); a reader may read more. Awaited.
        std::function<QCoro::Task<LiveTable>(Operation&, QList<int> rows, ReadHooks hooks)> read;
        std::function<QByteArray(const Table&)> snapshotContent;
        // "range 2 Positive", "row 3 ppm Range (DC-40Hz)"
        std::function<QString(int row, int column)> cellName;
        // Two texts the instrument holds as the same value (a factor is written rounded).
        std::function<bool(int row, int column, const QString& live, const QString& wanted)> same;
    };
    // The factor table (all 149 ranges, SETCAL in setup mode) and the accuracy table ("ps",
    // "Ws" in calibration mode).
    static Rules factorRules();
    static Rules specificationRules();
    enum class Outcome { Written, Refused, Skipped, NotConfirmed, Unchanged, NotSent };
    // "written", "refused", "skipped", "not confirmed", "unchanged", "not sent"
    static QString outcomeText(Outcome outcome);
    struct Cell {
        int row = 0;
        int column = 0;
        QString name;
        QString before;  // as the instrument held it ("" unknown or empty)
        QString after;   // what was to be written
        Outcome outcome = Outcome::NotSent;
        // Refused: the code ("*9"); skipped: why; not confirmed: what was seen.
        QString detail;
        // Skipped because the instrument has no place for it (past its 70 specification rows).
        bool noPlace = false;
    };

    struct Report {
        // Why nothing at all was written (no snapshot, the technician said no); "" otherwise.
        QString stopped;
        QString snapshot;       // the snapshot's path
        QStringList unread;     // "range 2 (2V DC): answered *2"
        QList<Cell> cells;
        bool modeEntered = false;
        // The instrument may still be in the protected mode: the leave went unacknowledged.
        bool mayStillBeInMode = false;
        bool interrupted = false;
        bool gaveUp = false;          // the instrument stopped answering
        bool passwordMissing = false;
        bool readBackFailed = false;  // a written range did not read back
        bool stepFailed = false;      // the step after the cells (version record) was refused
        QString modeName;
        QString changeLog;       // the change log's path
        QString changeLogError;  // why the record could not be appended; "" when it was

        int count(Outcome outcome) const;
        // Every cell written or unchanged; the mode left; the log kept. Cells the instrument
        // has no place for count only when asked to (the quick setup loads whole files into a
        // table that may be shorter).
        bool complete(bool noPlaceCounts = true) const;
        // "3 written, 1 not confirmed, 36 not sent; the instrument may still be in setup mode"
        QString summary() const;
        // The summary and the first refused cell, for a status line:
        // "3 written, 1 refused (002: 2V DC, Positive *9)"
        QString statusText() const;
        // The lines that say what was not written and why, one per kind.
        QStringList details() const;
    };

    // The step after the figures: the version record of the accuracy table, by the number of
    // figures the pass sent; "Set Information Failed " when it is not acknowledged.
    using AwaitedStep = std::function<QCoro::Task<bool>(Operation&, int sent, const Report&)>;
    // A table written from the window records the table as it now is, after any write; a
    // table written whole from a file names that file's version, which a partial write (a
    // figure refused or not confirmed) would claim for a table the instrument does not hold.
    enum class RecordWhen { AfterAnyWrite, AfterWholeWrite };
    static AwaitedStep versionRecordStep(Clock& clock, Dialogs& dialogs,
                                         std::function<QString()> version,
                                         RecordWhen when = RecordWhen::AfterAnyWrite);
    // The accuracy table as the writer keeps it.
    static LiveTable specificationTable(const QList<QStringList>& rows);
    // The factor read as the writer keeps it.
    static LiveTable factorTable(const CalFactors::LiveRead& read, int lastAsked);


    TableWriter(Rules rules, Clock& clock, Dialogs& dialogs, SnapshotStore store);

    // The values the window read from the instrument; typed edits are written over them
    // without reading again (the cells of a range that could not be read are not written).
    void setLive(const LiveTable& live);
    void forgetLive() { m_live.reset(); }
    // The grid's edited cells came from a file: the instrument is read afresh before a write,
    // and the window asks before writing.
    void setFromFile(bool fromFile) { m_fromFile = fromFile; }
    // Where the snapshots and the change log go (a window follows the context's folder).
    void setStore(SnapshotStore store) { m_store = std::move(store); }
    // The window asks "... differ from the instrument's values. Write them?" for a grid from a
    // file; the tool has nobody to ask.
    bool askBeforeWriting = true;

    std::function<void(bool on)> showBusy;
    std::function<void(int row, int column)> aboutToWrite;
    std::function<bool()> stopRequested;
    // Reading progress (the tool's bar).
    std::function<void(int done, int total)> readProgress;
    // Still in the protected mode once every cell is done: the version record. sent: the cells
    // this pass sent. False: the step failed.
    AwaitedStep afterCells;

    // The coroutines below take the model by reference: it must outlive them. An operation
    // stopped (its window was closed) ends them at its next exchange; what was not done is
    // reported as not done, without a box.

    // The plan: the instrument read, the snapshot saved, each edited cell judged. Nothing is
    // sent. A report with stopped set means nothing may be written.
    QCoro::Task<Report> prepare(Operation& op, CellTable& model);
    // The plan carried out: the cells marked to be written are sent, read back and logged.
    QCoro::Task<Report> carryOut(Operation& op, CellTable& model, Report plan);
    // Both, with the technician's consent for a grid from a file.
    QCoro::Task<Report> writeGrid(Operation& op, CellTable& model);
    // A snapshot of the table without writing (before the quick setup clears the factors).
    QCoro::Task<Report> takeSnapshot(Operation& op);
    // A record of a whole-table command (the factors cleared) in the change log.
    QCoro::Task<QString> recordCommand(Operation& op, QString command, bool accepted,
                                       QString snapshot);

    // The open dialog of "Restore Snapshot…", in the folder of the instrument's snapshots;
    // nothing (after saying why) when the instrument did not say who it is.
    static QCoro::Task<std::optional<FileDialogRequest>> snapshotRequest(Operation& op,
                                                                         SnapshotStore store,
                                                                         Dialogs& dialogs,
                                                                         QString filter,
                                                                         QString suffix);
    // "<snapshot folder of the instrument>/changes.log"
    static QString changeLogPath(const SnapshotStore& store, const QString& serialNumber);
    // The box a window shows after a write that did not write everything; "" when it did.
    static QString windowMessage(const Report& report);
    // After a window's write: the summary in the main window's status box (when there is
    // one), and the box when something was not written and no box has said why yet. A write
    // stopped because its window was closed has no box: the technician left on purpose.
    static void showInWindow(const Report& report, Dialogs& dialogs,
                             const std::function<void(const QString&)>& status,
                             bool windowClosed = false);

    const std::optional<LiveTable>& live() const { return m_live; }

private:
    // "Save To Calibrator": the title of the writer's boxes.
    static const QString& writeTitle();
    // A cell's text as the report and the change log quote it: 'text', control characters shown.
    static QString quoted(const QString& text);

    QCoro::Task<QString> identity(Operation& op);
    QCoro::Task<QString> appendToLog(Operation& op, QString record, QString* error);
    QString cellRecord(const Report& report) const;
    QCoro::Task<> readBack(Operation& op, CellTable& model, Report& report);
    // After a write without an answer: reads row back into readRows; true when it answered.
    QCoro::Task<bool> checkRow(Operation& op, int row, QHash<int, QStringList>* readRows);
    QCoro::Task<> runAfterCells(Operation& op, int sent, const Report* sofar, bool* ok);

    Rules m_rules;
    Clock& m_clock;
    Dialogs& m_dialogs;
    SnapshotStore m_store;
    std::optional<LiveTable> m_live;
    bool m_fromFile = false;
    QString m_identity;
    QString m_serial;
};
