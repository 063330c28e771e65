#pragma once

#include <QObject>

class CellTable;
class QLineEdit;
class QTableView;

// In-place editing of a grid through an edit box laid over the current cell: a key typed on the
// grid replaces the text, a double-click or a control key keeps it; Enter commits, Escape drops,
// Up and Down commit and move. A changed text marks the cell edited; an unchanged one leaves its
// state alone, so a refused cell is marked again only when its text changes. The model's cell
// rules judge each entry: a cell that takes no value does not open, and a text it cannot hold is
// not taken (Enter keeps the box open to mend it; leaving the cell drops it), with the reason
// shown beside the cell and signalled. The grid shows the table through its colours
// (CellColours): the table takes the edits, the grid's own model gives the cells it draws.
class GridCellEditor : public QObject {
    Q_OBJECT
public:
    GridCellEditor(QTableView* grid, CellTable* model, QLineEdit* edit,
                   QObject* parent = nullptr);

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
    void editRefused(int row, int column, const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveRow(int step);
    // The reason the box's text cannot go into its cell, or empty when it can.
    QString refusalOfText() const;
    void refuse(int row, int column, const QString& reason);

    QTableView* m_grid;
    CellTable* m_model;
    QLineEdit* m_edit;
    int m_row = -1;
    int m_column = -1;
    bool m_selectKeptText = false;
};
