/*
 * Guards each grid write with a snapshot. Before writing, beforeWrite reads the instrument's
 * current table through the rules' readLive, saves it in the snapshot store under the instrument's
 * serial number and, for a grid loaded from a file, asks whether to write the cells that differ.
 * afterWrite then folds the accepted cells into the held copy, so a later typed write snapshots
 * what the instrument should now hold without reading it again. The two Rules factories supply,
 * per table kind, the reader and the file form the snapshot is saved in; snapshotRequest prepares
 * the dialog that finds a saved snapshot.
 */
#include "WriteSafeguard.h"

#include "CalFactorData.h"
#include "CalGridModel.h"
#include "FactorTables.h"
#include "TableFiles.h"
#include "drivers/IDVM.h"
#include "drivers/Identity.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
const QString WriteTitle = QStringLiteral("Save To Calibrator");

std::optional<QString> serialNumber(Operation& op) {
    // Nothing when there is no driver or the identity answer does not parse; callers then use an
    // empty serial or stop.
    if (!op.driver()) return std::nullopt;
    const auto identity = parseIdentity(op.identify(*op.driver()));
    if (!identity) return std::nullopt;
    return identity->serialNumber;
}
}  // namespace

WriteSafeguard::Rules WriteSafeguard::factorRules() {
    return {SnapshotStore::Kind::Factors, QStringLiteral("factors"),
            [](Operation& op) -> std::optional<Table> {
                const CalFactors::LiveRead read = CalFactors::readFromInstrument(op);
                // A read that stopped early or left any row unanswered is not used: the snapshot
                // must hold the whole table.
                if (!read.complete || !read.unanswered.isEmpty()) return std::nullopt;
                return read.rows;
            },
            CalFactors::writeCalFile};
}

WriteSafeguard::Rules WriteSafeguard::specificationRules() {
    return {SnapshotStore::Kind::Specifications, QStringLiteral("figures"),
            Specifications::readTable,
            [](const Table& rows) { return Specifications::writeSpecFile(QString(), rows); }};
}

WriteSafeguard::Count WriteSafeguard::editedDifferences(const Table& live,
                                                        const CalGridModel& model) {
    Count count;
    // Only non-empty cells marked Edited are compared, and a row counts once however many of its
    // cells differ.
    for (int row = 0; row < model.rowCount(); ++row) {
        bool rowDiffers = false;
        for (int column = 0; column < model.columnCount(); ++column) {
            const QString text = model.text(row, column);
            if (text.isEmpty() || model.state(row, column) != CellState::Edited) continue;
            // Live rows hold the label in cell 0, so grid column c is live cell c + 1; a missing
            // live row or cell reads as empty.
            const QString now = live.value(row).value(column + 1);
            // Each pair is compared as a one-cell table through CalFactors::differences, so
            // figures match the way that comparison matches them, not as plain text.
            if (CalFactors::differences({{QString(), now}}, {{QString(), text}}).isEmpty())
                continue;
            ++count.cells;
            rowDiffers = true;
        }
        if (rowDiffers) ++count.rows;
    }
    return count;
}

bool WriteSafeguard::beforeWrite(Operation& op, const CalGridModel& model,
                                 const SnapshotStore& store, Clock& clock, Dialogs& dialogs) {
    // A grid from a file is compared with what the instrument holds now, and the snapshot must
    // be of that too; typed edits go over the values this window read.
    if (m_fromFile) m_live.reset();
    if (!m_live) {
        // showBusy is optional and brackets only the instrument read.
        if (showBusy) showBusy(true);
        m_live = m_rules.readLive(op);
        if (showBusy) showBusy(false);
    }
    if (!m_live) {
        dialogs.messageBox(QStringLiteral("The instrument's %1 could not be read for a snapshot: "
                                          "nothing was written.")
                               .arg(m_rules.what),
                           WriteTitle, MsgIcon::Critical);
        return false;
    }
    const auto serial = serialNumber(op);
    // An instrument that gives no serial number has its snapshot saved under an empty serial; an
    // empty returned path means the save failed.
    m_lastSnapshot = store.save(serial.value_or(QString()), m_rules.kind,
                                m_rules.fileContent(*m_live), clock.currentDateTime());
    if (m_lastSnapshot.isEmpty()) {
        dialogs.messageBox(QStringLiteral("The snapshot of the instrument's %1 could not be "
                                          "saved in %2: nothing was written.")
                               .arg(m_rules.what, store.folder(serial.value_or(QString()))),
                           WriteTitle, MsgIcon::Critical);
        return false;
    }
    // Typed edits are written without asking once the snapshot is saved.
    if (!m_fromFile) return true;
    const Count differ = editedDifferences(*m_live, model);
    // With 3 differing cells over 2 rows of factors this reads "3 factors in 2 ranges differ from
    // the instrument's values."
    const QString question = QStringLiteral(
                                 "%1 %2 in %3 ranges differ from the instrument's values.\r\n"
                                 "Write them to the instrument?")
                                 .arg(differ.cells)
                                 .arg(m_rules.what)
                                 .arg(differ.rows);
    // No is the default answer, so confirming the box without choosing does not write.
    return dialogs.messageBox(question, WriteTitle, MsgIcon::Question, MsgButtons::YesNo,
                              MsgResult::No) == MsgResult::Yes;
}

void WriteSafeguard::afterWrite(const CalGridModel& model) {
    // Nothing to update when no live table has been read.
    if (!m_live) return;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            if (model.state(row, column) != CellState::Accepted) continue;
            while (m_live->size() <= row) m_live->append(QStringList{model.label(m_live->size())});
            QStringList& cells = (*m_live)[row];
            while (cells.size() <= column + 1) cells << QString();
            cells[column + 1] = model.text(row, column);
        }
    }
}

std::optional<FileDialogRequest> WriteSafeguard::snapshotRequest(Operation& op,
                                                                 const SnapshotStore& store,
                                                                 Dialogs& dialogs,
                                                                 const QString& filter,
                                                                 const QString& suffix) {
    const auto serial = serialNumber(op);
    // Without a serial number the store's folder for the instrument is not known, so no dialog is
    // offered.
    if (!serial) {
        dialogs.messageBox(QStringLiteral("The instrument did not say who it is, so its "
                                          "snapshots cannot be found."),
                           QString(), MsgIcon::Exclamation);
        return std::nullopt;
    }
    FileDialogRequest request;
    request.title = QStringLiteral("Restore Snapshot");
    request.filter = filter;
    request.defaultSuffix = suffix;
    // The initial path is the instrument's snapshot folder with a trailing slash, naming no file.
    request.initialPath = store.folder(*serial) + QLatin1Char('/');
    request.mustExist = true;
    return request;
}
