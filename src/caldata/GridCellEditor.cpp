#include "GridCellEditor.h"

#include "CellTable.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QToolTip>

GridCellEditor::GridCellEditor(QTableView* grid, CellTable* model, QLineEdit* edit,
                               QObject* parent)
    : QObject(parent), m_grid(grid), m_model(model), m_edit(edit) {
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_edit->setParent(m_grid->viewport());
    m_edit->hide();
    m_grid->installEventFilter(this);
    m_edit->installEventFilter(this);
    connect(m_grid, &QTableView::doubleClicked, this, [this] { MSHFlexGridEdit(32); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { commit(); });
}

bool GridCellEditor::isEditing() const { return m_edit->isVisible(); }

void GridCellEditor::MSHFlexGridEdit(int keyAscii) {
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid()) return;
    commit();
    if (!m_model->isEditable(current.row(), current.column())) {
        refuse(current.row(), current.column(),
               m_model->refusal(current.row(), current.column(), QString()));
        return;
    }
    m_row = current.row();
    m_column = current.column();
    if (keyAscii >= 0 && keyAscii <= 32) {
        m_edit->setText(m_model->text(m_row, m_column));
    } else {
        m_edit->setText(QString(QChar(keyAscii)));
    }
    if (m_selectKeptText && keyAscii >= 0 && keyAscii <= 32) {
        m_edit->selectAll();
    } else {
        m_edit->setCursorPosition(m_edit->text().size());
    }
    const QRect cell = m_grid->visualRect(current);
    m_edit->setGeometry(cell.x(), cell.y(), std::max(cell.width() - 1, 8),
                        std::max(cell.height() - 1, 8));
    m_edit->show();
    m_edit->setFocus();
}

QString GridCellEditor::refusalOfText() const {
    const QString text = m_edit->text();
    // A cell gone with a new filling is left to commit(), which drops the text.
    if (!m_model->index(m_row, m_column).isValid() || text == m_model->text(m_row, m_column))
        return QString();
    return m_model->refusal(m_row, m_column, text);
}

void GridCellEditor::refuse(int row, int column, const QString& reason) {
    const QRect cell = m_grid->visualRect(m_grid->model()->index(row, column));
    QToolTip::showText(m_grid->viewport()->mapToGlobal(cell.bottomLeft()),
                       QStringLiteral("Not taken: ") + reason, m_grid->viewport());
    emit editRefused(row, column, reason);
}

void GridCellEditor::commit() {
    if (!m_edit->isVisible()) return;
    // Hiding the box while it has the focus would pass the focus on as Tab does, and the grid
    // would move its current cell one to the right.
    if (m_edit->hasFocus()) {
        m_grid->setFocus();
        if (!m_edit->isVisible()) return;  // the grid's focus-in has committed already
    }
    m_edit->hide();
    // The grid may have been filled anew meanwhile; a cell gone with it takes nothing.
    if (m_row < 0 || m_row >= m_model->rowCount() || m_column < 0 ||
        m_column >= m_model->columnCount())
        return;
    if (const QString reason = refusalOfText(); !reason.isEmpty()) {
        refuse(m_row, m_column, reason);
        return;
    }
    if (m_model->edit(m_row, m_column, m_edit->text())) emit cellEdited(m_row, m_column);
}

void GridCellEditor::moveRow(int step) {
    // The text goes into its cell before the move, whether the grid's focus-in (which commits
    // too) came at once or not at all (a window that is not active gets none): nothing the
    // move needs waits in the event queue. A pass of the event loop here would let a write
    // pass waiting for the instrument go on in the middle of this key press.
    m_grid->setFocus();
    commit();
    const QModelIndex current = m_grid->currentIndex();
    const int row = current.row() + step;
    if (current.isValid() && row >= 0 && row < m_model->rowCount())
        m_grid->setCurrentIndex(m_grid->model()->index(row, current.column()));
}

bool GridCellEditor::EditKeyCode(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A text the cell cannot hold stays in the box, to be mended or dropped with Escape.
        if (const QString reason = refusalOfText(); !reason.isEmpty()) {
            refuse(m_row, m_column, reason);
            m_edit->selectAll();
            return true;
        }
        m_grid->setFocus();
        commit();
        return true;
    case Qt::Key_Escape:
        // The cell is let go first, so the commit on the grid's focus-in takes nothing.
        m_row = -1;
        m_grid->setFocus();
        m_edit->hide();
        return true;
    case Qt::Key_Up:
        moveRow(-1);
        return true;
    case Qt::Key_Down:
        moveRow(+1);
        return true;
    default:
        return false;
    }
}

bool GridCellEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        return EditKeyCode(static_cast<QKeyEvent*>(event)->key());
    }
    if (watched == m_grid) {
        if (event->type() == QEvent::FocusIn) {
            commit();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Keys that type a character start an edit; navigation keys keep moving the cell.
            if (!text.isEmpty() && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab &&
                key->key() != Qt::Key_Escape) {
                MSHFlexGridEdit(text.at(0).unicode());
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
