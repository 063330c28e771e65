#pragma once

#include "GridWindow.h"
#include "WindowControls.h"
#include "TableWriter.h"
#include "drivers/InstrumentSession.h"

class CellColours;
class CellTable;
class GridCellEditor;
class QLineEdit;
class QPushButton;
class QTableView;
struct Context;

// The instrument's accuracy table: for every range a figure in ppm of reading
// and one in ppm of range for each of seven frequency bands. Read from the instrument when the
// window opens, edited in place, written back figure by figure, cleared, and kept in ".spec"
// files. Grid row r is the r-th range the instrument listed (the model's row r - 1), its label
// the row header; column c is figure index c - 1 (the model's column c - 1).
class SpecificationsWindow : public GridWindow {
    Q_OBJECT
public:
    explicit SpecificationsWindow(Context& context, QWidget* parent = nullptr);

    // Used by the setup tasks as well: fill the grid from a file, marking every figure, and
    // write the marked figures to the instrument.
    void FileLoad(const QString& filename);
    void onSaveAllClicked();
    // An empty grid of one row under the band headers.
    void InitCalGrid();

    void onLoadAllCalFactorsClicked();
    void onClearAllClicked();
    void onFileLoadClicked();
    void onFileSaveClicked();
    void onRestoreSnapshotClicked();
    void onExitClicked();


protected:
    void firstShown() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class LoadState { NotShown, Pending, Done };

    // The read that opening the window starts. Run as its own operation once the window is on
    // screen, and later when another window's operation holds the instrument then.
    void startPendingLoad();
    QCoro::Task<> pendingLoad();
    // The same read run now inside an operation, if it has not run yet: a file loaded or a
    // save asked for before it ran comes after it.
    QCoro::Task<> runPendingLoad(Operation& op);
    QCoro::Task<> loadTable(Operation& op);
    QCoro::Task<> loadFile(Operation& op, QString filename);
    // Each button's operation; the click starts it and returns at its first wait.
    QCoro::Task<> loadAll();
    QCoro::Task<> saveAll();
    QCoro::Task<> clearAll();
    QCoro::Task<> fileLoad(QString filename);
    QCoro::Task<> chooseAndLoadFile();
    QCoro::Task<> saveToFile();
    QCoro::Task<> restoreSnapshot();

    Context& m_ctx;
    QLineEdit* m_version;
    QWidget* m_controls;
    QWidget* m_footer;
    LoadState m_loadState = LoadState::NotShown;
    TableWriter m_writer;
};
