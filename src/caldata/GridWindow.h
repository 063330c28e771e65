#pragma once

#include "CellTable.h"
#include "windows/InstrumentWindow.h"

class CellColours;
class GridCellEditor;
class QTableView;

// A calibration data window around one grid: the cells (CellTable), their colours, the view
// and the editor laid over it. The factor, accuracy-table and uncertainty windows are these.
class GridWindow : public InstrumentWindow {
    Q_OBJECT
public:
    QTableView* grid() const { return m_grid; }
    CellTable* model() const { return m_model; }
    CellColours* colours() const { return m_colours; }
    GridCellEditor* editor() const { return m_editor; }

protected:
    // The cells take what `rules` allow; the view shows them in their colours. The window makes
    // the editor, whose edit box it places itself.
    GridWindow(InstrumentSession& session, CellRules rules, QWidget* parent);

    CellTable* m_model;
    CellColours* m_colours;
    QTableView* m_grid;
    GridCellEditor* m_editor = nullptr;
};
