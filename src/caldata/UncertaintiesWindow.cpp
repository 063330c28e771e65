/*
 * Window over the imported uncertainties grid: the GridWindow base supplies the grid, its model
 * and the cell rules, and this class adds the edit box, the buttons and the file and write
 * operations. Each button's operation first takes an Operation from the session and does nothing
 * if that fails, so a load, save or write cannot start while the session refuses one. The cell
 * being edited is committed before the model is filled, written or saved, so a typed value is
 * neither lost nor left out. Files go through Uncertainties::loadFile and writeFile, instrument
 * writes through Uncertainties::writeAll.
 */
#include "UncertaintiesWindow.h"

#include "CellColours.h"
#include "CellTable.h"
#include "CalFactorData.h"
#include "GridCellEditor.h"
#include "TableFiles.h"
#include "UncertaintyData.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "platform/WindowHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Shared by the open and save dialogs, both with "uncert" as the default suffix.
const QString FileFilter = QStringLiteral("Uncertainty Files (*.uncert)|*.uncert|");
}  // namespace

UncertaintiesWindow::UncertaintiesWindow(Context& context, QWidget* parent)
    : GridWindow(context.session, context.dialogs, Uncertainties::cellRules(), parent),
      m_ctx(context) {
    setObjectName(QStringLiteral("FormUncertainties"));
    setWindowTitle(QStringLiteral("Imported Uncertainties"));

    // The row headers hold the range labels; their minimum width is given in twips and converted
    // for the screen.
    m_grid->verticalHeader()->setMinimumWidth(twipsToPixels(2400));
    // Column widths are fitted to the captions and contents again after every model reset, such as
    // the one InitCalGrid makes.
    connect(m_model, &CellTable::modelReset, this, [this] {
        m_grid->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    });
    m_editor = new GridCellEditor(m_grid, m_model, makeEditBox(this), this);
    setLegend({Legend::Edited, Legend::Writing, Legend::Refused, Legend::Failed,
               Legend::Invalid});
    m_editor->setSelectKeptText(true);

    auto* controls = new QHBoxLayout;
    const QList<QPushButton*> buttons = addOperationButtons(
        this, {
                  {"Command_SaveAll", QStringLiteral("Save To Meter"),
                   [this] { onSaveAllClicked(); }},
                  {"Command_FileLoad", QStringLiteral("Load from File"),
                   [this] { onFileLoadClicked(); }},
                  {"Command_FileSave", QStringLiteral("Save to File"),
                   [this] { onFileSaveClicked(); }},
              });
    for (QPushButton* button : buttons) controls->addWidget(button);
    controls->addStretch(1);
    QPushButton* exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    controls->addWidget(exit);
    connect(exit, &QPushButton::clicked, this, &UncertaintiesWindow::onExitClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gridArea(), 1);
    layout->addLayout(controls);

    // The window starts with the empty grid of ranges, before any file or instrument value is in
    // it.
    InitCalGrid();
    resize(960, 600);
}

void UncertaintiesWindow::InitCalGrid() {
    // The edit in progress is ended before the model's cells are replaced.
    m_editor->commit();
    m_model->reset(Uncertainties::WritableRanges, Uncertainties::headerCaptions());
}

void UncertaintiesWindow::FileLoad(const QString& filename) {
    // Reading a file needs no instrument, but the grid must not change under a write.
    Operation op = m_ctx.session.begin(this);
    if (!op) return;
    loadFile(filename);
}

void UncertaintiesWindow::loadFile(const QString& filename) {
    QString error;
    // On failure, error receives the reason, which the message below shows after its prefix.
    const auto file = Uncertainties::loadFile(filename, &error);
    // A file that cannot be read leaves the grid and its unsaved edits as they were, like a
    // cancelled dialog.
    if (!file) {
        m_ctx.dialogs.tell(QStringLiteral("Error loading uncertainties: ") + error);
        return;
    }
    // Committed only after the file has been read, so a failed load keeps the unsaved edit as
    // well.
    m_editor->commit();
    Uncertainties::fill(*m_model, *file);
    // Cells that break the cell rules after filling are summed up in one note; an empty note means
    // every cell is valid.
    if (const QString note = m_model->invalidCellsNote(); !note.isEmpty())
        m_ctx.dialogs.tell(note, QString(), MsgIcon::Exclamation);
}

void UncertaintiesWindow::onSaveAllClicked() { saveAll(); }

QCoro::Task<> UncertaintiesWindow::saveAll() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    m_editor->commit();
    // The pass says what it could not do in its own boxes; one stopped by closing the window
    // says nothing and leaves the cells it did not come to marked.
    const std::function<void(bool)> hourglass = showHourglass;
    // writeAll reports its own failures in dialogs, so nothing follows it here.
    co_await Uncertainties::writeAll(op, *m_model, m_ctx.dialogs, hourglass);
}

void UncertaintiesWindow::onFileLoadClicked() { chooseAndLoadFile(); }

QCoro::Task<> UncertaintiesWindow::chooseAndLoadFile() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("uncert");
    request.mustExist = true;
    // An empty path is a cancelled dialog and leaves the grid unchanged.
    const QString path = co_await m_ctx.dialogs.chooseFileToOpen(request);
    // The Operation taken above is still held, so loadFile runs without a second begin.
    if (!path.isEmpty()) loadFile(path);
}

void UncertaintiesWindow::onFileSaveClicked() { saveToFile(); }

QCoro::Task<> UncertaintiesWindow::saveToFile() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // Committed so the file holds the value still in the edit box.
    m_editor->commit();
    FileDialogRequest request;
    request.filter = FileFilter;
    request.defaultSuffix = QStringLiteral("uncert");
    // The suggested name carries today's date from the context's clock, in CalFactors' file date
    // stamp form.
    request.initialPath = QStringLiteral("Uncertainties-") +
                          CalFactors::fileDateStamp(m_ctx.clock.currentDateTime().date()) +
                          QStringLiteral(".uncert");
    const QString path = co_await m_ctx.dialogs.chooseFileToSave(request);
    if (path.isEmpty()) co_return;
    // A false return is reported only as a failed save, with no reason given.
    if (!saveFileAtomically(path, Uncertainties::writeFile(m_model->rows())))
        m_ctx.dialogs.tell(QStringLiteral("Uncertainties not saved"), QString(),
                           MsgIcon::Critical);
}

// Only closes the window; an operation still running is left to end by itself.
void UncertaintiesWindow::onExitClicked() { close(); }
