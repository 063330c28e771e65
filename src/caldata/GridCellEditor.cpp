#include "GridCellEditor.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

namespace GridColours {
QColor edited() { return QColor(200, 230, 250); }
QColor refused() { return QColor(255, 0, 0); }
QColor writing() { return QColor(0, 255, 0); }
QColor failed() { return QColor(0, 0, 255); }

bool isEdited(const QTableWidgetItem* item) {
    return item && item->background().style() != Qt::NoBrush &&
           item->background().color() == edited();
}

void setColour(QTableWidgetItem* item, const QColor& colour) {
    if (item) item->setBackground(colour);
}

void clearColour(QTableWidgetItem* item) {
    if (item) item->setBackground(QBrush());
}
}  // namespace GridColours

QTableWidgetItem* ensureItem(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

GridCellEditor::GridCellEditor(QTableWidget* grid, QLineEdit* edit, QObject* parent)
    : QObject(parent), m_grid(grid), m_edit(edit) {
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_edit->setParent(m_grid->viewport());
    m_edit->hide();
    m_grid->installEventFilter(this);
    m_edit->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { MSHFlexGridEdit(32); });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this] { commit(); });
}

bool GridCellEditor::isEditing() const { return m_edit->isVisible(); }

void GridCellEditor::MSHFlexGridEdit(int keyAscii) {
    const int row = m_grid->currentRow();
    const int column = m_grid->currentColumn();
    if (row < 0 || column < 0) return;
    commit();
    m_row = row;
    m_column = column;
    const QTableWidgetItem* item = m_grid->item(row, column);
    if (keyAscii >= 0 && keyAscii <= 32) {
        m_edit->setText(item ? item->text() : QString());
    } else {
        m_edit->setText(QString(QChar(keyAscii)));
    }
    if (m_selectKeptText && keyAscii >= 0 && keyAscii <= 32) {
        m_edit->selectAll();
    } else {
        m_edit->setCursorPosition(m_edit->text().size());
    }
    const QRect cell = m_grid->visualRect(m_grid->model()->index(row, column));
    m_edit->setGeometry(cell.x(), cell.y(), std::max(cell.width() - 1, 8),
                        std::max(cell.height() - 1, 8));
    m_edit->show();
    m_edit->setFocus();
}

void GridCellEditor::commit() {
    if (!m_edit->isVisible()) return;
    m_edit->hide();
    if (m_row < 0 || m_row >= m_grid->rowCount() || m_column < 0 ||
        m_column >= m_grid->columnCount())
        return;
    const QTableWidgetItem* shown = m_grid->item(m_row, m_column);
    if (m_edit->text() == (shown ? shown->text() : QString())) return;
    QTableWidgetItem* item = ensureItem(m_grid, m_row, m_column);
    item->setText(m_edit->text());
    GridColours::setColour(item, GridColours::edited());
    emit cellEdited(m_row, m_column);
}

void GridCellEditor::moveRow(int step) {
    m_grid->setFocus();
    commit();
    QApplication::processEvents();
    const int row = m_grid->currentRow() + step;
    if (row >= 0 && row < m_grid->rowCount()) m_grid->setCurrentCell(row, m_grid->currentColumn());
}

bool GridCellEditor::EditKeyCode(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_grid->setFocus();
        commit();
        return true;
    case Qt::Key_Escape:
        m_edit->hide();
        m_grid->setFocus();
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
