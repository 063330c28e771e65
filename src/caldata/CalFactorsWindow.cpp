#include "CalFactorsWindow.h"

#include "CalFactorData.h"
#include "CellColours.h"
#include "CellTable.h"
#include "DriftWindow.h"
#include "FactorTables.h"
#include "GridCellEditor.h"
#include "RangeCatalogue.h"
#include "drivers/Context.h"
#include "platform/Awaiting.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "platform/WindowHelpers.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableView>

namespace {
constexpr int Twips1000 = twipsToPixels(1000);
const QString FileFilter = QStringLiteral("Cal Files (*.cal)|*.cal|");
constexpr qint16 BackupTimeoutS = 120;
constexpr int AfterBackupMs = 500;
}  // namespace

CalFactorsWindow::CalFactorsWindow(Context& context, QWidget* parent)
    : GridWindow(context.session, context.dialogs, CalFactors::cellRules(), parent),
      m_ctx(context),
      m_writer(TableWriter::factorRules(), context.clock, context.dialogs,
               SnapshotStore::in(context.snapshotFolder)) {
    m_writer.showBusy = showHourglass;
    m_writer.aboutToWrite = [this](int row, int column) {
        m_grid->setCurrentIndex(m_colours->index(row, column));
    };
    setObjectName(QStringLiteral("FormCalFactors"));
    setWindowTitle(QStringLiteral("Calibration Factors"));

    // The current cell shows which factor is being written; the cell keeps its edited colour.
    m_colours->setShowsWriting(false);
    setLegend({Legend::Edited, Legend::Refused, Legend::Failed, Legend::Invalid, Legend::Unread,
               Legend::Differs});
    m_edit = makeEditBox(this);
    m_editor = new GridCellEditor(m_grid, m_model, m_edit, this);

    m_buttonStrip = new QWidget(this);
    auto* strip = new QGridLayout(m_buttonStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    const QList<QPushButton*> buttons = addOperationButtons(
        this, {
                  {"Command_LoadAllCalFactors", QStringLiteral("Load from Calibrator"),
                   [this] { onLoadAllCalFactorsClicked(); }},
                  {"Command_SaveAll", QStringLiteral("Save To Calibrator"),
                   [this] { onSaveAllClicked(); }},
                  // "Clear Meter" has no operation of its own on this window.
                  {"Command_ClearAll", QStringLiteral("Clear Meter"), nullptr},
                  {"Command_FileLoad", QStringLiteral("Load from File"),
                   [this] { onFileLoadClicked(); }},
                  {"Command_FileSave", QStringLiteral("Save to File"),
                   [this] { onFileSaveClicked(); }},
                  {"Command_Backup", QStringLiteral("Backup Meter to Secondary Cal Storage"),
                   [this] { onBackupClicked(); }},
                  {"Command_Restore", QStringLiteral("Restore Meter from Secondary Cal storage"),
                   [this] { onRestoreClicked(); }},
                  {"Command_RestoreSnapshot", QStringLiteral("Restore Snapshot…"),
                   [this] { onRestoreSnapshotClicked(); }},
              });
    for (int at = 0; at < buttons.size(); ++at) strip->addWidget(buttons.at(at), at / 4, at % 4);
    QPushButton* exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    strip->addWidget(exit, 2, 3);
    // Reads backup files only, so it is no operation and stays usable while one runs.
    QPushButton* drift = makeButton(QStringLiteral("Command_Drift"), QStringLiteral("Drift…"), this);
    strip->addWidget(drift, 2, 2);
    connect(drift, &QPushButton::clicked, this, [this] {
        auto* window = findChild<DriftWindow*>();
        if (!window) window = new DriftWindow(m_ctx, this);
        window->show();
        window->raise();
        window->activateWindow();
    });
    connect(exit, &QPushButton::clicked, this, &CalFactorsWindow::onExitClicked);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setAccessibleName(QStringLiteral("Range Progress"));
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    strip->addWidget(m_progress, 3, 0, 1, 4);
    // The count and Stop beside the window's own bar, the status line under it.
    useProgressBar(m_progress);
    strip->addWidget(takeFooter(), 4, 0, 1, 4);

    // Until the first read: 24 columns and 71 rows, no headers, no labels.
    m_model->reset(70, QStringList(23, QString()));
    m_edit->clear();
    resize(900, 600);
}

void CalFactorsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid keeps a 1000-twip margin; the buttons sit below it.
    const int stripHeight = m_buttonStrip->sizeHint().height();
    const int gridWidth = width() > Twips1000 ? width() - Twips1000 : width();
    const int gridHeight = height() > Twips1000 ? height() - Twips1000 : height();
    gridArea()->setGeometry(8, 8, gridWidth, std::max(gridHeight - stripHeight, 40));
    m_buttonStrip->setGeometry(8, gridArea()->geometry().bottom() + 8, width() - 16, stripHeight);
}

void CalFactorsWindow::resetGrid() {
    m_editor->commit();
    m_model->reset(CalFactors::GridRows - 1, CalFactors::headerCaptions());
    m_grid->verticalHeader()->setMinimumWidth(twipsToPixels(2000));
    m_grid->horizontalHeader()->setMinimumHeight(twipsToPixels(450));
}

void CalFactorsWindow::onLoadAllCalFactorsClicked() { loadAll(); }

QCoro::Task<> CalFactorsWindow::loadAll() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await loadAllCalFactors(op);
}

QCoro::Task<> CalFactorsWindow::loadAllCalFactors(Operation& op) {
    const BusyCursor busy;
    resetGrid();
    for (int range = 1; range <= CalFactors::LastRange; ++range)
        m_model->setLabel(range - 1, rangeLabel(range));
    QSet<int> shown;
    const std::function<void(int, const QStringList&)> showRow =
        [this, &shown](int range, const QStringList& row) {
            shown.insert(range);
            // A range read again, or left unread after all, replaces what the row showed: a
            // shorter row must not keep cells of the answer it replaces.
            for (int column = 0; column < m_model->columnCount(); ++column) {
                const QString text = row.value(column + 1);
                if (m_model->text(range - 1, column) != text)
                    m_model->setText(range - 1, column, text);
            }
        };
    const QList<int> allRanges;
    const CalFactors::LiveRead read = co_await CalFactors::readRanges(op, allRanges, showRow);
    // A range that could not be read stays empty and is marked, never filled from a neighbour.
    for (const CalFactors::UnreadRange& unread : read.unread)
        m_model->setRowUnread(unread.range - 1);
    m_writer.setFromFile(false);
    if (!read.complete) {
        // Stopped (the window was closed): the ranges it did not come to are marked as not
        // read, the grid is not taken for the instrument's table, and nothing is said about
        // what the technician chose to leave.
        for (int range = 1; range <= CalFactors::LastRange; ++range) {
            if (!shown.contains(range)) m_model->setRowUnread(range - 1);
        }
        m_writer.forgetLive();
        co_return;
    }
    m_writer.setLive(TableWriter::factorTable(read, CalFactors::LastRange));
    if (!read.unread.isEmpty()) {
        // A silent instrument leaves every range unread: the box names the first few.
        constexpr int Named = 10;
        QString text = QStringLiteral("%1 ranges could not be read and are left empty: ")
                           .arg(read.unread.size()) +
                       CalFactors::unreadText(read.unread.mid(0, Named));
        if (read.unread.size() > Named)
            text += QStringLiteral(" and %1 more").arg(read.unread.size() - Named);
        m_ctx.dialogs.tell(text, QString(), MsgIcon::Exclamation);
    }
}

void CalFactorsWindow::onSaveAllClicked() { saveAll(); }

QCoro::Task<> CalFactorsWindow::saveAll() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    m_editor->commit();
    m_writer.setStore(SnapshotStore::in(m_ctx.snapshotFolder));
    const TableWriter::Report report = co_await m_writer.writeGrid(op, *m_model);
    TableWriter::showInWindow(report, m_ctx.dialogs, m_ctx.ShowMainStatus, op.stopRequested());
}

QCoro::Task<> CalFactorsWindow::copyToBackupStore(bool restore) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const QString title =
        restore ? QStringLiteral("Restore Calibration") : QStringLiteral("Backup Calibration");
    const QString question =
        restore ? QStringLiteral("This will copy the EEPROM backup calibration factors over the "
                                 "current active calibration factors - please confirm")
                : QStringLiteral("This will copy the active calibration factors for all ranges "
                                 "to EEPROM backup - please confirm");
    const MsgResult answer = co_await m_ctx.dialogs.ask(question, title, MsgIcon::Question,
                                                        MsgButtons::YesNo, MsgResult::No);
    if (answer != MsgResult::Yes) co_return;
    const bool entered = co_await op.enterCalibration();
    if (!entered) {
        if (!op.stopRequested()) m_ctx.dialogs.tell(QStringLiteral("Error entering setup mode"));
        co_return;
    }
    {
        const BusyCursor busy;
        const QString command = restore ? QStringLiteral("CR") : QStringLiteral("CB");
        op.showWait(restore ? QStringLiteral("Restoring from the backup inside the instrument")
                            : QStringLiteral("Backing up inside the instrument"),
                    BackupTimeoutS);
        const Reply reply = co_await op.exchange(
            command,
            {.waitForAck = true, .timeoutS = BackupTimeoutS, .end = PacketEnd::Acknowledgement});
        QString status;
        if (restore) {
            status = reply.accepted() ? QStringLiteral("Cal Factors restored")
                                      : QStringLiteral("Error - Cal not restored");
        } else {
            status = reply.accepted() ? QStringLiteral("Cal Factors backed up ok")
                                      : QStringLiteral("Error - Cal not backed up");
        }
        // Not sent at all (the window was closed first): there is nothing to report.
        if (reply.status() != Reply::Status::Stopped) {
            op.showResult(status);
            if (m_ctx.ShowMainStatus) m_ctx.ShowMainStatus(status);
        }
        co_await op.leaveProtected();
        co_await ClockDelay(m_ctx.clock, AfterBackupMs);
    }
    co_await loadAllCalFactors(op);
}

void CalFactorsWindow::onBackupClicked() { copyToBackupStore(false); }

void CalFactorsWindow::onRestoreClicked() { copyToBackupStore(true); }

void CalFactorsWindow::onFileSaveClicked() { saveToFile(); }

QCoro::Task<> CalFactorsWindow::saveToFile() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    m_editor->commit();
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("cal");
    request.initialPath = CalFactors::proposedFileName(m_ctx.clock.currentDateTime().date());
    const QString path = co_await m_ctx.dialogs.chooseFileToSave(request);
    // A cancelled dialog is the technician's choice, not a failure.
    if (path.isEmpty()) co_return;
    if (!saveFileAtomically(path, CalFactors::writeCalFile(m_model->rows()))) {
        m_ctx.dialogs.tell(QStringLiteral("Backup not saved"), QString(), MsgIcon::Critical);
    }
}

void CalFactorsWindow::onFileLoadClicked() {
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("cal");
    request.mustExist = true;
    loadFromFile(request);
}

void CalFactorsWindow::onRestoreSnapshotClicked() { restoreSnapshot(); }

QCoro::Task<> CalFactorsWindow::restoreSnapshot() {
    std::optional<FileDialogRequest> request;
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        const SnapshotStore store = SnapshotStore::in(m_ctx.snapshotFolder);
        const QString suffix = QStringLiteral("cal");
        request = co_await TableWriter::snapshotRequest(op, store, m_ctx.dialogs, FileFilter,
                                                        suffix);
        // Closed meanwhile: no dialog opens for a window that is going.
        if (op.stopRequested()) co_return;
    }
    if (request) co_await loadFromFile(*request);
}

QCoro::Task<> CalFactorsWindow::loadFromFile(FileDialogRequest request) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // The grid and its unsaved edits stay until a file has been read whole: a cancelled dialog
    // or a file that cannot be read changes nothing.
    const QString path = co_await m_ctx.dialogs.chooseFileToOpen(request);
    if (path.isEmpty()) co_return;
    const auto content = readWholeFile(path);
    const CalFactors::CalFile file =
        content ? CalFactors::readCalFile(*content) : CalFactors::CalFile{{}, false};
    // A file of more rows than the instrument has ranges is not a copy of its factors: none of
    // it goes into the grid, so nothing of it can be written.
    if (!file.complete) {
        m_ctx.dialogs.tell(QStringLiteral("Calibration Settings Not Loaded"), QString(),
                           MsgIcon::Critical);
        co_return;
    }
    resetGrid();
    m_model->fill(file.rows, CalFactors::LastRange, CellState::Edited);
    if (const QString note = m_model->invalidCellsNote(); !note.isEmpty())
        m_ctx.dialogs.tell(note, QString(), MsgIcon::Exclamation);
    m_writer.setFromFile(true);
}

void CalFactorsWindow::onExitClicked() { close(); }
