/*
 * Builds and runs the drift window: a table of chosen backups, a list of factors that moved, a
 * chart of the ticked factors and the drift table, all drawn from one DriftModel. Every change to
 * the backups goes into the model first and then through refresh, which rebuilds the four views in
 * turn. The factor list must be filled before the plot, since the plot reads which items are
 * ticked. A typed backup time is parsed in the table and applied by a queued call, because the
 * model reorders its backups and the table is rebuilt. Exports await a file dialog as coroutines:
 * the plot goes out as PNG or SVG, the table as the model's CSV.
 */
#include "DriftWindow.h"

#include "RangeCatalogue.h"
#include "Snapshots.h"
#include "drivers/Context.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "windows/Controls.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// The format the Time column shows, and the first one tried when a technician types a time; an ISO
// time is accepted as well.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString PlotTitle = QStringLiteral("Factors across backups");
// Enough lines to compare; more make the plot unreadable, so only the first are ticked at first.
constexpr int FirstChosen = 3;

// Columns of the backups table; BackupColumns is their count, so it must stay last.
enum BackupColumn { BackupName, BackupTime, BackupSource, BackupColumns };

QString factorCaption(int range, int column) {
    return rangeLabel(range) + QStringLiteral(", ") + CalFactors::columnName(column);
}

// The snapshot folder from the context, or the store's default when that is empty. Filling the
// instrument list and adding snapshots both go through here, so they look in the same place.
QString snapshotRoot(const Context& ctx) {
    return ctx.snapshotFolder.isEmpty() ? SnapshotStore::defaultRoot() : ctx.snapshotFolder;
}

}  // namespace

DriftWindow::DriftWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless), m_ctx(context) {
    setObjectName(QStringLiteral("FormDrift"));
    setWindowTitle(QStringLiteral("Drift"));

    m_backups = makeControl<QTableWidget>(QStringLiteral("TableBackups"), QStringLiteral("Backups"),
                                          this);
    // Three columns; only the Time column stays editable, since fillBackups clears the edit flag
    // on the other two.
    m_backups->setColumnCount(BackupColumns);
    m_backups->setHorizontalHeaderLabels(
        {QStringLiteral("Backup"), QStringLiteral("Time"), QStringLiteral("Time from")});
    m_backups->horizontalHeader()->setSectionResizeMode(BackupName, QHeaderView::Stretch);
    m_backups->horizontalHeader()->setSectionResizeMode(BackupTime,
                                                        QHeaderView::ResizeToContents);
    m_backups->horizontalHeader()->setSectionResizeMode(BackupSource,
                                                        QHeaderView::ResizeToContents);
    m_backups->verticalHeader()->hide();
    m_backups->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPushButton* addFiles =
        makeButton(QStringLiteral("Command_AddFiles"), QStringLiteral("Add File…"), this);
    QPushButton* remove =
        makeButton(QStringLiteral("Command_Remove"), QStringLiteral("Remove"), this);

    m_instrument = makeControl<QComboBox>(QStringLiteral("ComboInstrument"),
                                          QStringLiteral("Snapshots of"), this);
    QPushButton* addSnapshots =
        makeButton(QStringLiteral("Command_AddSnapshots"), QStringLiteral("Add Snapshots"), this);

    m_factors = makeControl<QListWidget>(QStringLiteral("ListFactors"),
                                         QStringLiteral("Factors that moved"), this);

    // Read out by the plot's title.
    m_chartView = makeControl<QChartView>(QStringLiteral("ChartDrift"), PlotTitle, this);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(240);
    m_table = makeControl<QTableWidget>(QStringLiteral("TableDrift"),
                                        QStringLiteral("Drift table"), this);
    // Read-only: the drift table is rebuilt from the model on every refresh.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();

    QPushButton* exportPlot =
        makeButton(QStringLiteral("Command_ExportPlot"), QStringLiteral("Export Plot…"), this);
    QPushButton* exportCsv =
        makeButton(QStringLiteral("Command_ExportCsv"), QStringLiteral("Export CSV…"), this);
    QPushButton* exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    auto* left = new QVBoxLayout;
    left->addWidget(makeLabel(QStringLiteral("Label_Backups"), QStringLiteral("Backups"), this,
                              m_backups));
    left->addWidget(m_backups, 3);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(addFiles);
    fileButtons->addWidget(remove);
    left->addLayout(fileButtons);
    auto* snapshots = new QHBoxLayout;
    snapshots->addWidget(makeLabel(QStringLiteral("Label_Instrument"),
                                   QStringLiteral("Snapshots of"), this, m_instrument));
    snapshots->addWidget(m_instrument, 1);
    snapshots->addWidget(addSnapshots);
    left->addLayout(snapshots);
    left->addWidget(makeLabel(QStringLiteral("Label_Factors"), QStringLiteral("Factors that moved"),
                              this, m_factors));
    left->addWidget(m_factors, 2);

    auto* right = new QVBoxLayout;
    right->addWidget(m_chartView, 3);
    right->addWidget(makeLabel(QStringLiteral("Label_Table"), QStringLiteral("Drift table"), this,
                               m_table));
    right->addWidget(m_table, 2);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 2);
    columns->addLayout(right, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportPlot);
    buttons->addWidget(exportCsv);
    buttons->addStretch(1);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);

    connect(addFiles, &QPushButton::clicked, this, &DriftWindow::onAddFilesClicked);
    connect(remove, &QPushButton::clicked, this, &DriftWindow::onRemoveClicked);
    connect(addSnapshots, &QPushButton::clicked, this, &DriftWindow::onAddSnapshotsClicked);
    connect(exportPlot, &QPushButton::clicked, this, &DriftWindow::onExportPlotClicked);
    connect(exportCsv, &QPushButton::clicked, this, &DriftWindow::onExportCsvClicked);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    // cellChanged fires on every setItem as well as on an edit, which is why fillBackups blocks
    // this table's signals while it fills it.
    connect(m_backups, &QTableWidget::cellChanged, this, &DriftWindow::onBackupEdited);
    // itemChanged also fires when fillFactors sets check states; m_filling keeps those from
    // reaching m_chosen.
    connect(m_factors, &QListWidget::itemChanged, this, &DriftWindow::onFactorChanged);

    // The instrument list is filled once here; refresh then draws the empty model so every view is
    // set up before the first backup arrives.
    fillInstruments();
    refresh();
    // Fits a 1366x768 screen with the task bar and the title bar.
    resize(1200, 680);
}

QChart* DriftWindow::chart() const { return m_chartView->chart(); }

void DriftWindow::fillInstruments() {
    m_instrument->clear();
    const QDir root(snapshotRoot(m_ctx));
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!QDir(root.filePath(folder)).entryList({QStringLiteral("factors-*.cal")}, QDir::Files)
                 .isEmpty())
            m_instrument->addItem(folder);
    }
}

// A path already in the model counts as added and returns "", so adding it twice is silent;
// refresh runs only when the model took the file.
QString DriftWindow::addFile(const QString& path) {
    if (m_model.contains(path)) return QString();
    const QString error = m_model.addFile(path);
    if (error.isEmpty()) refresh();
    return error;
}

void DriftWindow::onAddFilesClicked() { addFileFromDialog(); }

// The coroutine resumes when the dialog returns; an empty path means it was cancelled and nothing
// changes. A successful add clears the status line.
QCoro::Task<> DriftWindow::addFileFromDialog() {
    FileDialogRequest request{QStringLiteral("Add Backup"),
                              QStringLiteral("Cal Files (*.cal)|*.cal|"), QStringLiteral("cal"),
                              QString(), true};
    const QString path = co_await m_ctx.dialogs.chooseFileToOpen(request);
    if (path.isEmpty()) co_return;
    const QString error = addFile(path);
    showStatus(error.isEmpty() ? QString()
                               : QStringLiteral("Cannot add %1: %2").arg(path, error));
}

// Adds every factors-*.cal of the chosen instrument's folder, in name order, skipping files
// already present. Files the model refuses are named in the status line rather than stopping the
// rest. With no instrument listed, currentIndex is -1 and nothing happens. One refresh follows all
// the adds.
void DriftWindow::onAddSnapshotsClicked() {
    if (m_instrument->currentIndex() < 0) return;
    const QDir folder(QDir(snapshotRoot(m_ctx)).filePath(m_instrument->currentText()));
    QStringList refused;
    for (const QString& name :
         folder.entryList({QStringLiteral("factors-*.cal")}, QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(name);
        if (m_model.contains(path)) continue;
        if (!m_model.addFile(path).isEmpty()) refused << name;
    }
    refresh();
    showStatus(refused.isEmpty() ? QString()
                                 : QStringLiteral("Not a factor backup: ") +
                                       refused.join(QStringLiteral(", ")));
}

// Rows of the backups table are model indices, since fillBackups lays them out in model order.
// Removing from the highest down keeps the indices still waiting valid: with rows 1 and 3
// selected, removing 1 first would turn old row 3 into row 2.
void DriftWindow::onRemoveClicked() {
    QList<int> rows;
    for (const QModelIndex& index : m_backups->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows) m_model.remove(row);
    refresh();
}

// fillPlot reads the check states that fillFactors has just set, so fillFactors must come first.
void DriftWindow::refresh() {
    fillBackups();
    fillFactors();
    fillPlot();
    fillTable();
}

// Each row is a backup in model order: the file name with the full path as its tooltip, the time
// in TimeFormat, and where that time came from.
void DriftWindow::fillBackups() {
    const QSignalBlocker quiet(m_backups);
    const auto& backups = m_model.backups();
    m_backups->setRowCount(static_cast<int>(backups.size()));
    for (int row = 0; row < backups.size(); ++row) {
        const DriftData::Backup& b = backups.at(row);
        auto* name = new QTableWidgetItem(QFileInfo(b.path).fileName());
        name->setToolTip(b.path);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_backups->setItem(row, BackupName, name);
        m_backups->setItem(row, BackupTime, new QTableWidgetItem(b.time.toString(TimeFormat)));
        auto* source = new QTableWidgetItem(DriftData::sourceText(b.source));
        source->setFlags(source->flags() & ~Qt::ItemIsEditable);
        m_backups->setItem(row, BackupSource, source);
    }
}

// Handles a typed time, trying TimeFormat and then an ISO time. The table and the model are
// rebuilt by a queued call, so the rebuild happens after Qt has finished with the item being
// edited, not inside its cellChanged.
void DriftWindow::onBackupEdited(int row, int column) {
    // Only the Time column is editable, and the row check guards against a signal for a row the
    // model no longer holds.
    if (column != BackupTime || row < 0 || row >= m_model.backups().size()) return;
    const QString text = m_backups->item(row, column)->text().trimmed();
    QDateTime time = QDateTime::fromString(text, TimeFormat);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        showStatus(QStringLiteral("Not a time: %1 (write it as 2026-12-13 14:30:00)").arg(text));
        // Put back the time the backup keeps, after this edit has finished.
        QMetaObject::invokeMethod(this, [this] { fillBackups(); }, Qt::QueuedConnection);
        return;
    }
    showStatus(QString());
    // setTime re-sorts the backups, so after this line row may no longer name the same backup.
    m_model.setTime(row, time);
    // The order may change under the item being edited: rebuild once the edit is over.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Lists each factor that moved with a check box, carrying range and column in two data roles. When
// nothing is chosen, the first FirstChosen moved factors are ticked; this also happens again after
// a technician unticks every factor. Chosen factors that no longer moved stay in m_chosen and are
// ticked again if they come back.
void DriftWindow::fillFactors() {
    const QList<CalFactors::Drift> moved = m_model.moved();
    if (m_chosen.isEmpty()) {
        for (int at = 0; at < std::min<qsizetype>(moved.size(), FirstChosen); ++at)
            m_chosen.insert({moved.at(at).range, moved.at(at).column});
    }
    // setCheckState below emits itemChanged; the flag makes onFactorChanged ignore it.
    m_filling = true;
    m_factors->clear();
    for (const CalFactors::Drift& d : moved) {
        auto* item = new QListWidgetItem(factorCaption(d.range, d.column), m_factors);
        item->setData(Qt::UserRole, d.range);
        item->setData(Qt::UserRole + 1, d.column);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_chosen.contains({d.range, d.column}) ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

// Records the tick in m_chosen by range and column and redraws only the plot; the list and the
// table stay as they are.
void DriftWindow::onFactorChanged(QListWidgetItem* item) {
    if (m_filling) return;
    const QPair<int, int> factor{item->data(Qt::UserRole).toInt(),
                                 item->data(Qt::UserRole + 1).toInt()};
    if (item->checkState() == Qt::Checked)
        m_chosen.insert(factor);
    else
        m_chosen.remove(factor);
    fillPlot();
}

// Builds a new chart each time instead of changing the one shown: one line per ticked factor over
// the backups that have a number for it, plus the two ends of its largest step as larger dots.
void DriftWindow::fillPlot() {
    auto* chart = new QChart;
    chart->setTitle(PlotTitle);
    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("yyyy-MM-dd"));
    timeAxis->setTitleText(QStringLiteral("Backup time"));
    auto* valueAxis = new QValueAxis;
    valueAxis->setTitleText(QStringLiteral("Factor"));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);

    // Start inverted so the first plotted value sets both; if no point is plotted, low stays above
    // high and the value axis is left alone.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int row = 0; row < m_factors->count(); ++row) {
        const QListWidgetItem* item = m_factors->item(row);
        if (item->checkState() != Qt::Checked) continue;
        const DriftData::Series s = m_model.series(item->data(Qt::UserRole).toInt(),
                                                   item->data(Qt::UserRole + 1).toInt());
        auto* line = new QLineSeries;
        line->setName(item->text());
        for (const auto& p : s.points) {
            line->append(double(p.time.toMSecsSinceEpoch()), p.value);
            low = std::min(low, p.value);
            high = std::max(high, p.value);
        }
        chart->addSeries(line);
        line->attachAxis(timeAxis);
        line->attachAxis(valueAxis);
        if (!s.stepTo) continue;
        // Both ends of the largest step, in the line's colour, so each step is told apart.
        auto* step = new QScatterSeries;
        step->setName(QStringLiteral("largest step: ") + item->text());
        step->setMarkerSize(11);
        step->setColor(line->color());
        // stepTo indexes the series' points, so the step runs from point stepTo - 1 to point
        // stepTo.
        for (int at : {*s.stepTo - 1, *s.stepTo})
            step->append(double(s.points.at(at).time.toMSecsSinceEpoch()), s.points.at(at).value);
        chart->addSeries(step);
        step->attachAxis(timeAxis);
        step->attachAxis(valueAxis);
        // The marker series stays out of the legend, leaving one entry per factor.
        for (QLegendMarker* marker : chart->legend()->markers(step)) marker->setVisible(false);
    }
    const auto& backups = m_model.backups();
    // The backups are in time order, so the first and last bound the axis. The margin is a
    // twentieth of the span, at least an hour: backups 20 days apart (1,728,000 s) get 86,400 s on
    // each side, and a single backup gets 3,600 s.
    if (!backups.isEmpty()) {
        QDateTime first = backups.first().time;
        QDateTime last = backups.last().time;
        // A margin so the first and last points do not sit on the frame.
        const qint64 margin = std::max<qint64>(first.secsTo(last) / 20, 3600);
        timeAxis->setRange(first.addSecs(-margin), last.addSecs(margin));
    }
    // The margin is a tenth of the spread but at least 1.0: values from 0.98 to 1.02 give an axis
    // from -0.02 to 2.02.
    if (low <= high) {
        const double margin = std::max((high - low) / 10, 1.0);
        valueAxis->setRange(low - margin, high + margin);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    // setChart releases the old chart without deleting it, so it is deleted here, after the view
    // has moved to the new one.
    QChart* old = m_chartView->chart();
    m_chartView->setChart(chart);
    delete old;
}

// Shows the model's drift table with backup paths shortened to file names. This applies to the
// per-backup header columns, which start at index 3 after range, label and factor, and to each
// row's last field, the largest step to.
void DriftWindow::fillTable() {
    const CalFactors::DriftTable table = m_model.table();
    QStringList header = table.header;
    // The table shows file names; the CSV keeps the paths the tool would print.
    for (int at = 0; at < m_model.backups().size(); ++at)
        header[3 + at] = QFileInfo(m_model.backups().at(at).path).fileName();
    m_table->clear();
    m_table->setColumnCount(static_cast<int>(header.size()));
    m_table->setHorizontalHeaderLabels(header);
    m_table->setRowCount(static_cast<int>(table.rows.size()));
    for (int row = 0; row < table.rows.size(); ++row) {
        const QStringList& fields = table.rows.at(row);
        for (int column = 0; column < fields.size(); ++column) {
            QString text = fields.at(column);
            // The last field names the backup at the end of the largest step; an empty field stays
            // empty.
            if (column == fields.size() - 1) text = QFileInfo(text).fileName();
            m_table->setItem(row, column, new QTableWidgetItem(text));
        }
    }
    m_table->resizeColumnsToContents();
}

void DriftWindow::onExportPlotClicked() { exportPlot(); }

QCoro::Task<> DriftWindow::exportPlot() {
    FileDialogRequest request{QStringLiteral("Export Plot"),
                              QStringLiteral("PNG Images (*.png)|*.png|SVG Images (*.svg)|*.svg|"),
                              QStringLiteral("png"), QString(), false};
    const QString path = co_await m_ctx.dialogs.chooseFileToSave(request);
    if (path.isEmpty()) co_return;
    QString error;
    const bool saved = savePlot(path, &error);
    showStatus(saved ? QStringLiteral("Plot saved to %1").arg(path)
                     : QStringLiteral("Cannot save %1: %2").arg(path, error));
}

// Writes through QSaveFile, so the target is replaced only when commit succeeds; a failed open,
// image write or commit leaves it untouched and sets *error. An .svg ending, in any case, gives
// SVG; anything else is written as PNG.
bool DriftWindow::savePlot(const QString& path, QString* error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(m_chartView->size());
        svg.setViewBox(m_chartView->rect());
        svg.setTitle(windowTitle());
        // The painter finishes the SVG when it goes out of scope at the end of this block, before
        // commit.
        QPainter painter(&svg);
        m_chartView->render(&painter);
    } else if (!m_chartView->grab().save(&file, "PNG")) {
        *error = QStringLiteral("the image could not be written");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void DriftWindow::onExportCsvClicked() { exportCsv(); }

// Writes exactly what csv() returns, full paths included, as UTF-8; the shortened names shown in
// the table are not used.
QCoro::Task<> DriftWindow::exportCsv() {
    FileDialogRequest request{QStringLiteral("Export CSV"), QStringLiteral("CSV Files (*.csv)|*.csv|"),
                              QStringLiteral("csv"), QString(), false};
    const QString path = co_await m_ctx.dialogs.chooseFileToSave(request);
    if (path.isEmpty()) co_return;
    QString error;
    const bool saved = saveFileAtomically(path, m_model.csv().toUtf8(), &error);
    showStatus(saved ? QStringLiteral("Drift table saved to %1").arg(path)
                     : QStringLiteral("Cannot save %1: %2").arg(path, error));
}
