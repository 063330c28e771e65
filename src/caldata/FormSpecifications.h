#pragma once

#include "WindowControls.h"

class GridCellEditor;
class QLineEdit;
class QPushButton;
class QTableWidget;
struct Context;

// The instrument's accuracy specification table: for every range a figure in ppm of reading
// and one in ppm of range for each of seven frequency bands. Read from the instrument when the
// window opens, edited in place, written back figure by figure, cleared, and kept in ".spec"
// files. Grid row r is the r-th range the instrument listed (the table row r - 1), its label the
// row header; column c is figure index c - 1 (the table column c - 1).
class FormSpecifications : public CalDataWindow {
    Q_OBJECT
public:
    explicit FormSpecifications(Context& context, QWidget* parent = nullptr);


    // Used by the setup tasks as well: fill the grid from a file, marking every figure, and
    // write the marked figures to the instrument.
    void FileLoad(const QString& filename);
    void Command_SaveAll_Click();
    // An empty grid of one row under the band headers.
    void InitCalGrid();

    void Command_LoadAllCalFactors_Click();
    void Command_ClearAll_Click();
    void Command_FileLoad_Click();
    void Command_FileSave_Click();
    void Command_Exit_Click();

    QTableWidget* grid() const { return m_grid; }
    GridCellEditor* editor() const { return m_editor; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class LoadState { NotShown, Pending, Done };

    void Form_Load();
    // The read that opening the window starts, run now if it has not run yet: the setup tasks
    // show the window and go straight on to FileLoad and Command_SaveAll_Click.
    void runPendingLoad();
    void ensureRows(int rows);
    void setLabel(int tableRow, const QString& label);
    QList<QStringList> gridRows() const;

    Context& m_ctx;
    QTableWidget* m_grid;
    QLineEdit* m_version;
    GridCellEditor* m_editor;
    QWidget* m_controls;
    LoadState m_loadState = LoadState::NotShown;
};
