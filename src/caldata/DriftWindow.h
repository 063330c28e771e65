#pragma once

#include "DriftData.h"
#include "windows/InstrumentWindow.h"

#include <QCoro/QCoroTask>
#include <QPair>
#include <QSet>

class QChart;
class QChartView;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QTableWidget;
struct Context;

// How factors moved across backups: the chosen backups in time order (each time editable, since
// a copied file loses its own), the chosen factors plotted across them with the largest step
// marked, and the drift table the tool prints. Reads files only; it never asks the instrument.
class DriftWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit DriftWindow(Context& context, QWidget* parent = nullptr);

    DriftData::DriftModel& model() { return m_model; }
    // Shows what the model holds now: after backups were added, removed or retimed.
    void refresh();
    // Adds a ".cal" file; "" when added, else why not.
    QString addFile(const QString& path);

    void onAddFilesClicked();
    void onAddSnapshotsClicked();
    void onRemoveClicked();
    void onExportPlotClicked();
    void onExportCsvClicked();

    QChart* chart() const;

private:
    QCoro::Task<> addFileFromDialog();
    QCoro::Task<> exportPlot();
    QCoro::Task<> exportCsv();
    void fillInstruments();
    void fillBackups();
    void fillFactors();
    void fillPlot();
    void fillTable();
    void onBackupEdited(int row, int column);
    void onFactorChanged(QListWidgetItem* item);
    bool savePlot(const QString& path, QString* error) const;

    Context& m_ctx;
    DriftData::DriftModel m_model;
    QTableWidget* m_backups;
    QComboBox* m_instrument;
    QListWidget* m_factors;
    QChartView* m_chartView;
    QTableWidget* m_table;
    // The factors ticked, by range and column: kept while backups come and go.
    QSet<QPair<int, int>> m_chosen;
    bool m_filling = false;
};
