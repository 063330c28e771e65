/*
 * Shows the instrument's specification table, one row per range holding a label and its figures,
 * plus a version text, and moves it between the grid, the instrument and .spec files. The first
 * time the window is shown, it schedules a single read that runs once the show is done.
 * m_loadState keeps that read from running twice and lets an explicit operation run it or cancel
 * it first. A read sends one command and parses the whole table from its reply. Saving sends each
 * cell coloured as edited on its own, then a version record; clearing sends one command and then
 * reloads.
 */
#include "FormSpecifications.h"

#include "GridCellEditor.h"
#include "SpecificationData.h"
#include "WindowControls.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "platform/WindowHelpers.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTableWidget>

namespace {
// Passed as the filter to both file dialogs.
const QString FileFilter = QStringLiteral("Specification Files (*.spec)|*.spec|");
// The reply has a line per range; the bar follows it line by line.
constexpr qint16 ExpectedLines = 60;
// Seconds to wait for the table read and for each figure write.
constexpr int TableTimeoutS = 10;
// The clear command gets a much longer wait.
constexpr int ClearTimeoutS = 120;

// The progress window for the length of one exchange. The context has none in tests of a
// single window, and none any more once the main window is gone.
class ProgressShown {
public:
    // Does nothing when the context has no progress window, and the destructor then does nothing
    // either.
    ProgressShown(Context& ctx, qint16 lines) : m_ctx(ctx) {
        if (!m_ctx.progress) return;
        m_ctx.progress->Show();
        m_ctx.progress->SetMaxLines(lines);
    }
    // Closes the window at the end of the scope, also when the exchange ends early.
    ~ProgressShown() {
        if (m_ctx.progress) m_ctx.progress->Unload();
    }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

private:
    Context& m_ctx;
};
}  // namespace

// Builds the grid with wide columns, an editor that keeps the typed text selected, a row of five
// operation buttons, the version box and Exit. No read happens until the window is shown.
FormSpecifications::FormSpecifications(Context& context, QWidget* parent)
    : CalDataWindow(parent), m_ctx(context) {
    setObjectName(QStringLiteral("FormSpecifications"));
    setWindowTitle(QStringLiteral("Specifications"));

    m_grid = makeCalGrid(this);
    m_grid->horizontalHeader()->setDefaultSectionSize(twipsToPixels(1800));
    m_editor = new GridCellEditor(m_grid, makeEditBox(this), this);
    m_editor->setSelectKeptText(true);

    m_controls = new QWidget(this);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    const QList<QPair<const char*, QString>> operations = {
        {"Command_LoadAllCalFactors", QStringLiteral("Load From Meter")},
        {"Command_SaveAll", QStringLiteral("Save To Meter")},
        {"Command_ClearAll", QStringLiteral("Clear Meter")},
        {"Command_FileLoad", QStringLiteral("Load from File")},
        {"Command_FileSave", QStringLiteral("Save to File")},
    };
    // The buttons are connected below by their index in this list.
    for (const auto& [name, caption] : operations) {
        QPushButton* button = makeButton(m_controls, name, caption);
        row->addWidget(button);
        m_operationButtons << button;
    }
    auto* versionLabel = new QLabel(QStringLiteral("Version"), m_controls);
    versionLabel->setObjectName(QStringLiteral("Label_Version"));
    versionLabel->setAccessibleName(QStringLiteral("Version"));
    m_version = new QLineEdit(m_controls);
    m_version->setObjectName(QStringLiteral("Text_Version"));
    m_version->setAccessibleName(QStringLiteral("Version"));
    versionLabel->setBuddy(m_version);
    row->addWidget(versionLabel);
    row->addWidget(m_version);
    QPushButton* exit = makeButton(m_controls, "Command_Exit", QStringLiteral("Exit"));
    row->addWidget(exit);

    connect(m_operationButtons[0], &QPushButton::clicked, this,
            &FormSpecifications::Command_LoadAllCalFactors_Click);
    connect(m_operationButtons[1], &QPushButton::clicked, this,
            &FormSpecifications::Command_SaveAll_Click);
    connect(m_operationButtons[2], &QPushButton::clicked, this,
            &FormSpecifications::Command_ClearAll_Click);
    connect(m_operationButtons[3], &QPushButton::clicked, this,
            &FormSpecifications::Command_FileLoad_Click);
    connect(m_operationButtons[4], &QPushButton::clicked, this,
            &FormSpecifications::Command_FileSave_Click);
    connect(exit, &QPushButton::clicked, this, &FormSpecifications::Command_Exit_Click);

    InitCalGrid();
    resize(960, 600);
}

void FormSpecifications::showEvent(QShowEvent* event) {
    // Only the first show that the application itself makes schedules the read; spontaneous shows
    // from the window system, and any later show, do not.
    CalDataWindow::showEvent(event);
    if (m_loadState != LoadState::NotShown || event->spontaneous()) return;
    m_loadState = LoadState::Pending;
    // The read starts once the window is on screen, so the technician sees what is waiting.
    QMetaObject::invokeMethod(this, &FormSpecifications::runPendingLoad, Qt::QueuedConnection);
}

void FormSpecifications::runPendingLoad() {
    // Runs at most once: after the first call, or after a load the user started, the state is Done
    // and later calls return at once.
    if (m_loadState != LoadState::Pending) return;
    m_loadState = LoadState::Done;
    Form_Load();
}

// The version box is cleared after the read, since the read does not fill it.
void FormSpecifications::Form_Load() {
    InitCalGrid();
    Command_LoadAllCalFactors_Click();
    m_version->clear();
}

void FormSpecifications::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid leaves a margin of 1000 twips to the right and below; the controls sit below it.
    const int margin = twipsToPixels(1000);
    const int gap = twipsToPixels(120);
    // The area starts as the window less a gap on every side. When the window is larger than the
    // margin, its width and height become the window's size less the margin instead.
    QRect area(gap, gap, width() - 2 * gap, height() - 2 * gap);
    if (width() > margin) area.setWidth(width() - margin);
    if (height() > margin) area.setHeight(height() - margin);
    m_grid->setGeometry(area);
    // The controls take what is left below the grid, never with a negative width or height.
    m_controls->setGeometry(gap, area.bottom() + gap, std::max(width() - 2 * gap, 0),
                            std::max(height() - area.bottom() - 2 * gap, 0));
}




void FormSpecifications::InitCalGrid() {
    // An open edit is committed before the grid is wiped. Setting zero rows drops every old row
    // together with its header item.
    m_editor->commit();
    m_grid->clear();
    m_grid->setRowCount(0);
    // One column per figure; the labels live in the vertical header.
    m_grid->setColumnCount(Specifications::Figures);
    m_grid->setHorizontalHeaderLabels(Specifications::headerCaptions());
    m_grid->verticalHeader()->setMinimumWidth(twipsToPixels(2400));
    m_grid->horizontalHeader()->setMinimumHeight(twipsToPixels(550));
    // The band names are the only guide to which figure is which: never cut them off.
    m_grid->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    // Leaves a single row with an empty label, so the grid is never without rows.
    ensureRows(1);
}

void FormSpecifications::ensureRows(int rows) {
    // Only ever adds rows; a count at or below the current one changes nothing.
    const int had = m_grid->rowCount();
    if (had >= rows) return;
    m_grid->setRowCount(rows);
    // A row without a label shows an empty header, not a row number.
    for (int row = had; row < rows; ++row) m_grid->setVerticalHeaderItem(row, new QTableWidgetItem);
}

void FormSpecifications::setLabel(int tableRow, const QString& label) {
    // Relies on ensureRows having given the row a header item; rows made any other way have none.
    m_grid->verticalHeaderItem(tableRow)->setText(label);
}

QList<QStringList> FormSpecifications::gridRows() const {
    // Each row comes back as its label, then one text per column, empty where a cell has no item.
    // This is what writeSpecFile is given.
    QList<QStringList> rows;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QTableWidgetItem* label = m_grid->verticalHeaderItem(row);
        QStringList cells{label ? label->text() : QString()};
        for (int column = 0; column < m_grid->columnCount(); ++column) {
            const QTableWidgetItem* item = m_grid->item(row, column);
            cells << (item ? item->text() : QString());
        }
        rows << cells;
    }
    return rows;
}

void FormSpecifications::Command_LoadAllCalFactors_Click() {
    const OperationScope operation(*this);
    // A read the user starts makes the queued first-show read unnecessary: once the state is Done,
    // runPendingLoad returns without reading again.
    if (m_loadState == LoadState::Pending) m_loadState = LoadState::Done;
    DisableButtons();
    // The buttons come back on every way out, including a reply that is no table.
    const auto buttonsBack = qScopeGuard([this] { EnableButtons(); });
    const BusyCursor busy;
    // The grid is wiped before the exchange, so a failed read leaves it empty rather than stale.
    InitCalGrid();
    QString reply;
    {
        // The progress window lives only for the exchange, sized to the expected 60 reply lines,
        // and is gone before the grid is filled.
        const ProgressShown progress(m_ctx, ExpectedLines);
        reply = m_ctx.CurrentDriver->SendString(QStringLiteral("ps"), true, TableTimeoutS, 1);
    }
    // A reply that is no table leaves the grid as empty as it now is.
    const auto table = Specifications::tableFromPs(reply);
    if (!table) return;
    for (int row = 0; row < table->size(); ++row) {
        const Specifications::Row& range = table->at(row);
        // Rows are added as they are filled. Figures are set without a colour, so a fresh read
        // leaves nothing marked for saving.
        ensureRows(row + 1);
        setLabel(row, range.label);
        for (int column = 0; column < range.figures.size(); ++column)
            ensureItem(m_grid, row, column)->setText(range.figures.at(column));
        // Lets the grid repaint between rows.
        m_ctx.clock.processEvents();
    }
}

void FormSpecifications::Command_SaveAll_Click() {
    const OperationScope operation(*this);
    // A first-show read still waiting runs now, before any write, so it cannot land later and
    // replace the grid.
    runPendingLoad();
    m_editor->commit();
    // Nothing is written if calibration mode cannot be entered, and then there is no mode to
    // leave.
    if (!m_ctx.EnterCalibrationMode()) {
        m_ctx.dialogs.messageBox(QStringLiteral("Error entering setup mode"));
        return;
    }
    DisableButtons();
    const auto buttonsBack = qScopeGuard([this] { EnableButtons(); });
    const BusyCursor busy;
    // Declared after buttonsBack, so it runs first on the way out: on every return, the mode is
    // left before the buttons come back.
    const auto leaveMode = qScopeGuard([this] { m_ctx.LeaveProtectedMode(); });

    // Counts every non-empty edited cell, including those past WritableRanges and those that are
    // not numbers; the count goes into the version record.
    int marked = 0;
    // The grid may be edited while this pass lets events run: look each cell up afresh.
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        for (int column = 0; column < Specifications::Figures; ++column) {
            QTableWidgetItem* item = m_grid->item(row, column);
            if (!item || item->text().isEmpty() || !GridColours::isEdited(item)) continue;
            ++marked;
            const int range = row + 1;
            // Row 0 is range 1. Rows past WritableRanges stay marked and are never sent.
            if (range > Specifications::WritableRanges) continue;
            const auto command = Specifications::writeFigureCommand(range, column, item->text());
            if (!command) continue;  // not a number: never sent, stays marked
            const QString sent = item->text();
            // The cell shows the writing colour while its exchange is under way.
            GridColours::setColour(item, GridColours::writing());
            const QString reply = m_ctx.CurrentDriver->SendString(*command, true, TableTimeoutS, 1);
            item = m_grid->item(row, column);
            // A cell removed during the exchange is left alone.
            if (!item) continue;
            if (item->text() != sent) {
                // Edited while it was being written: the new text is not on the instrument yet.
                GridColours::setColour(item, GridColours::edited());
                // Any other outcome for a changed cell is dropped; only a password request still
                // stops the pass.
                if (Specifications::judgeWrite(reply) != Specifications::WriteOutcome::PasswordNeeded)
                    continue;
            }
            // Each outcome sets the cell's colour: cleared when written, otherwise the refused or
            // failed colour.
            switch (Specifications::judgeWrite(reply)) {
            case Specifications::WriteOutcome::Written:
                GridColours::clearColour(item);
                break;
            case Specifications::WriteOutcome::Refused:
                GridColours::setColour(item, GridColours::refused());
                break;
            case Specifications::WriteOutcome::Failed:
                GridColours::setColour(item, GridColours::failed());
                break;
            case Specifications::WriteOutcome::PasswordNeeded:
                // Not written: the cell stays marked, so the next pass writes it.
                GridColours::setColour(item, GridColours::edited());
                m_ctx.dialogs.messageBox(QStringLiteral("Setup Password Needed"));
                // Returns before the version record, so the record is sent only after a pass that
                // ran to its end.
                return;
            }
            m_ctx.clock.processEvents();
        }
    }

    // Built from the version text, the marked count and today's date. When no record is built,
    // nothing is sent.
    const auto record = Specifications::versionRecord(
        m_version->text(), marked, m_ctx.clock.currentDateTime().date());
    if (record) {
        // Any reply not starting with *0 counts as failure.
        const QString reply = m_ctx.CurrentDriver->SendString(*record, true, 5, 1);
        if (!reply.startsWith(QStringLiteral("*0")))
            m_ctx.dialogs.messageBox(QStringLiteral("Set Information Failed "));
    }
}

void FormSpecifications::Command_ClearAll_Click() {
    const OperationScope operation(*this);
    // The confirmation defaults to No.
    if (m_ctx.dialogs.messageBox(
            QStringLiteral("This will clear specifications for all ranges - please confirm"),
            QStringLiteral("Clear Specifications"), MsgIcon::Question, MsgButtons::YesNo,
            MsgResult::No) != MsgResult::Yes)
        return;
    // Clearing uses setup mode, where saving uses calibration mode.
    if (!m_ctx.EnterSetupMode()) {
        m_ctx.dialogs.messageBox(QStringLiteral("Error entering setup mode"));
        return;
    }
    {
        // The mode is left when this block ends, before the reload below reads the table again.
        const auto leaveMode = qScopeGuard([this] { m_ctx.LeaveProtectedMode(); });
        const BusyCursor busy;
        // No guard re-enables the buttons here; the reload that follows does so on its way out.
        DisableButtons();
        const QString reply =
            m_ctx.CurrentDriver->SendString(QStringLiteral("WS"), true, ClearTimeoutS, 1);
        const QString status = reply.startsWith(QStringLiteral("*0"))
                                   ? QStringLiteral("Specifications cleared ok")
                                   : QStringLiteral("Error - Specifications not cleared");
        if (m_ctx.ShowMainStatus) m_ctx.ShowMainStatus(status);
    }
    // Reads the table back so the grid shows the cleared state.
    Command_LoadAllCalFactors_Click();
}

void FormSpecifications::FileLoad(const QString& filename) {
    const OperationScope operation(*this);
    // A pending first-show read runs before the file is shown, so it cannot overwrite the file's
    // rows afterwards.
    runPendingLoad();
    m_version->clear();
    // The grid and the version are emptied before the file is read, so a read error leaves them
    // blank.
    InitCalGrid();
    QString error;
    // Reading is capped at MaxTextFileBytes; the reason for any failure comes back in error for
    // the message.
    const auto content = readWholeFile(filename, MaxTextFileBytes, &error);
    if (!content) {
        m_ctx.dialogs.messageBox(QStringLiteral("Error loading specifications: ") + error);
        return;
    }
    const Specifications::SpecFile file = Specifications::readSpecFile(*content);
    // The version box is filled only when the file holds a version.
    if (file.version) m_version->setText(*file.version);
    for (int row = 0; row < file.rows.size(); ++row) {
        const QStringList& cells = file.rows.at(row);
        ensureRows(row + 1);
        // cells[0] is the label, or empty when the row has no cells; figures from cells[1] onward
        // fill columns 0 onward.
        setLabel(row, cells.value(0));
        for (int c = 1; c < cells.size(); ++c) {
            QTableWidgetItem* item = ensureItem(m_grid, row, c - 1);
            item->setText(cells.at(c));
            // Each figure from the file is marked edited, so Save To Meter writes it.
            GridColours::setColour(item, GridColours::edited());
        }
    }
}

void FormSpecifications::Command_FileLoad_Click() {
    const OperationScope operation(*this);
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("spec");
    request.mustExist = true;
    const QString path = m_ctx.dialogs.openFileName(request);
    // Cancelling the dialog leaves the grid as it was.
    if (!path.isEmpty()) FileLoad(path);
}

void FormSpecifications::Command_FileSave_Click() {
    const OperationScope operation(*this);
    m_editor->commit();
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("spec");
    request.initialPath =
        Specifications::proposedFileName(m_ctx.clock.currentDateTime().date());
    const QString path = m_ctx.dialogs.saveFileName(request);
    // Cancelling writes nothing and shows no message.
    if (path.isEmpty()) return;
    // The version text and every grid row, label first, go to the file in one atomic save; a
    // failure is reported.
    if (!saveFileAtomically(path, Specifications::writeSpecFile(m_version->text(), gridRows()))) {
        m_ctx.dialogs.messageBox(QStringLiteral("Backup not saved"), QString(), MsgIcon::Critical);
    }
}

void FormSpecifications::Command_Exit_Click() { close(); }
