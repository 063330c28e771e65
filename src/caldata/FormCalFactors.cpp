/*
 * Shows one table of calibration factors, one row per range, and moves it between the grid, the
 * instrument and .cal files. Loading from the instrument asks for each range in turn and fills its
 * row. Saving walks the grid and sends only cells coloured as edited, then judges each reply to
 * clear the colour, mark the cell refused or stop for a password. Backup and restore each send a
 * single command and then reload the grid from the instrument. File load colours every cell it
 * fills as edited, so the next save writes them all; cells read from the instrument get no colour
 * here.
 */
#include "FormCalFactors.h"

#include "CalFactorData.h"
#include "GridCellEditor.h"
#include "RangeCatalogue.h"
#include "WindowControls.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "platform/WindowHelpers.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

namespace {
// The margin that resizeEvent keeps to the right of and below the grid, converted to pixels once.
constexpr int Twips1000 = twipsToPixels(1000);
// Passed as the filter to both the open and the save dialogs.
const QString FileFilter = QStringLiteral("Cal Files (*.cal)|*.cal|");
}  // namespace

// Builds the grid, the cell editor and a strip of seven operation buttons, Exit and a progress
// bar; the grid stays unlabelled until a load fills it.
FormCalFactors::FormCalFactors(Context& context, QWidget* parent)
    : CalDataWindow(parent), m_ctx(context) {
    setObjectName(QStringLiteral("FormCalFactors"));
    setWindowTitle(QStringLiteral("Calibration Factors"));

    m_grid = makeCalGrid(this);
    m_edit = makeEditBox(this);
    m_editor = new GridCellEditor(m_grid, m_edit, this);

    m_buttonStrip = new QWidget(this);
    auto* strip = new QGridLayout(m_buttonStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    const QList<QPair<const char*, QString>> operations = {
        {"Command_LoadAllCalFactors", QStringLiteral("Load from Calibrator")},
        {"Command_SaveAll", QStringLiteral("Save To Calibrator")},
        {"Command_ClearAll", QStringLiteral("Clear Meter")},
        {"Command_FileLoad", QStringLiteral("Load from File")},
        {"Command_FileSave", QStringLiteral("Save to File")},
        {"Command_Backup", QStringLiteral("Backup Meter to Secondary Cal Storage")},
        {"Command_Restore", QStringLiteral("Restore Meter from Secondary Cal storage")},
    };
    // Lays the buttons out four to a row: index 5 (Backup) goes to row 5 / 4 = 1, column 5 % 4 =
    // 1, so the seven fill row 0 and the first three cells of row 1.
    int at = 0;
    for (const auto& [name, caption] : operations) {
        QPushButton* button = makeButton(this, name, caption);
        strip->addWidget(button, at / 4, at % 4);
        m_operationButtons << button;
        ++at;
    }
    // Exit takes the one cell left, row 1, column 3; the progress bar then spans all four columns
    // of row 2.
    QPushButton* exit = makeButton(this, "Command_Exit", QStringLiteral("Exit"));
    strip->addWidget(exit, 1, 3);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setAccessibleName(QStringLiteral("ProgressBar1"));
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    strip->addWidget(m_progress, 2, 0, 1, 4);

    // The connections go by position in operations, so reordering that list changes which slot
    // each button runs.
    connect(m_operationButtons[0], &QPushButton::clicked, this,
            &FormCalFactors::Command_LoadAllCalFactors_Click);
    connect(m_operationButtons[1], &QPushButton::clicked, this,
            &FormCalFactors::Command_SaveAll_Click);
    // "Clear Meter" has no operation of its own on this window.
    connect(m_operationButtons[3], &QPushButton::clicked, this,
            &FormCalFactors::Command_FileLoad_Click);
    connect(m_operationButtons[4], &QPushButton::clicked, this,
            &FormCalFactors::Command_FileSave_Click);
    connect(m_operationButtons[5], &QPushButton::clicked, this,
            &FormCalFactors::Command_Backup_Click);
    connect(m_operationButtons[6], &QPushButton::clicked, this,
            &FormCalFactors::Command_Restore_Click);
    connect(exit, &QPushButton::clicked, this, &FormCalFactors::Command_Exit_Click);

    // Until the first read: 24 columns and 71 rows, no headers, no labels.
    m_grid->setColumnCount(23);
    m_grid->setRowCount(70);
    m_grid->setHorizontalHeaderLabels(QStringList(23, QString()));
    m_grid->setVerticalHeaderLabels(QStringList(70, QString()));
    m_edit->clear();
    resize(900, 600);
}

void FormCalFactors::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid keeps a 1000-twip margin; the buttons sit below it.
    const int stripHeight = m_buttonStrip->sizeHint().height();
    // A window no wider, or no taller, than the margin gives the grid its whole width or height
    // rather than a negative size.
    const int gridWidth = width() > Twips1000 ? width() - Twips1000 : width();
    const int gridHeight = height() > Twips1000 ? height() - Twips1000 : height();
    // The grid is never shorter than 40 pixels: a grid height of 100 with a strip of 80 gives 40,
    // not 20. The strip starts 8 pixels below the grid's bottom edge.
    m_grid->setGeometry(8, 8, gridWidth, std::max(gridHeight - stripHeight, 40));
    m_buttonStrip->setGeometry(8, m_grid->geometry().bottom() + 8, width() - 16, stripHeight);
}



void FormCalFactors::resetGrid() {
    // Commits an open edit first, so it is not left over the cleared grid. The column count leaves
    // out the label, which goes in the vertical header rather than in a cell.
    m_editor->commit();
    m_grid->clear();
    m_grid->setColumnCount(CalFactors::GridColumns - 1);
    m_grid->setRowCount(CalFactors::GridRows - 1);
    m_grid->setHorizontalHeaderLabels(CalFactors::headerCaptions());
    m_grid->setVerticalHeaderLabels(QStringList(CalFactors::GridRows - 1, QString()));
    // Header sizes are set after the labels, which start blank and are filled range by range by
    // the loaders.
    m_grid->verticalHeader()->setMinimumWidth(twipsToPixels(2000));
    m_grid->horizontalHeader()->setMinimumHeight(twipsToPixels(450));
}

void FormCalFactors::clearGridCells() {
    // Empties the cells but keeps the headers, so the range labels already set stay visible.
    m_grid->clearContents();
}

void FormCalFactors::Command_LoadAllCalFactors_Click() {
    const OperationScope operation(*this);
    // Buttons stay disabled for the whole pass and are enabled after the loop, also when a bad
    // reply ends the loop early.
    DisableButtons();
    BusyCursor busy;
    resetGrid();
    for (int range = 1; range <= CalFactors::LastRange; ++range) {
        // The label is set before the exchange, so a range whose reply ends the load still shows
        // its name.
        m_grid->setVerticalHeaderItem(range - 1, new QTableWidgetItem(rangeLabel(range)));
        // One exchange per range, 1 to LastRange, in order; grid row range - 1 receives the reply.
        const QString reply =
            m_ctx.CurrentDriver->SendString(CalFactors::calPrintCommand(range), true, 10, 1);
        const auto cells = CalFactors::rowFromCalPrint(reply);
        if (!cells) {
            // A reply longer than the grid is not a factor list: show nothing rather than a
            // row that may be shifted.
            clearGridCells();
            break;
        }
        for (int k = 0; k < cells->size(); ++k) {
            // Empty cells get no item, so the save pass skips them. No colour is set, so these
            // factors count as not edited.
            if (!cells->at(k).isEmpty()) ensureItem(m_grid, range - 1, k)->setText(cells->at(k));
        }
    }
    EnableButtons();
}

void FormCalFactors::Command_SaveAll_Click() {
    const OperationScope operation(*this);
    // The cell being typed in is committed first, so its text is among what is sent.
    m_editor->commit();
    // If setup mode cannot be entered, nothing is sent and the mode is not left.
    if (!m_ctx.EnterSetupMode()) {
        m_ctx.dialogs.messageBox(QStringLiteral("Error entering setup mode"));
        return;
    }
    {
        // Another operation started from this window in the middle of the pass would take
        // this pass's replies as its own: the operation buttons wait; editing goes on.
        DisableButtons();
        // Enables the buttons when this block ends, also after a password stop, before the
        // protected mode is left.
        const auto buttonsBack = qScopeGuard([this] { EnableButtons(); });
        BusyCursor busy;
        bool stop = false;
        // The table may be edited while this pass lets events run: look the cells up afresh.
        for (int row = 0; row < m_grid->rowCount() && !stop; ++row) {
            for (int column = 0; column < m_grid->columnCount() && !stop; ++column) {
                QTableWidgetItem* item = m_grid->item(row, column);
                // Only non-empty cells coloured as edited are sent; all others are passed over.
                if (!item || item->text().isEmpty() || !GridColours::isEdited(item)) continue;
                // Row 4, column 2 is range 5, factor 2. Cells past LastRange, or at or beyond
                // WritableFactors, are never sent and keep their colour.
                const int range = row + 1;
                const int factorIndex = column;
                if (range > CalFactors::LastRange || factorIndex >= CalFactors::WritableFactors)
                    continue;
                const auto value = CalFactors::factorValue(item->text());
                if (!value) continue;  // not a number: never sent, stays marked
                // Moves the current cell to the factor being written, so the grid shows where the
                // pass is.
                m_grid->setCurrentCell(row, column);
                // The text is kept so it can be compared after the exchange, during which events
                // may run.
                const QString sent = item->text();
                const QString reply = m_ctx.CurrentDriver->SendString(
                    CalFactors::setCalCommand(factorIndex, range, *value), true, 10, 1);
                // Looked up again, since the cell may have been removed or replaced while the
                // reply was awaited.
                item = m_grid->item(row, column);
                // Edited while it was being written: the new text is not on the instrument yet,
                // so the cell keeps its mark for the next pass.
                const bool changed = !item || item->text() != sent;
                const auto outcome = CalFactors::judgeSetCal(reply);
                // A password request still stops the pass even when the cell changed; any other
                // outcome for a changed cell leaves its colour as it is.
                if (changed && outcome != CalFactors::WriteOutcome::PasswordNeeded) {
                    m_ctx.clock.processEvents();
                    continue;
                }
                switch (outcome) {
                case CalFactors::WriteOutcome::Written:
                    GridColours::clearColour(item);
                    break;
                case CalFactors::WriteOutcome::Refused:
                    GridColours::setColour(item, GridColours::refused());
                    break;
                case CalFactors::WriteOutcome::PasswordNeeded:
                    m_ctx.dialogs.messageBox(QStringLiteral("Password Needed"));
                    // Ends both loops; cells not yet reached keep their edited colour.
                    stop = true;
                    break;
                }
                // Lets pending events run between writes, so the window keeps updating.
                m_ctx.clock.processEvents();
            }
        }
    }
    // Reached after every pass that entered setup mode, whether or not it was stopped.
    m_ctx.LeaveProtectedMode();
}

// Shared by Backup and Restore: restore selects the CR command and its texts, otherwise CB.
void FormCalFactors::copyToBackupStore(bool restore) {
    const OperationScope operation(*this);
    const QString title =
        restore ? QStringLiteral("Restore Calibration") : QStringLiteral("Backup Calibration");
    const QString question =
        restore ? QStringLiteral("This will copy the EEPROM backup calibration factors over the "
                                 "current active calibration factors - please confirm")
                : QStringLiteral("This will copy the active calibration factors for all ranges "
                                 "to EEPROM backup - please confirm");
    // The question defaults to No; any answer but Yes ends here with nothing sent.
    if (m_ctx.dialogs.messageBox(question, title, MsgIcon::Question, MsgButtons::YesNo,
                                 MsgResult::No) != MsgResult::Yes)
        return;
    // This command enters calibration mode, not the setup mode that the save uses.
    if (!m_ctx.EnterCalibrationMode()) {
        m_ctx.dialogs.messageBox(QStringLiteral("Error entering setup mode"));
        return;
    }
    {
        BusyCursor busy;
        DisableButtons();
        // A single command with a 120-second wait. A reply starting with *0 counts as success;
        // anything else, including no reply, counts as failure.
        const QString reply = m_ctx.CurrentDriver->SendString(
            restore ? QStringLiteral("CR") : QStringLiteral("CB"), true, 120, 1);
        const bool ok = reply.startsWith(QStringLiteral("*0"));
        QString status;
        if (restore) {
            status = ok ? QStringLiteral("Cal Factors restored")
                        : QStringLiteral("Error - Cal not restored");
        } else {
            status = ok ? QStringLiteral("Cal Factors backed up ok")
                        : QStringLiteral("Error - Cal not backed up");
        }
        // The status goes to the main window only when the context provides that callback.
        if (m_ctx.ShowMainStatus) m_ctx.ShowMainStatus(status);
        m_ctx.LeaveProtectedMode();
        // Waits half a second after leaving the mode, before the grid is read back.
        m_ctx.clock.sleep(500);
    }
    // Reloads every range from the instrument to show the result; that load also enables the
    // buttons disabled above.
    Command_LoadAllCalFactors_Click();
}

void FormCalFactors::Command_Backup_Click() { copyToBackupStore(false); }

void FormCalFactors::Command_Restore_Click() { copyToBackupStore(true); }

void FormCalFactors::Command_FileSave_Click() {
    const OperationScope operation(*this);
    m_editor->commit();
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("cal");
    // Proposes a file name built from today's date.
    request.initialPath = CalFactors::proposedFileName(m_ctx.clock.currentDateTime().date());
    const QString path = m_ctx.dialogs.saveFileName(request);

    QList<QStringList> rows;
    // Each row is written as its label and then every grid cell, with empty text where a cell has
    // no item. This matches the table shape of a label followed by factors.
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QTableWidgetItem* label = m_grid->verticalHeaderItem(row);
        QStringList cells{label ? label->text() : QString()};
        for (int column = 0; column < m_grid->columnCount(); ++column) {
            const QTableWidgetItem* item = m_grid->item(row, column);
            cells << (item ? item->text() : QString());
        }
        rows << cells;
    }
    // A cancelled dialog (empty path) also gets the not-saved message, as does a failed atomic
    // write.
    if (path.isEmpty() || !saveFileAtomically(path, CalFactors::writeCalFile(rows))) {
        m_ctx.dialogs.messageBox(QStringLiteral("Backup not saved"), QString(), MsgIcon::Critical);
    }
}

void FormCalFactors::Command_FileLoad_Click() {
    const OperationScope operation(*this);
    // The grid is emptied before the dialog opens, so cancelling leaves it blank.
    resetGrid();
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("cal");
    request.mustExist = true;
    const QString path = m_ctx.dialogs.openFileName(request);
    // No path, or a file that cannot be read, leaves content empty and complete false.
    const auto content = path.isEmpty() ? std::nullopt : readWholeFile(path);
    bool complete = content.has_value();
    if (content) {
        const CalFactors::CalFile file = CalFactors::readCalFile(*content);
        for (int row = 0; row < file.rows.size(); ++row) {
            const QStringList& cells = file.rows.at(row);
            // A row with no cells is skipped and keeps an empty label.
            if (cells.isEmpty()) continue;
            // cells[0] is the range label; cells[1] onward fill grid columns 0 onward.
            m_grid->setVerticalHeaderItem(row, new QTableWidgetItem(cells.first()));
            for (int c = 1; c < cells.size(); ++c) {
                QTableWidgetItem* item = ensureItem(m_grid, row, c - 1);
                item->setText(cells.at(c));
                // Every factor loaded from the file is coloured as edited, so Save To Calibrator
                // later writes all of them.
                GridColours::setColour(item, GridColours::edited());
            }
        }
        // A file read only in part still shows the rows that were read, but complete becomes false
        // and the error message follows.
        complete = file.complete;
    }
    if (!complete) {
        m_ctx.dialogs.messageBox(QStringLiteral("Calibration Settings Not Loaded"), QString(),
                                 MsgIcon::Critical);
    }
}

void FormCalFactors::Command_Exit_Click() { close(); }

