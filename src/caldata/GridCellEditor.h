#pragma once

#include <QColor>
#include <QObject>

class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

// Cell background colours that carry the edit state of a factor or specification cell.
namespace GridColours {
QColor edited();   // changed here or loaded from a file, not yet written: RGB (200, 230, 250)
QColor refused();  // the instrument refused the value: RGB (255, 0, 0)
QColor writing();  // being written, waiting for the instrument's answer: RGB (0, 255, 0)
QColor failed();   // the instrument answered neither done nor refused: RGB (0, 0, 255)
bool isEdited(const QTableWidgetItem* item);
void setColour(QTableWidgetItem* item, const QColor& colour);
// Back to the grid's own background.
void clearColour(QTableWidgetItem* item);
}  // namespace GridColours

// The item of a cell, made when the cell has none yet.
QTableWidgetItem* ensureItem(QTableWidget* grid, int row, int column);

// In-place editing of a grid through an edit box laid over the current cell: a key typed on the
// grid replaces the text, a double-click or a control key keeps it; Enter commits, Escape drops,
// Up and Down commit and move. A changed text turns the cell to the edited colour; an unchanged
// one leaves its colour alone, so a refused cell is marked again only when its text changes.
class GridCellEditor : public QObject {
    Q_OBJECT
public:
    GridCellEditor(QTableWidget* grid, QLineEdit* edit, QObject* parent = nullptr);

    // Opens the box on the current cell; keyAscii 0..32 keeps the text, others replace it.
    void MSHFlexGridEdit(int keyAscii);
    // A kept text opens wholly selected, so that typing replaces it; otherwise the caret sits
    // at its end.
    void setSelectKeptText(bool select) { m_selectKeptText = select; }
    // Handles a key pressed in the box; true when it was taken.
    bool EditKeyCode(int key);
    // Puts the box's text into the cell it was opened on, when changed, and hides the box.
    void commit();
    bool isEditing() const;

signals:
    void cellEdited(int row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveRow(int step);

    QTableWidget* m_grid;
    QLineEdit* m_edit;
    int m_row = -1;
    int m_column = -1;
    bool m_selectKeptText = false;
};
