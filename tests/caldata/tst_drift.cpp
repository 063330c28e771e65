/*
 * Tests the drift window and DriftData. It covers how a backup's time is found (from a snapshot's
 * name, from a change log beside the file, or from the file's own time), which factors the chart
 * draws, where it marks each factor's largest step between backups, and the CSV and image exports.
 * Each test gets a fresh SerialBench whose snapshot folder is the one DriftBackups fills, and a
 * shown DriftWindow built on the bench context. addAllBackups brings in all three backups through
 * the window's buttons, with the bench's dialogs answering the file choice; several tests start
 * from it.
 */
#include "DriftBackups.h"
#include "caldata/DriftData.h"
#include "caldata/CalFactorsWindow.h"
#include "caldata/DriftWindow.h"
#include "common/SerialBench.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QtTest>

namespace {

// Chart x values are milliseconds since the epoch, so expected points are built the same way.
double at(const QDateTime& time) { return double(time.toMSecsSinceEpoch()); }

// A series' name as the chart and the factor list show it: the range label, then the column name.
QString caption(int range, int column) {
    return rangeLabel(range) + QStringLiteral(", ") + CalFactors::columnName(column);
}

}  // namespace

// The drift of factors across backups: their times, the series and steps the plot shows, and
// the exports.
class TestDrift : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backupTimes_data();
    void backupTimes();
    void plotShowsEachFactorInTimeOrderWithItsLargestStep_data();
    void plotShowsEachFactorInTimeOrderWithItsLargestStep();
    void anEditedTimeReordersTheBackups();
    void aFileThatIsNoBackupIsRefused();
    void csvExportIsTheToolsOutput();
    void plotExport_data();
    void plotExport();
    void everyControlIsReadOutByItsCaption();
    void theFactorWindowOpensItOnce();

private:
    // Looks a button up by its object name; the result is null if the window has none by that
    // name.
    QPushButton* button(const char* name) const {
        return m_form->findChild<QPushButton*>(QLatin1String(name));
    }
    // The three backups in the window: the snapshots by instrument, the copy by its dialog.
    void addAllBackups();
    void tickAllFactors();
    template <typename Series>
    Series* seriesNamed(const QString& name) const;

    std::unique_ptr<SerialBench> m_bench;
    std::unique_ptr<DriftBackups> m_backups;
    // A QPointer turns null if the window is deleted elsewhere, and deleting null does nothing in
    // cleanup.
    QPointer<DriftWindow> m_form;
};

// The snapshot folder is set in the context before the window is built from it.
void TestDrift::init() {
    m_bench = std::make_unique<SerialBench>();
    m_backups = std::make_unique<DriftBackups>();
    m_bench->ctx.snapshotFolder = m_backups->snapshotRoot();
    m_form = new DriftWindow(m_bench->ctx);
    m_form->show();
}

// The window goes before the backups and the bench it was built on.
void TestDrift::cleanup() {
    delete m_form;
    m_backups.reset();
    m_bench.reset();
}

void TestDrift::addAllBackups() {
    auto* instrument = m_form->findChild<QComboBox*>(QStringLiteral("ComboInstrument"));
    // Snapshots are found by instrument, so exactly one instrument, the DriftBackups serial, must
    // be offered.
    QCOMPARE(instrument->count(), 1);
    QCOMPARE(instrument->currentText(), QString::fromLatin1(DriftBackups::Serial));
    button("Command_AddSnapshots")->click();
    // The bench dialog is told which file to choose before the click that asks for one.
    m_bench->dialogs.chooseNextFile(m_backups->paths.at(2));
    button("Command_AddFiles")->click();
    // Waits, with the event loop running, until the window holds all three backups.
    QTRY_COMPARE(m_form->model().backups().size(), 3);
}

// Ticks every factor the list offers, so that each ticked factor can be looked for in the chart.
void TestDrift::tickAllFactors() {
    auto* factors = m_form->findChild<QListWidget*>(QStringLiteral("ListFactors"));
    for (int row = 0; row < factors->count(); ++row)
        factors->item(row)->setCheckState(Qt::Checked);
}

// Returns the first series of the given type with that name, or null, so a test can also check
// that a series is not drawn.
template <typename Series>
Series* TestDrift::seriesNamed(const QString& name) const {
    for (QAbstractSeries* series : m_form->chart()->series()) {
        auto* typed = qobject_cast<Series*>(series);
        if (typed && series->name() == name) return typed;
    }
    return nullptr;
}

void TestDrift::backupTimes_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("changeLog");  // none: no change log beside the file
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<int>("source");

    // The modification time every test file is given; a row expects it wherever neither the name
    // nor a log gives a time.
    const QDateTime fileTime(QDate(2023, 4, 5), QTime(6, 7, 8));
    // Two log entries, each naming a snapshot by a path in another folder; only the file name is
    // matched against the backup.
    const QString log = QStringLiteral(
        "2024-03-01T10:00:00Z user tech instrument 4718 SIM00001 factors\n"
        "  range 5 Positive: \"1000\" -> \"1002\": written\n"
        "  snapshot: /somewhere/else/kept.cal\n\n"
        "2024-06-01T10:00:00Z user tech instrument 4718 SIM00001 factors\n"
        "  snapshot: /somewhere/else/later.cal\n\n");
    QTest::newRow("snapshot name")
        << "factors-20250110-090000.cal" << log
        << QDateTime(QDate(2025, 1, 10), QTime(9, 0)) << int(DriftData::TimeSource::SnapshotName);
    // A numbered second snapshot of the same second still takes its time from the name.
    QTest::newRow("second snapshot of the same second")
        << "factors-20250110-090000-002.cal" << QString()
        << QDateTime(QDate(2025, 1, 10), QTime(9, 0)) << int(DriftData::TimeSource::SnapshotName);
    // The digits do not form a valid date, so the name gives nothing and the file time is used.
    QTest::newRow("a name like a snapshot's with no time in it")
        << "factors-20251310-090000.cal" << QString() << fileTime
        << int(DriftData::TimeSource::FileTime);
    // The log's time is in UTC and is expected back as local time.
    QTest::newRow("the change log names it, folder aside")
        << "later.cal" << log << QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC).toLocalTime()
        << int(DriftData::TimeSource::ChangeLog);
    // A log is there, but it names other files only, so the file time is used.
    QTest::newRow("the change log names others only")
        << "copied.cal" << log << fileTime << int(DriftData::TimeSource::FileTime);
    QTest::newRow("no change log") << "kept.cal" << QString() << fileTime
                                   << int(DriftData::TimeSource::FileTime);
}

// Writes a one-line backup under the row's name in a fresh folder, sets its modification time, and
// adds changes.log beside it when the row has one. backupTime is then given the path alone.
void TestDrift::backupTimes() {
    QFETCH(QString, fileName);
    QFETCH(QString, changeLog);
    QFETCH(QDateTime, time);
    QFETCH(int, source);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QVERIFY(saveFileAtomically(path, "001: 200mv DC ,1\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8)),
                             QFileDevice::FileModificationTime));
    file.close();
    // An empty column means no log file at all, not an empty one.
    if (!changeLog.isEmpty())
        QVERIFY(saveFileAtomically(dir.filePath(QStringLiteral("changes.log")), changeLog.toUtf8()));

    const DriftData::BackupTime found = DriftData::backupTime(path);
    QCOMPARE(found.time, time);
    QCOMPARE(int(found.source), source);
}

void TestDrift::plotShowsEachFactorInTimeOrderWithItsLargestStep_data() {
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<double>>("values");  // per backup; NaN where it has none
    QTest::addColumn<int>("stepTo");            // the backup the largest step led to

    // NaN marks a backup that holds no value for the factor.
    const double none = std::nan("");
    // Steps of 2 and 148, so the larger one leads to backup 2.
    QTest::newRow("a rise, the larger step last") << 5 << 1 << QList<double>{1000, 1002, 1150} << 2;
    // 200 to 120 is a step of 80 to backup 1; the third backup has no value, so no step leads to
    // it.
    QTest::newRow("a drop, then missing") << 2 << 3 << QList<double>{200, 120, none} << 1;
    // A step of 1 down and then 2 up: the larger is the step back up, so size, not sign, decides.
    QTest::newRow("a wander, the step back larger") << 12 << 1 << QList<double>{-30, -31, -29} << 2;
    // Steps of 3 and then 2, so the first, to backup 1, is the larger.
    QTest::newRow("the larger step first") << 3 << 1 << QList<double>{7000, 7003, 7001} << 1;
}

// Each expected line point is (backup time, value) in backup order, with NaN values left out; the
// step series holds the two ends of the largest step.
void TestDrift::plotShowsEachFactorInTimeOrderWithItsLargestStep() {
    QFETCH(int, range);
    QFETCH(int, column);
    QFETCH(QList<double>, values);
    QFETCH(int, stepTo);
    addAllBackups();
    tickAllFactors();

    // The times DriftBackups gave its three backups, indexed like the values.
    const QList<QDateTime>& times = m_backups->times;
    QList<QPointF> expected;
    for (int k = 0; k < values.size(); ++k) {
        if (!std::isnan(values.at(k))) expected << QPointF(at(times.at(k)), values.at(k));
    }
    auto* line = seriesNamed<QLineSeries>(caption(range, column));
    QVERIFY(line);
    QCOMPARE(line->points(), expected);
    auto* step = seriesNamed<QScatterSeries>(QStringLiteral("largest step: ") + caption(range, column));
    QVERIFY(step);
    // For stepTo 2 the ends are backups 1 and 2, so in the rise row they are 1002 and 1150.
    const QList<QPointF> ends{QPointF(at(times.at(stepTo - 1)), values.at(stepTo - 1)),
                              QPointF(at(times.at(stepTo)), values.at(stepTo))};
    QCOMPARE(step->points(), ends);

    // A factor that never moved is neither offered nor drawn.
    QVERIFY(!seriesNamed<QLineSeries>(caption(5, 2)));
    auto* factors = m_form->findChild<QListWidget*>(QStringLiteral("ListFactors"));
    // Five factors change across the backups, so five are offered.
    QCOMPARE(factors->count(), 5);
    QCOMPARE(factors->findItems(caption(5, 2), Qt::MatchExactly).size(), 0);
}

// A time cell is edited. A text that is no time is put back and reported; a real time moves the
// backup in the table and redraws the chart.
void TestDrift::anEditedTimeReordersTheBackups() {
    addAllBackups();
    tickAllFactors();
    auto* table = m_form->findChild<QTableWidget*>(QStringLiteral("TableBackups"));
    // Row 2 is the copy added through the file dialog, with its time taken from the file.
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("copy, bench.cal"));
    QCOMPARE(table->item(2, 2)->text(), QStringLiteral("file time"));

    // Not a time: the backup keeps its own, and the window says why.
    table->item(2, 1)->setText(QStringLiteral("last spring"));
    // The cell gets back the time the backup already had.
    QTRY_COMPARE(table->item(2, 1)->text(), QStringLiteral("2026-01-12 14:30:00"));
    QVERIFY(m_form->statusLine()->text().contains(QStringLiteral("last spring")));

    // The copy was in fact taken before both snapshots.
    table->item(2, 1)->setText(QStringLiteral("2023-06-01 08:00:00"));
    // A time before both snapshots moves the copy to row 0, and its source now shows as edited.
    QTRY_COMPARE(table->item(0, 0)->text(), QStringLiteral("copy, bench.cal"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("edited"));
    const QDateTime copyTime(QDate(2023, 6, 1), QTime(8, 0));
    auto* line = seriesNamed<QLineSeries>(caption(5, 1));
    QVERIFY(line);
    // The copy's 1150 now comes first, so the largest step is the drop of 150 from it to the first
    // snapshot, not the rise of 2.
    QCOMPARE(line->points(), (QList<QPointF>{{at(copyTime), 1150},
                                             {at(m_backups->times.at(0)), 1000},
                                             {at(m_backups->times.at(1)), 1002}}));
    auto* step = seriesNamed<QScatterSeries>(QStringLiteral("largest step: ") + caption(5, 1));
    QVERIFY(step);
    QCOMPARE(step->points(),
             (QList<QPointF>{{at(copyTime), 1150}, {at(m_backups->times.at(0)), 1000}}));
}

// Two hundred lines of "row,1" are not read as a factor backup; the status line says why, and no
// backup is added.
void TestDrift::aFileThatIsNoBackupIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.cal"));
    QByteArray lines;
    for (int row = 0; row < 200; ++row) lines += "row,1\n";
    QVERIFY(saveFileAtomically(path, lines));
    m_bench->dialogs.chooseNextFile(path);
    button("Command_AddFiles")->click();
    QTRY_VERIFY(m_form->statusLine()->isVisible());
    QVERIFY(m_form->statusLine()->text().contains(QStringLiteral("not a factor backup")));
    QCOMPARE(m_form->model().backups().size(), 0);
}

// The window's CSV must match the tool's standard output byte for byte, for the same three paths.
void TestDrift::csvExportIsTheToolsOutput() {
    addAllBackups();
    QTemporaryDir out;
    const QString csvPath = out.filePath(QStringLiteral("drift.csv"));
    m_bench->dialogs.chooseNextFile(csvPath);
    button("Command_ExportCsv")->click();
    QTRY_VERIFY(QFile::exists(csvPath));
    QFile exported(csvPath);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray fromWindow = exported.readAll();

    QProcess tool;
    // CALSETUP_CLI_PATH names the command-line tool that the window's export is compared with.
    tool.start(QStringLiteral(CALSETUP_CLI_PATH),
               QStringList{QStringLiteral("factors"), QStringLiteral("drift")}
                   << m_backups->paths << QStringLiteral("--csv"));
    // Allows up to 30 s for the tool to end.
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray fromTool = tool.readAllStandardOutput();
    QCOMPARE(fromWindow, fromTool);
    // Five factors moved; the copy's name holds a comma and stays one field.
    QCOMPARE(fromWindow.count('\n'), 6);
    // The copy's path sits quoted between commas, so the comma in its name does not split the
    // field.
    QVERIFY(fromWindow.contains(",\"" + m_backups->paths.at(2).toUtf8() + "\","));
}

// Each format is recognised by its first bytes: the PNG signature or an XML declaration.
void TestDrift::plotExport_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("PNG") << "plot.png" << QByteArray("\x89PNG");
    QTest::newRow("SVG") << "plot.svg" << QByteArray("<?xml");
}

void TestDrift::plotExport() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, start);
    addAllBackups();
    QTemporaryDir out;
    const QString path = out.filePath(fileName);
    // The plot as it was drawn when asked for: the status line that reports the save takes
    // room from it afterwards.
    const QSize drawn = m_form->findChild<QChartView*>(QStringLiteral("ChartDrift"))->size();
    m_bench->dialogs.chooseNextFile(path);
    button("Command_ExportPlot")->click();
    QTRY_VERIFY(QFile::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.startsWith(start));
    if (fileName.endsWith(QStringLiteral(".png"))) {
        const QImage image = QImage::fromData(content);
        // The saved image keeps the size the chart view had before the click.
        QCOMPARE(image.size(), drawn);
    } else {
        QVERIFY(content.contains("<svg"));
        // The ticked series' names are drawn as text in the legend.
        auto* factors = m_form->findChild<QListWidget*>(QStringLiteral("ListFactors"));
        // No factor was ticked in this test, so the window has ticked the first one itself, and
        // the range 2 label is expected among the SVG's text.
        QCOMPARE(factors->item(0)->checkState(), Qt::Checked);
        QVERIFY(content.contains(rangeLabel(2).toUtf8()));
    }
}

// Each label with a buddy gives its text to the buddy as accessible name, four in all. Each
// button's accessible name is its text, and the chart view's is the chart title.
void TestDrift::everyControlIsReadOutByItsCaption() {
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Drift"));
    int labelled = 0;
    for (const QLabel* label : m_form->findChildren<QLabel*>()) {
        if (!label->buddy()) continue;
        QCOMPARE(label->buddy()->accessibleName(), label->text());
        ++labelled;
    }
    QCOMPARE(labelled, 4);
    for (const QPushButton* b : m_form->findChildren<QPushButton*>())
        QCOMPARE(b->accessibleName(), b->text());
    const auto* plot = m_form->findChild<QChartView*>(QStringLiteral("ChartDrift"));
    QCOMPARE(plot->accessibleName(), m_form->chart()->title());
    // Fits a 1366x768 screen.
    QVERIFY(m_form->width() <= 1366 && m_form->height() <= 768 - 60);
}

// Two clicks of the Drift button in the factors window leave one DriftWindow child, and it is
// shown.
void TestDrift::theFactorWindowOpensItOnce() {
    CalFactorsWindow factors(m_bench->ctx);
    factors.show();
    auto* drift = factors.findChild<QPushButton*>(QStringLiteral("Command_Drift"));
    QVERIFY(drift);
    drift->click();
    drift->click();
    const QList<DriftWindow*> opened = factors.findChildren<DriftWindow*>();
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.first()->isVisible());
}

// A full application, since the tests build widgets and a chart.
QTEST_MAIN(TestDrift)
#include "tst_drift.moc"
