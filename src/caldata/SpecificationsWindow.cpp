/*
 * A window that shows the instrument's accuracy table as a grid, one labelled row per range with
 * the band figures as columns. Its buttons read the table from the meter, write marked cells back,
 * clear it on the meter, load or save ".spec" files, and load a kept snapshot. Each button starts
 * a coroutine that first asks the session for an Operation; when none is given, the click does
 * nothing. The first read is put off: firstShown marks it Pending, a queued call runs it, and
 * busyChanged runs it again once the instrument is free. Paths that change the grid run a pending
 * read first through runPendingLoad. m_writer keeps the last table read (setLive/forgetLive) and
 * whether the grid came from a file, and it does the writes.
 */
#include "SpecificationsWindow.h"

#include "CellColours.h"
#include "CellTable.h"
#include "GridCellEditor.h"
#include "SpecificationData.h"
#include "TableFiles.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "platform/WindowHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

namespace {
// Shared by the open, save and snapshot dialogs as FileDialogRequest.filter.
const QString FileFilter = QStringLiteral("Specification Files (*.spec)|*.spec|");
// Used both for the wait shown to the user and as the timeout of the "WS" clear, so the wait on
// screen matches how long the reply may take.
constexpr qint16 ClearTimeoutS = 120;

// The progress window for the length of one exchange. The context has none in tests of a
// single window, and none any more once the main window is gone.
class ProgressShown {
public:
    // Each end checks the pointer again, since it may be cleared during the co_await this object
    // spans.
    ProgressShown(Context& ctx, qint16 lines) : m_ctx(ctx) {
        if (!m_ctx.progress) return;
        m_ctx.progress->Show();
        m_ctx.progress->SetMaxLines(lines);
    }
    ~ProgressShown() {
        if (m_ctx.progress) m_ctx.progress->Unload();
    }
    // Not copyable, so each Show is matched by exactly one Unload.
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

private:
    Context& m_ctx;
};
}  // namespace

// The writer writes with the specification rules. Its snapshot store is the context's folder, or
// the default folder when that is empty.
SpecificationsWindow::SpecificationsWindow(Context& context, QWidget* parent)
    : GridWindow(context.session, context.dialogs, Specifications::cellRules(), parent),
      m_ctx(context),
      m_writer(TableWriter::specificationRules(), context.clock, context.dialogs,
               SnapshotStore::in(context.snapshotFolder)) {
    m_writer.showBusy = showHourglass;
    setObjectName(QStringLiteral("FormSpecifications"));
    setWindowTitle(QStringLiteral("Specifications"));

    m_grid->horizontalHeader()->setDefaultSectionSize(twipsToPixels(1800));
    m_grid->verticalHeader()->setMinimumWidth(twipsToPixels(2400));
    m_grid->horizontalHeader()->setMinimumHeight(twipsToPixels(550));
    // The band names are the only guide to which figure is which: never cut them off, however
    // the grid was filled.
    connect(m_model, &CellTable::modelReset, this, [this] {
        m_grid->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    });
    m_editor = new GridCellEditor(m_grid, m_model, makeEditBox(this), this);
    m_editor->setSelectKeptText(true);
    setLegend({Legend::Edited, Legend::Writing, Legend::Refused, Legend::Failed,
               Legend::Invalid, Legend::Differs});

    m_controls = new QWidget(this);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    // Each handler starts its coroutine and drops the returned task without waiting for it.
    const QList<QPushButton*> buttons = addOperationButtons(
        m_controls, {
                        {"Command_LoadAllCalFactors", QStringLiteral("Load From Meter"),
                         [this] { onLoadAllCalFactorsClicked(); }},
                        {"Command_SaveAll", QStringLiteral("Save To Meter"),
                         [this] { onSaveAllClicked(); }},
                        {"Command_ClearAll", QStringLiteral("Clear Meter"),
                         [this] { onClearAllClicked(); }},
                        {"Command_FileLoad", QStringLiteral("Load from File"),
                         [this] { onFileLoadClicked(); }},
                        {"Command_FileSave", QStringLiteral("Save to File"),
                         [this] { onFileSaveClicked(); }},
                        {"Command_RestoreSnapshot", QStringLiteral("Restore Snapshot…"),
                         [this] { onRestoreSnapshotClicked(); }},
                    });
    for (QPushButton* button : buttons) row->addWidget(button);
    auto* versionLabel = new QLabel(QStringLiteral("Version"), m_controls);
    versionLabel->setObjectName(QStringLiteral("Label_Version"));
    versionLabel->setAccessibleName(QStringLiteral("Version"));
    m_version = new QLineEdit(m_controls);
    m_version->setObjectName(QStringLiteral("Text_Version"));
    m_version->setAccessibleName(QStringLiteral("Version"));
    versionLabel->setBuddy(m_version);
    row->addWidget(versionLabel);
    row->addWidget(m_version);
    QPushButton* exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), m_controls);
    row->addWidget(exit);
    connect(exit, &QPushButton::clicked, this, &SpecificationsWindow::onExitClicked);
    // The footer is placed on its own by resizeEvent, below the controls.
    m_footer = takeFooter();

    // Opened while another window's operation holds the instrument: the table is read as soon
    // as that operation is over, not left unread.
    connect(&m_ctx.session, &InstrumentSession::busyChanged, this, [this](bool busy) {
        // The call is queued so the load starts after the busyChanged emission has finished.
        // startPendingLoad checks the state again when the call arrives.
        if (!busy && m_loadState == LoadState::Pending) {
            QMetaObject::invokeMethod(this, &SpecificationsWindow::startPendingLoad,
                                      Qt::QueuedConnection);
        }
    });

    // Gives the window an empty grid with the band headers before anything is read.
    InitCalGrid();
    resize(960, 600);
}

// Acts on the first show only: later shows find the state past NotShown.
void SpecificationsWindow::firstShown() {
    if (m_loadState != LoadState::NotShown) return;
    m_loadState = LoadState::Pending;
    // The read starts once the window is on screen, so the technician sees what is waiting.
    QMetaObject::invokeMethod(this, &SpecificationsWindow::startPendingLoad, Qt::QueuedConnection);
}

// The queued call may arrive after another path has already done the read, for instance Load From
// Meter, which sets Done.
void SpecificationsWindow::startPendingLoad() {
    if (m_loadState != LoadState::Pending) return;
    pendingLoad();
}

// When begin gives no operation, the state stays Pending, and the busyChanged handler tries again
// once the instrument is free.
QCoro::Task<> SpecificationsWindow::pendingLoad() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await runPendingLoad(op);
}

// The state becomes Done before the first await, so a second entry during this read returns at
// once.
QCoro::Task<> SpecificationsWindow::runPendingLoad(Operation& op) {
    if (m_loadState != LoadState::Pending) co_return;
    m_loadState = LoadState::Done;
    InitCalGrid();
    co_await loadTable(op);
    m_version->clear();
}

// Worked case with example sizes (margin 100, gap 8, footer 40, window 960×600): the grid is 860
// wide and 460 high from (8,8), so its bottom is 467. The controls start at 475 with height
// 600−467−24−40 = 69, and the footer sits at 552.
void SpecificationsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid leaves a margin of 1000 twips to the right and below; the controls sit below it.
    const int margin = twipsToPixels(1000);
    const int gap = twipsToPixels(120);
    QRect area(gap, gap, width() - 2 * gap, height() - 2 * gap);
    if (width() > margin) area.setWidth(width() - margin);
    // The progress and the status line take their room from the grid, under the buttons.
    const int footerHeight = m_footer->sizeHint().height();
    if (height() > margin + footerHeight) area.setHeight(height() - margin - footerHeight);
    gridArea()->setGeometry(area);
    // Clamped to 0 so a window too small for the grid gives the controls no negative height.
    const int controlsHeight = std::max(height() - area.bottom() - 3 * gap - footerHeight, 0);
    m_controls->setGeometry(gap, area.bottom() + gap, std::max(width() - 2 * gap, 0),
                            controlsHeight);
    m_footer->setGeometry(gap, height() - gap - footerHeight, std::max(width() - 2 * gap, 0),
                          footerHeight);
}

void SpecificationsWindow::InitCalGrid() {
    // Settles any edit in progress before the model is replaced, so typed text does not land in
    // the new grid.
    m_editor->commit();
    m_model->reset(1, Specifications::headerCaptions());
}

void SpecificationsWindow::onLoadAllCalFactorsClicked() { loadAll(); }

QCoro::Task<> SpecificationsWindow::loadAll() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await loadTable(op);
}

// Any read sets a Pending state to Done, so a queued startPendingLoad does not read the table a
// second time. The grid is emptied before the read, so a failed read leaves it empty.
QCoro::Task<> SpecificationsWindow::loadTable(Operation& op) {
    if (m_loadState == LoadState::Pending) m_loadState = LoadState::Done;
    const BusyCursor busy;
    InitCalGrid();
    std::optional<QList<QStringList>> rows;
    {
        const ProgressShown progress(m_ctx, Specifications::ExpectedReadLines);
        // The progress window closes when this block ends, once the reply is in and before the
        // grid is filled.
        rows = co_await Specifications::fetchTable(op);
    }
    m_writer.setFromFile(false);
    // A reply that is no table, or a read stopped by closing the window, leaves the grid as
    // empty as it now is.
    if (!rows) {
        // With no table read, the writer keeps no copy of the meter's table to compare the grid
        // against.
        m_writer.forgetLive();
        co_return;
    }
    // Committed again: the user may have typed during the await.
    m_editor->commit();
    m_model->fill(*rows, 1, CellState::Clean);
    // Records the rows just read as what the meter now holds.
    m_writer.setLive(TableWriter::specificationTable(*rows));
}

void SpecificationsWindow::onSaveAllClicked() { saveAll(); }

// A pending read runs first. A stop requested during it ends the save before anything is written.
QCoro::Task<> SpecificationsWindow::saveAll() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await runPendingLoad(op);
    if (op.stopRequested()) co_return;
    m_editor->commit();
    // Set on every save. The lambda reads the version field when the step runs, not when the
    // button is clicked.
    m_writer.afterCells = TableWriter::versionRecordStep(
        m_ctx.clock, m_ctx.dialogs, [this] { return m_version->text(); });
    // Taken from the context again, so the current snapshot folder is used.
    m_writer.setStore(SnapshotStore::in(m_ctx.snapshotFolder));
    const TableWriter::Report report = co_await m_writer.writeGrid(op, *m_model);
    TableWriter::showInWindow(report, m_ctx.dialogs, m_ctx.ShowMainStatus, op.stopRequested());
}

void SpecificationsWindow::onClearAllClicked() { clearAll(); }

QCoro::Task<> SpecificationsWindow::clearAll() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const QString question =
        QStringLiteral("This will clear specifications for all ranges - please confirm");
    const QString title = QStringLiteral("Clear Specifications");
    // The default answer is No, so dismissing the question clears nothing.
    const MsgResult answer = co_await m_ctx.dialogs.ask(question, title, MsgIcon::Question,
                                                        MsgButtons::YesNo, MsgResult::No);
    if (answer != MsgResult::Yes) co_return;
    const bool entered = co_await op.enterSetup();
    if (!entered) {
        // When the operation was stopped, the failed entry is not reported.
        if (!op.stopRequested()) m_ctx.dialogs.tell(QStringLiteral("Error entering setup mode"));
        co_return;
    }
    {
        const BusyCursor busy;
        const QString command = QStringLiteral("WS");
        op.showWait(QStringLiteral("Clearing the accuracy table"), ClearTimeoutS);
        const Reply reply = co_await op.exchange(
            command,
            {.waitForAck = true, .timeoutS = ClearTimeoutS, .end = PacketEnd::Acknowledgement});
        const QString status = reply.accepted()
                                   ? QStringLiteral("Specifications cleared ok")
                                   : QStringLiteral("Error - Specifications not cleared");
        // Not sent at all (the window was closed first): there is nothing to report.
        if (reply.status() != Reply::Status::Stopped) {
            op.showResult(status);
            if (m_ctx.ShowMainStatus) m_ctx.ShowMainStatus(status);
        }
    }
    // Left on every path once entered, a stopped operation's too.
    co_await op.leaveProtected();
    // Read again whether or not the clear worked, so the grid shows what the meter now holds.
    co_await loadTable(op);
}

// Public entry that loads a named file as its own operation.
void SpecificationsWindow::FileLoad(const QString& filename) { fileLoad(filename); }

QCoro::Task<> SpecificationsWindow::fileLoad(QString filename) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await loadFile(op, filename);
}

QCoro::Task<> SpecificationsWindow::loadFile(Operation& op, QString filename) {
    // Run first so a queued meter read cannot later replace the file's contents.
    co_await runPendingLoad(op);
    if (op.stopRequested()) co_return;
    // Cleared before the read, so a file with no version line leaves the field empty.
    m_version->clear();
    QString error;
    const auto file = Specifications::loadFile(filename, &error);
    if (!file) {
        InitCalGrid();
        m_ctx.dialogs.tell(QStringLiteral("Error loading specifications: ") + error);
        co_return;
    }
    if (file->version) m_version->setText(*file->version);
    m_editor->commit();
    Specifications::fill(*m_model, *file);
    // Tells the writer that the grid's contents came from a file, not from the meter.
    m_writer.setFromFile(true);
    if (const QString note = m_model->invalidCellsNote(); !note.isEmpty())
        m_ctx.dialogs.tell(note, QString(), MsgIcon::Exclamation);
}

void SpecificationsWindow::onFileLoadClicked() { chooseAndLoadFile(); }

QCoro::Task<> SpecificationsWindow::chooseAndLoadFile() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // The operation is held while the dialog is open, so no other operation can start meanwhile.
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("spec");
    request.mustExist = true;
    const QString path = co_await m_ctx.dialogs.chooseFileToOpen(request);
    if (!path.isEmpty()) co_await loadFile(op, path);
}

void SpecificationsWindow::onFileSaveClicked() { saveToFile(); }

QCoro::Task<> SpecificationsWindow::saveToFile() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // Committed first, so text still in the editor is saved too.
    m_editor->commit();
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("spec");
    request.initialPath = Specifications::proposedFileName(m_ctx.clock.currentDateTime().date());
    const QString path = co_await m_ctx.dialogs.chooseFileToSave(request);
    if (path.isEmpty()) co_return;
    // Writes the version line, then the rows. A failed write leaves no partial file behind, and
    // the user is told.
    if (!saveFileAtomically(path,
                            Specifications::writeSpecFile(m_version->text(), m_model->rows()))) {
        m_ctx.dialogs.tell(QStringLiteral("Backup not saved"), QString(), MsgIcon::Critical);
    }
}

void SpecificationsWindow::onRestoreSnapshotClicked() { restoreSnapshot(); }

QCoro::Task<> SpecificationsWindow::restoreSnapshot() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const SnapshotStore store = SnapshotStore::in(m_ctx.snapshotFolder);
    const QString suffix = QStringLiteral("spec");
    // The store is the one the writer saves to, so the snapshots offered are the ones kept before
    // writes.
    const auto request =
        co_await TableWriter::snapshotRequest(op, store, m_ctx.dialogs, FileFilter, suffix);
    if (!request || op.stopRequested()) co_return;
    const QString path = co_await m_ctx.dialogs.chooseFileToOpen(*request);
    // A snapshot is loaded like any ".spec" file: into the grid only, to be written by Save To
    // Meter.
    if (!path.isEmpty()) co_await loadFile(op, path);
}

void SpecificationsWindow::onExitClicked() { close(); }
