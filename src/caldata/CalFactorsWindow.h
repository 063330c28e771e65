#pragma once

#include "GridWindow.h"
#include "WindowControls.h"
#include "TableWriter.h"
#include "drivers/InstrumentSession.h"
#include "platform/Dialogs.h"

class CellColours;
class CellTable;
class GridCellEditor;
class QLineEdit;
class QProgressBar;
class QTableView;
struct Context;

// Every calibration factor of the calibrator in one grid, one row per range: read from the
// instrument, edited in place, written back cell by cell, copied to and from the instrument's
// backup store, and kept in ".cal" files. Row r of the grid is range r (the model's row r - 1);
// column c is factor index c - 1 (the model's column c - 1); the row labels are the row headers.
class CalFactorsWindow : public GridWindow {
    Q_OBJECT
public:
    explicit CalFactorsWindow(Context& context, QWidget* parent = nullptr);

    void onLoadAllCalFactorsClicked();
    void onSaveAllClicked();
    void onBackupClicked();
    void onRestoreClicked();
    void onFileSaveClicked();
    void onFileLoadClicked();
    void onRestoreSnapshotClicked();
    void onExitClicked();


protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void resetGrid();
    // Each button's operation; the click starts it and returns at its first wait.
    QCoro::Task<> loadAll();
    QCoro::Task<> loadAllCalFactors(Operation& op);
    QCoro::Task<> saveAll();
    QCoro::Task<> copyToBackupStore(bool restore);
    QCoro::Task<> saveToFile();
    QCoro::Task<> restoreSnapshot();
    QCoro::Task<> loadFromFile(FileDialogRequest request);

    Context& m_ctx;
    QLineEdit* m_edit;
    QProgressBar* m_progress;
    QWidget* m_buttonStrip;
    TableWriter m_writer;
};
