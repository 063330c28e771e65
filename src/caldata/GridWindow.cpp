/*
 * Base for the calibration grid windows: it builds a cell table, a CellColours proxy over it, the
 * grid view that shows the proxy, and a legend of colour meanings under the grid. Undo, redo and
 * leave-out act on the table, translating indexes between grid and table through the proxy's
 * mapFromSource and mapToSource. Each of them first commits any open edit box, so that a pending
 * text counts as an edit. Closing is held back while any cell is Edited: closeEvent ignores the
 * event and starts askBeforeClosing, which awaits the user's answer and, on Yes, closes again
 * through a queued call. m_editor starts null and is never set here, so every use checks it.
 */
#include "GridWindow.h"

#include "CellColours.h"
#include "GridCellEditor.h"
#include "WindowControls.h"
#include "drivers/InstrumentSession.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

GridWindow::GridWindow(InstrumentSession& session, Dialogs& dialogs, CellRules rules,
                       QWidget* parent)
    : InstrumentWindow(session, parent, Kind::Modeless), m_dialogs(dialogs) {
    // The table is made first, because the colours proxy and the grid are both built on it.
    m_model = new CellTable(this);
    m_model->setRules(std::move(rules));
    m_colours = new CellColours(m_model, this);
    m_gridArea = new QWidget(this);
    // The grid shows the proxy, so indexes taken from the grid must be mapped before they reach
    // the table.
    m_grid = makeCalGrid(m_gridArea, m_colours);
    m_legend = new QWidget(m_gridArea);
    m_legend->setObjectName(QStringLiteral("CellLegend"));
    m_legend->setAccessibleName(QStringLiteral("Cell colours"));
    auto* area = new QVBoxLayout(m_gridArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(m_grid, 1);
    area->addWidget(m_legend);
    // This is the default legend; a window whose grid shows other states calls setLegend again to
    // replace it.
    setLegend({Legend::Edited, Legend::Refused, Legend::Failed, Legend::Invalid});

    // In the window, not on the grid: Ctrl+Z in the open edit box stays the box's own undo, as
    // the box takes the key before the window's shortcut sees it.
    auto* undo = new QAction(QStringLiteral("Undo"), this);
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, this, &GridWindow::undoEdit);
    auto* redo = new QAction(QStringLiteral("Redo"), this);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(redo, &QAction::triggered, this, &GridWindow::redoEdit);
    // The actions belong to the window, so their shortcuts work wherever the focus is inside it.
    addActions({undo, redo});

    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &GridWindow::showGridMenu);
}

void GridWindow::setLegend(const QList<Legend>& entries) {
    // A widget holds only one layout, so the old layout and the old swatches and labels are
    // deleted first; this lets setLegend run more than once.
    delete m_legend->layout();
    qDeleteAll(m_legend->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* row = new QHBoxLayout(m_legend);
    row->setContentsMargins(0, 2, 0, 0);
    for (const Legend entry : entries) {
        QString meaning;
        QColor colour;
        QString style;
        switch (entry) {
        case Legend::Edited:
            meaning = QStringLiteral("edited, not written");
            colour = GridColours::edited();
            break;
        case Legend::Writing:
            meaning = QStringLiteral("being written");
            colour = GridColours::writing();
            break;
        case Legend::Refused:
            meaning = QStringLiteral("refused by the instrument");
            colour = GridColours::refused();
            break;
        case Legend::Failed:
            meaning = QStringLiteral("no answer to the write");
            colour = GridColours::failed();
            break;
        case Legend::Invalid:
            meaning = QStringLiteral("cannot be written");
            colour = GridColours::invalid();
            break;
        case Legend::Unread:
            meaning = QStringLiteral("not read");
            colour = GridColours::unread();
            break;
        // Differs leaves the colour invalid, so its swatch shows a bold "B" instead of a fill.
        case Legend::Differs:
            meaning = QStringLiteral("differs from the instrument (bold)");
            break;
        }
        auto* swatch = new QLabel(m_legend);
        swatch->setFixedSize(14, 14);
        swatch->setFrameShape(QFrame::Box);
        if (colour.isValid()) {
            // Without auto-fill, the label would not paint the palette's Window colour behind
            // itself.
            swatch->setAutoFillBackground(true);
            QPalette palette = swatch->palette();
            palette.setColor(QPalette::Window, colour);
            swatch->setPalette(palette);
        } else {
            swatch->setText(QStringLiteral("B"));
            swatch->setAlignment(Qt::AlignCenter);
            QFont bold = swatch->font();
            bold.setBold(true);
            swatch->setFont(bold);
        }
        swatch->setAccessibleName(QStringLiteral("Cell colour for: ") + meaning);
        auto* text = new QLabel(meaning, m_legend);
        text->setAccessibleName(meaning);
        row->addWidget(swatch);
        row->addWidget(text);
        row->addSpacing(8);
    }
    // The stretch keeps the entries packed at the left.
    row->addStretch(1);
}

void GridWindow::undoEdit() {
    // Committing first makes the open box's text the latest edit, so that this undo is the one
    // that takes it back.
    if (m_editor) m_editor->commit();
    const QModelIndex cell = m_model->undo();
    // The table gives the changed cell in table coordinates; an invalid index, when there was
    // nothing to undo, leaves the current cell where it is.
    if (cell.isValid()) m_grid->setCurrentIndex(m_colours->mapFromSource(cell));
}

void GridWindow::redoEdit() {
    if (m_editor) m_editor->commit();
    const QModelIndex cell = m_model->redo();
    if (cell.isValid()) m_grid->setCurrentIndex(m_colours->mapFromSource(cell));
}

void GridWindow::leaveOutCurrent() {
    if (m_editor) m_editor->commit();
    const QModelIndex current = m_colours->mapToSource(m_grid->currentIndex());
    if (current.isValid()) m_model->leaveOut(current.row(), current.column());
}

void GridWindow::showGridMenu(const QPoint& at) {
    const QModelIndex cell = m_grid->indexAt(at);
    // A right-click on a cell makes that cell current, so Leave Out acts on it. A click outside
    // the cells keeps the current cell, and the invalid source index disables Leave Out.
    if (cell.isValid()) m_grid->setCurrentIndex(cell);
    QMenu menu(this);
    QAction* undo = menu.addAction(QStringLiteral("Undo"), this, &GridWindow::undoEdit);
    undo->setEnabled(m_model->canUndo());
    QAction* redo = menu.addAction(QStringLiteral("Redo"), this, &GridWindow::redoEdit);
    redo->setEnabled(m_model->canRedo());
    const QModelIndex source = m_colours->mapToSource(cell);
    QAction* leaveOut =
        menu.addAction(QStringLiteral("Leave Out"), this, &GridWindow::leaveOutCurrent);
    leaveOut->setToolTip(QStringLiteral("Keep the instrument's value in this cell"));
    leaveOut->setEnabled(source.isValid() && m_model->differs(source.row(), source.column()));
    // exec runs a local event loop until an action is chosen or the menu is dismissed, so the menu
    // can live on the stack.
    menu.exec(m_grid->viewport()->mapToGlobal(at));
}

bool GridWindow::hasUnwrittenEdits() const {
    // Only cells in state Edited count; cells that are being written, refused or failed do not
    // hold the close back.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            if (m_model->state(row, column) == CellState::Edited) return true;
        }
    }
    return false;
}

void GridWindow::closeEvent(QCloseEvent* event) {
    // A text still in the edit box is an edit too.
    if (m_editor) m_editor->commit();
    // Closed during its own operation (a write under way), the window follows the rule for
    // that: the operation stops at its next exchange, and the question is that rule's, not
    // this one's.
    const bool ownOperation = session().busy() && session().owner() == this;
    // m_askingToClose stops further close attempts from opening a second question while the first
    // one is still shown.
    if (!m_closeAgreed && !ownOperation && hasUnwrittenEdits()) {
        event->ignore();
        if (!m_askingToClose) askBeforeClosing();
        return;
    }
    // The agreement is reset so that a later close asks again.
    m_closeAgreed = false;
    InstrumentWindow::closeEvent(event);
}

QCoro::Task<> GridWindow::askBeforeClosing() {
    m_askingToClose = true;
    // The window may be destroyed while the question is awaited; the QPointer detects that.
    const QPointer<GridWindow> self(this);
    const QString question = QStringLiteral("There are changes that have not been written to the "
                                            "instrument. Close and lose them?");
    const QString title = windowTitle();
    const MsgResult answer = co_await m_dialogs.ask(question, title, MsgIcon::Question,
                                                    MsgButtons::YesNo, MsgResult::No);
    // Once the window is gone, no member may be touched.
    if (!self) co_return;
    m_askingToClose = false;
    // On No, the close stays refused, and the next close attempt asks again.
    if (answer != MsgResult::Yes) co_return;
    m_closeAgreed = true;
    // Not from inside the close event that asked: a window closes only once per event.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}
