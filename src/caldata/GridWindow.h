#pragma once

#include "CellTable.h"
#include "windows/InstrumentWindow.h"

#include <QCoro/QCoroTask>

class CellColours;
class Dialogs;
class GridCellEditor;
class QTableView;

// A calibration data window around one grid: the cells (CellTable), their colours, the view
// and the editor laid over it. The factor, accuracy-table and uncertainty windows are these.
//
// Edits not yet written are never lost by a click: Ctrl+Z takes the last one back, Ctrl+Y (or
// Ctrl+Shift+Z) does it again, and closing the window while a cell is edited and not written
// asks first. A legend of the colours the grid uses sits under it.
class GridWindow : public InstrumentWindow {
    Q_OBJECT
public:
    // What a colour or mark of the grid means, as the legend shows it.
    enum class Legend { Edited, Writing, Refused, Failed, Invalid, Unread, Differs };

    QTableView* grid() const { return m_grid; }
    CellTable* model() const { return m_model; }
    CellColours* colours() const { return m_colours; }
    GridCellEditor* editor() const { return m_editor; }
    // The grid with its legend under it: what the window lays out.
    QWidget* gridArea() const { return m_gridArea; }
    QWidget* legend() const { return m_legend; }

    // Take back the last edit not yet written, or do it again; the current cell moves to it.
    void undoEdit();
    void redoEdit();
    // The current cell, marked as differing from the instrument, keeps the instrument's value.
    void leaveOutCurrent();
    // A cell edited here or from a file that has not been written.
    bool hasUnwrittenEdits() const;

protected:
    // The cells take what `rules` allow; the view shows them in their colours. The window makes
    // the editor, whose edit box it places itself.
    GridWindow(InstrumentSession& session, Dialogs& dialogs, CellRules rules, QWidget* parent);

    // The entries of the legend, in order: only what this grid can show.
    void setLegend(const QList<Legend>& entries);

    void closeEvent(QCloseEvent* event) override;

    CellTable* m_model;
    CellColours* m_colours;
    QTableView* m_grid;
    GridCellEditor* m_editor = nullptr;

private:
    QCoro::Task<> askBeforeClosing();
    void showGridMenu(const QPoint& at);

    Dialogs& m_dialogs;
    QWidget* m_gridArea;
    QWidget* m_legend;
    bool m_closeAgreed = false;
    bool m_askingToClose = false;
};
