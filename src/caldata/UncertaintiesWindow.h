#pragma once

#include "GridWindow.h"
#include "WindowControls.h"
#include "drivers/InstrumentSession.h"

class CellColours;
class CellTable;
class GridCellEditor;
class QTableView;
struct Context;

// The imported uncertainties: for each range of the accuracy table, the uncertainty of the
// standard it was calibrated against, per frequency band. Loaded from and saved to ".uncert"
// files, edited in place, and written to the instrument figure by figure; each written cell
// shows the instrument's answer in its colour. Grid row r is range r (the model's row r - 1).
class UncertaintiesWindow : public GridWindow {
    Q_OBJECT
public:
    explicit UncertaintiesWindow(Context& context, QWidget* parent = nullptr);

    // Fill the grid from a file, marking every figure, and write the marked figures.
    void FileLoad(const QString& filename);
    void onSaveAllClicked();
    // An empty grid of the instrument's ranges under the band headers.
    void InitCalGrid();

    void onFileLoadClicked();
    void onFileSaveClicked();
    void onExitClicked();


private:
    void loadFile(const QString& filename);
    // Each button's operation; the click starts it and returns at its first wait.
    QCoro::Task<> saveAll();
    QCoro::Task<> chooseAndLoadFile();
    QCoro::Task<> saveToFile();

    Context& m_ctx;
};
