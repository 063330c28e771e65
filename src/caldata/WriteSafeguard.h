#pragma once

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#include "Snapshots.h"
#include "drivers/InstrumentSession.h"
#include "platform/Dialogs.h"

class CalGridModel;
class Clock;

// What a table window does before it writes to the instrument, apart from the window: it keeps
// the values last read from the instrument, saves them as a snapshot of that instrument before
// every write pass (reading them first when the window has none), and, when the grid came from a
// file, reads the instrument afresh, says how much of the file differs from it and asks before
// anything is written.
class WriteSafeguard {
public:
    using Table = QList<QStringList>;
    struct Rules {
        SnapshotStore::Kind kind;
        QString what;  // "factors", "figures": as the question names them
        std::function<std::optional<Table>(Operation&)> readLive;
        std::function<QByteArray(const Table&)> fileContent;
    };

    explicit WriteSafeguard(Rules rules) : m_rules(std::move(rules)) {}
    // The factor table (all 149 ranges) and the accuracy table ("ps").
    static Rules factorRules();
    static Rules specificationRules();

    // The window read the instrument's table.
    void setLive(const Table& rows) { m_live = rows; }
    // The instrument's table changed in a way the window did not follow (cleared, copied).
    void forgetLive() { m_live.reset(); }
    const std::optional<Table>& live() const { return m_live; }
    // The grid's edited cells came from a file (or a snapshot) rather than from typing.
    void setFromFile(bool fromFile) { m_fromFile = fromFile; }
    // The window's hourglass, on while the instrument's table is read for the snapshot.
    std::function<void(bool on)> showBusy;

    // True when the write may go ahead: the snapshot is saved and, for a grid from a file, the
    // technician agreed. Every refusal has told the technician why.
    bool beforeWrite(Operation& op, const CalGridModel& model, const SnapshotStore& store,
                     Clock& clock, Dialogs& dialogs);
    // After the pass: the accepted cells are what the instrument now holds.
    void afterWrite(const CalGridModel& model);

    // The open dialog of "Restore Snapshot…", in the folder of the instrument's snapshots; nothing
    // (after saying why) when the instrument did not say who it is.
    static std::optional<FileDialogRequest> snapshotRequest(Operation& op,
                                                            const SnapshotStore& store,
                                                            Dialogs& dialogs, const QString& filter,
                                                            const QString& suffix);
    QString lastSnapshot() const { return m_lastSnapshot; }

    // The edited cells of the grid that differ from the live table: how many, in how many rows.
    struct Count {
        int cells = 0;
        int rows = 0;
    };
    static Count editedDifferences(const Table& live, const CalGridModel& model);

private:
    Rules m_rules;
    std::optional<Table> m_live;
    bool m_fromFile = false;
    QString m_lastSnapshot;
};
