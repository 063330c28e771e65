/*
 * Drives the specifications window against a simulated calibrator on a serial bench with a virtual
 * clock, and checks the commands on the wire, the grid's texts and colours, the message boxes and
 * the progress calls. Before each test, init builds a fresh bench, routes the status line and the
 * progress window into the fixture, and opens the window, whose opening read of the table with
 * "ps" has finished before the test body starts. The helpers in the anonymous namespace read grid
 * cells by 1-based row and column and build .spec file contents. The fixture helpers select and
 * type into cells, write files into a temporary folder and check the buttons. A click returns at
 * its operation's first wait, so each action is followed by finish() before its effects are
 * checked.
 */
#include "app/MainWindow.h"
#include "app/ProgressDialog.h"
#include "drivers/StartUp.h"
#include "caldata/CellColours.h"
#include "caldata/CellTable.h"
#include "caldata/SpecificationsWindow.h"
#include "caldata/CalHistoryWindow.h"
#include "caldata/GridCellEditor.h"
#include "caldata/Snapshots.h"
#include "caldata/SpecificationData.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "link/Numbers.h"
#include "platform/TextFile.h"
#include "platform/WindowHelpers.h"
#include "sim/SimInstrument.h"
#include "sim/SimSpecifications.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

namespace {
// The progress window as the specifications window sees it, keeping a log of what it was told.
class ProgressLog final : public ProgressWindow {
public:
    // Each override appends its own name, with its argument where it takes one, so a test can
    // compare the exact order of calls, such as "Show", "SetMaxLines 60", "Unload".
    QStringList calls;
    // Set by Show and cleared by Unload.
    bool visible = false;
    void Show() override {
        calls << QStringLiteral("Show");
        visible = true;
    }
    void SetMaxLines(qint16 NewMax) override {
        // The qint16 argument is formatted into the log line, so SetMaxLines(60) is logged as
        // "SetMaxLines 60".
        calls << QStringLiteral("SetMaxLines %1").arg(NewMax);
    }
    void SetMaxCharacters(qint16 NewMax) override {
        calls << QStringLiteral("SetMaxCharacters %1").arg(NewMax);
    }
    void Unload() override {
        calls << QStringLiteral("Unload");
        visible = false;
    }
};

// A grid cell by its grid row (range) and column (figure index + 1), as the window numbers them.
struct GridCell {
    // The cell's display text, exactly as the model gives it.
    QString text;
    QColor colour;  // invalid: the grid's own background
};

// Converts the 1-based row and column to the model's 0-based index, so at(grid, 1, 1) reads index
// (0, 0). A background with no brush gives an invalid QColor, so comparing with QColor() means the
// cell carries no mark.
GridCell at(const CellColours* grid, int row, int column) {
    const QModelIndex cell = grid->index(row - 1, column - 1);
    const QBrush brush = cell.data(Qt::BackgroundRole).value<QBrush>();
    return {cell.data().toString(), brush.style() == Qt::NoBrush ? QColor() : brush.color()};
}

// Reads the vertical header, the range label; after the opening read, row 1 gives "R001 200mV DC".
QString labelOf(const CellColours* grid, int row) {
    return grid->headerData(row - 1, Qt::Vertical).toString();
}

// Reads the horizontal header, the band name, of a 1-based column.
QString headerOf(const CellColours* grid, int column) {
    return grid->headerData(column - 1, Qt::Horizontal).toString();
}

// A .spec file whose row r holds the figures 1, 2, ... up to figuresPerRow[r - 1].
QByteArray specFile(const QString& version, const QList<int>& figuresPerRow) {
    // Uses CRLF line ends and a comma after each figure, matching the lines the window itself
    // saves. For example, specFile("2.0", {2}) gives "Version 2.0\r\nr1 , 1,2,\r\n". The row
    // labels are lower-case "r1", "r2" and so on, which the long-file tests look for.
    QByteArray content = "Version " + version.toLatin1() + "\r\n";
    for (int r = 1; r <= figuresPerRow.size(); ++r) {
        content += "r" + QByteArray::number(r) + " , ";
        for (int f = 1; f <= figuresPerRow.at(r - 1); ++f) content += QByteArray::number(f) + ",";
        content += "\r\n";
    }
    return content;
}

// Sums the figures per row, giving the number of figure writes a save of the whole file should
// send.
int total(const QList<int>& counts) { return std::accumulate(counts.begin(), counts.end(), 0); }

}  // namespace

// The specifications window against the simulated calibrator, on virtual time.
class TestSpecifications : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before, and cleanup after, every test function and every data row, so each
    // case starts from a newly opened window.
    void init();
    void cleanup();
    void openingReadsTheTableWithProgress();
    void mainWindowOpensTheWindows();
    void editingStartsWithTheTextSelected();
    void saveWritesMarkedFiguresAndRecordsTheTable();
    void writeAnswerColours_data();
    void writeAnswerColours();
    void setupPasswordNeededStopsTheSave();
    void figureEditedWhileItIsWrittenStaysMarked();
    void failingToEnterTheModeSendsNothing();
    void refusedVersionRecordIsReported();
    void versionRecordFollowsTheCount_data();
    void versionRecordFollowsTheCount();
    void rowsBeyond70AreNeverSent();
    void clearMeter_data();
    void clearMeter();
    void fileSaveThenLoad();
    void fileDialogsCancelled();
    void fileLoadFailures_data();
    void fileLoadFailures();
    void longFileIsTakenInOnePiece_data();
    void longFileIsTakenInOnePiece();
    void bandHeadersStayWhole();
    void failedSaveIsReported();
    void unreadableTableLeavesAnEmptyGrid_data();
    void unreadableTableLeavesAnEmptyGrid();
    void exitDuringTheReadClosesOnceItIsOver();
    void closingDuringAnOperationStopsItQuietly_data();
    void closingDuringAnOperationStopsItQuietly();
    void gridFollowsTheWindowSize_data();
    void gridFollowsTheWindowSize();
    void captions_data();
    void captions();

private:
    // Creates and shows the window, then waits on the virtual clock until its opening read of the
    // table is done.
    void open();
    // A click returns at the operation's first wait: its end is awaited on the virtual clock.
    void finish() { finishOperations(m_bench->clock, m_bench->ctx.session); }
    // The commands the simulated instrument received since its log was last cleared.
    QStringList sent() const;
    void select(int row, int column);
    void typeInto(int row, int column, const QString& text);
    QString writeFile(const QString& name, const QByteArray& content);
    bool buttonsEnabled() const;

    // Owned by the fixture and rebuilt for each test; the window's context lives inside it.
    std::unique_ptr<SerialBench> m_bench;
    // Points into m_bench, so it must not be used after m_bench is reset.
    Simulation* m_sim = nullptr;
    // The window is given this object's address through ctx.progress; init reassigns it rather
    // than replacing it, so that address stays valid.
    ProgressLog m_progress;
    // A QPointer becomes null once the window is deleted. The exit test relies on this, and
    // deleting a null pointer in cleanup does nothing.
    QPointer<SpecificationsWindow> m_form;
    // The last text passed to ShowMainStatus.
    QString m_status;
    // Created once for the test object, so its files persist across tests; files written under the
    // same name replace earlier ones.
    QTemporaryDir m_dir;
};

void TestSpecifications::init() {
    // The driver is pointed at the bench's serial port and the hooks are set before open(),
    // because opening the window already talks to the instrument and shows progress.
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_bench->ctx.ShowMainStatus = [this](const QString& text) { m_status = text; };
    m_status.clear();
    // Clears the call log of the previous test so that comparisons start from the opening read.
    m_progress = ProgressLog();
    m_bench->ctx.progress = &m_progress;
    open();
}

void TestSpecifications::cleanup() {
    // The window is deleted before the bench, because it was built on the bench's context.
    delete m_form;
    m_bench.reset();
}

void TestSpecifications::open() {
    m_form = new SpecificationsWindow(m_bench->ctx);
    m_form->show();
    // Lets the work queued by show() start; finish() then runs the virtual clock until that work
    // is over.
    QCoreApplication::processEvents();
    finish();
}

QStringList TestSpecifications::sent() const { return sentCommands(*m_sim); }

void TestSpecifications::select(int row, int column) {
    // Sets the view's current cell from 1-based coordinates, which is the cell that the next key
    // press edits.
    m_form->grid()->setCurrentIndex(m_form->colours()->index(row - 1, column - 1));
}

// The first character, typed on the grid, opens the Text_Edit box with that character replacing
// the cell's text. The rest is typed into the box, and Return commits it. A failing QVERIFY here
// returns only from this helper, not from the calling test.
void TestSpecifications::typeInto(int row, int column, const QString& text) {
    select(row, column);
    QTest::keyClicks(m_form->grid(), text.left(1));
    auto* edit = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Edit"));
    QVERIFY(edit->isVisible());
    QTest::keyClicks(edit, text.mid(1));
    QTest::keyClick(edit, Qt::Key_Return);
}

QString TestSpecifications::writeFile(const QString& name, const QByteArray& content) {
    const QString path = m_dir.filePath(name);
    // qFatal ends the whole run, since no later check means anything without the file.
    if (!saveFileAtomically(path, content)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool TestSpecifications::buttonsEnabled() const {
    // Returns false at the first disabled push button of the window, and true when all are enabled
    // or there are none.
    for (const auto* button : m_form->findChildren<QPushButton*>()) {
        if (!button->isEnabled()) return false;
    }
    return true;
}

void TestSpecifications::openingReadsTheTableWithProgress() {
    // Opening sends exactly one command, the table read, and shows progress for 60 lines while it
    // runs.
    QCOMPARE(sent(), QStringList{"ps"});
    QCOMPARE(m_progress.calls, (QStringList{"Show", "SetMaxLines 60", "Unload"}));

    const CellColours* grid = m_form->colours();
    QCOMPARE(grid->rowCount(), 70);
    QCOMPARE(grid->columnCount(), 14);
    QCOMPARE(headerOf(grid, 1), QStringLiteral("ppm Reading (DC-40Hz)"));
    QCOMPARE(headerOf(grid, 14), QStringLiteral("ppm Range (100kHz+)"));
    QCOMPARE(labelOf(grid, 1), QStringLiteral("R001 200mV DC"));
    QCOMPARE(labelOf(grid, 6), QStringLiteral("R006 200uA DC"));
    QCOMPARE(labelOf(grid, 28), QStringLiteral("R028 1kOhm"));
    QCOMPARE(labelOf(grid, 70), QStringLiteral("R070 Frequency"));
    const SimSpecifications& table = *m_sim->instrument().specifications();
    // Sample rows at both ends and in the middle are compared with the simulator's own table
    // through the same number formatting. Every cell is uncoloured, so nothing is marked after a
    // read.
    for (int row : {1, 13, 28, 70}) {
        for (int column = 1; column <= 14; ++column) {
            QCOMPARE(at(grid, row, column).text, Numbers::general(table.figure(row, column - 1)));
            QCOMPARE(at(grid, row, column).colour, QColor());
        }
    }
    // Padded figures arrive normalised: "  37.50" as 37.5, "   0.00" as 0.
    QCOMPARE(at(grid, 1, 1).text, QStringLiteral("37.5"));
    QCOMPARE(at(grid, 1, 3).text, QStringLiteral("0"));
    // A table read from the instrument leaves the version box empty.
    QCOMPARE(m_form->findChild<QLineEdit*>(QStringLiteral("Text_Version"))->text(), QString());
    QVERIFY(buttonsEnabled());
    // No wait cursor is left behind once the read has ended.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestSpecifications::mainWindowOpensTheWindows() {
    // The fixture's window is deleted first, so the QPointer is null and cleanup has nothing to
    // delete. This test builds its own bench and main window.
    delete m_form;
    SerialBench bench;
    Simulation& instrument = bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    MainWindow main(bench.ctx);
    main.show();
    // The first load (the stored link asked) runs on the time line.
    bench.clock.runUntil([&] { return main.loaded(); });
    QVERIFY(main.loaded());
    ProgressDialog& progress = main.progressWindow();
    // Set inside the exchange handler when "ps" passes, so it records the progress dialog's state
    // during the read and not afterwards.
    bool progressShownDuringRead = false;
    connect(&instrument.instrument(), &SimInstrument::exchanged, &main,
            [&](const QString& command) {
                if (command == QLatin1String("ps"))
                    progressShownDuringRead =
                        progress.isVisible() && progress.counter().max() == 60;
            });

    main.findChild<QPushButton*>(QStringLiteral("Command_Specifications"))->click();
    QCoreApplication::processEvents();
    finishOperations(bench.clock, bench.ctx.session);

    auto* form = main.findChild<SpecificationsWindow*>();
    QVERIFY(form && form->isVisible());
    QVERIFY(progressShownDuringRead);
    QVERIFY(!progress.isVisible());
    // 71 lines came in; the bar stopped one short of its end of 60.
    QCOMPARE(progress.counter().value(), 59.0);
    QCOMPARE(form->model()->rowCount(), 70);

    // The menu entry brings the same window forward, without reading again.
    instrument.instrument().clearReceived();
    main.findChild<QAction*>(QStringLiteral("MenuSetupSpecifications"))->trigger();
    QCoreApplication::processEvents();
    // Only one specifications window exists after the menu entry is triggered, which confirms the
    // existing one was reused.
    QCOMPARE(main.findChildren<SpecificationsWindow*>().size(), 1);
    QVERIFY(!instrument.instrument().received().contains(QStringLiteral("ps")));

    // The history window reads the record as it becomes the active window.
    main.findChild<QPushButton*>(QStringLiteral("Command_ViewCalHistory"))->click();
    // The window system activates the new window; the read that the activation asks for follows.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    finishOperations(bench.clock, bench.ctx.session);
    auto* history = main.findChild<CalHistoryWindow*>();
    QVERIFY(history && history->isActiveWindow());
    // Exactly one history query, so activating the window asked for the record once.
    QCOMPARE(instrument.instrument().received().count(QStringLiteral("CALIBRATION:HISTORY")), 1);
    // The simulator's history record holds four events, one list entry each.
    QCOMPARE(history->findChild<QListWidget*>(QStringLiteral("List_CalEvents"))->count(), 4);
}

void TestSpecifications::editingStartsWithTheTextSelected() {
    const CellColours* grid = m_form->colours();
    auto* edit = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Edit"));
    select(1, 1);

    // A double-click or a blank opens the cell's text wholly selected: typing replaces it.
    m_form->editor()->MSHFlexGridEdit(32);
    // The editor box opens over the cell on this call, with the cell's text selected from position
    // 0.
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("37.5"));
    QCOMPARE(edit->selectedText(), QStringLiteral("37.5"));
    QCOMPARE(edit->selectionStart(), 0);
    QTest::keyClicks(edit, QStringLiteral("41"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(at(grid, 1, 1).text, QStringLiteral("41"));
    // Committing a new text gives the cell the edited colour, which marks it for the next save.
    QCOMPARE(at(grid, 1, 1).colour, GridColours::edited());

    // Any other key replaces the text by itself, the caret after it.
    select(1, 2);
    QTest::keyClicks(m_form->grid(), QStringLiteral("7"));
    QCOMPARE(edit->text(), QStringLiteral("7"));
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->cursorPosition(), 1);
    // Escape discards the typed text: the cell keeps its read value and stays unmarked.
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(at(grid, 1, 2).text, QStringLiteral("9.38"));
    QCOMPARE(at(grid, 1, 2).colour, QColor());
}

void TestSpecifications::saveWritesMarkedFiguresAndRecordsTheTable() {
    const CellColours* grid = m_form->colours();
    typeInto(1, 1, QStringLiteral("40"));
    typeInto(2, 3, QStringLiteral("100000"));  // the instrument refuses it
    typeInto(3, 1, QStringLiteral("abc"));     // not a number: refused at entry, never sent
    typeInto(70, 14, QStringLiteral("12.50"));
    // A changed text that is not marked is not written.
    m_form->model()->setText(4, 0, QStringLiteral("555"));
    QColor colourWhileWriting;
    // Records row 1, column 1's colour while its figure is on the wire, to show the writing colour
    // during the exchange.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form, [&](const QString& command) {
        if (command == QLatin1String("Ws1,0,40")) colourWhileWriting = at(grid, 1, 1).colour;
    });
    m_sim->instrument().clearReceived();

    m_form->onSaveAllClicked();
    finish();

    // The instrument says who it is, for the snapshot of the table read when the window opened.
    // The table is read back once the mode is left.
    QCOMPARE(sent(), (QStringList{"*IDN?", "CALIBRATE:PASSWORD 6942", "Ws1,0,40", "Ws2,2,100000",
                                  "Ws70,13,12.5", "&05Spec ___ 07/12/26", "CAL:PASSWORD 0", "ps"}));
    QCOMPARE(colourWhileWriting, GridColours::writing());
    // A figure that was written loses its mark, while a refused one keeps the refused colour.
    QCOMPARE(at(grid, 1, 1).colour, QColor());
    QCOMPARE(at(grid, 2, 3).colour, GridColours::refused());
    QCOMPARE(at(grid, 3, 1).colour, QColor());
    QVERIFY(at(grid, 3, 1).text != QLatin1String("abc"));
    QCOMPARE(at(grid, 70, 14).colour, QColor());
    const SimSpecifications& table = *m_sim->instrument().specifications();
    QCOMPARE(table.figure(1, 0), 40.0);
    QCOMPARE(table.figure(70, 13), 12.5);
    // The refused figure left the simulator's value at 0.
    QCOMPARE(table.figure(2, 2), 0.0);
    QCOMPARE(table.information(5), QStringLiteral("Spec ___ 07/12/26"));
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    // The box says what was not written and why.
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const QString box = m_bench->dialogs.shown().first().text;
    // The box opens with the counts of the pass: two written and one refused.
    QVERIFY2(box.startsWith(QStringLiteral("2 written, 1 refused")), qPrintable(box));
    QVERIFY(box.contains(QStringLiteral("1 cells refused: row 2 ")));
    QVERIFY(buttonsEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Nothing marked any more: this pass writes no figure, so it enters no mode and records
    // no version.
    m_sim->instrument().clearReceived();
    m_bench->dialogs.clear();
    m_form->onSaveAllClicked();
    finish();
    // With no cell marked, only the identification for the snapshot goes out: no mode, no figure,
    // no record.
    QCOMPARE(sent(), (QStringList{"*IDN?"}));
    QVERIFY(m_bench->dialogs.shown().isEmpty());
}

void TestSpecifications::writeAnswerColours_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QColor>("colour");
    // The simulator's own answer: the figure is taken and reads back.
    QTest::newRow("done: the grid's own colour") << "sim" << QColor();
    // Acknowledged but not held: it does not read back.
    QTest::newRow("done, but not held: blue") << "*0\r\n" << QColor(0, 0, 255);
    QTest::newRow("refused: red") << "*9\r\n" << QColor(255, 0, 0);
    QTest::newRow("not fitted: blue") << "*2\r\n" << QColor(0, 0, 255);
    QTest::newRow("calibration password needed: blue") << "*7\r\n" << QColor(0, 0, 255);
    QTest::newRow("no answer: blue") << "" << QColor(0, 0, 255);
}

void TestSpecifications::writeAnswerColours() {
    QFETCH(QString, answer);
    QFETCH(QColor, colour);
    typeInto(5, 2, QStringLiteral("8"));
    // Only rows other than "sim" install the replacement handler, which matches by prefix so it
    // catches every figure write.
    if (answer != QLatin1String("sim")) {
        m_sim->instrument().addCommand(QStringLiteral("Ws"), answering(answer),
                                       SimInstrument::Match::Prefix);
    }
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(at(m_form->colours(), 5, 2).colour, colour);
    // In every row the protected mode is left and the buttons come back, whatever the answer to
    // the figure.
    QVERIFY(sent().contains(QStringLiteral("CAL:PASSWORD 0")));
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    QVERIFY(buttonsEnabled());
}

void TestSpecifications::setupPasswordNeededStopsTheSave() {
    typeInto(1, 1, QStringLiteral("1"));
    typeInto(1, 2, QStringLiteral("2"));
    // Every figure write is answered with the setup-password acknowledgement, so the first write
    // already triggers it.
    m_sim->instrument().addCommand(
        QStringLiteral("Ws"), answering(SimInstrument::ack(SimInstrument::SetupPasswordNeeded)),
        SimInstrument::Match::Prefix);
    m_sim->instrument().clearReceived();

    m_form->onSaveAllClicked();
    finish();

    // No further figure and no version record; the protected mode is left all the same.
    QCOMPARE(sent(),
             (QStringList{"*IDN?", "CALIBRATE:PASSWORD 6942", "Ws1,0,1", "CAL:PASSWORD 0"}));
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Setup Password Needed"));
    QCOMPARE(m_bench->dialogs.shown().first().title, QStringLiteral("Calibrator Setup"));
    QCOMPARE(m_bench->dialogs.shown().first().buttons, MsgButtons::Ok);
    // Both figures stay marked, so the next save writes them.
    QCOMPARE(at(m_form->colours(), 1, 1).colour, GridColours::edited());
    QCOMPARE(at(m_form->colours(), 1, 2).colour, GridColours::edited());
    QVERIFY(buttonsEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestSpecifications::figureEditedWhileItIsWrittenStaysMarked() {
    typeInto(1, 1, QStringLiteral("41"));
    // Types a new value into the same cell while its write is in flight, through the exchange of
    // that very command.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                if (command.startsWith(QLatin1String("Ws1,0,")))
                    typeInto(1, 1, QStringLiteral("42"));
            });
    m_form->onSaveAllClicked();
    finish();
    // The instrument holds the value that was sent, while the grid shows the later edit and keeps
    // it marked, so finishing the write did not clear the newer change.
    QCOMPARE(m_sim->instrument().specifications()->figure(1, 0), 41.0);
    QCOMPARE(at(m_form->colours(), 1, 1).text, QStringLiteral("42"));
    QCOMPARE(at(m_form->colours(), 1, 1).colour, GridColours::edited());
}

void TestSpecifications::failingToEnterTheModeSendsNothing() {
    typeInto(1, 1, QStringLiteral("1"));
    // Refuses the command that enters the protected mode.
    m_sim->instrument().addCommand(QStringLiteral("CALIBRATE:PASSWORD"),
                                   answering(SimInstrument::ack(SimInstrument::Refused)));
    m_sim->instrument().clearReceived();
    m_form->onSaveAllClicked();
    finish();
    // Nothing follows the refused mode command: no figure and no leave, and the cell stays marked.
    QCOMPARE(sent(), (QStringList{"*IDN?", "CALIBRATE:PASSWORD 6942"}));
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Error entering setup mode"));
    QCOMPARE(at(m_form->colours(), 1, 1).colour, GridColours::edited());
    QVERIFY(buttonsEnabled());
}

void TestSpecifications::refusedVersionRecordIsReported() {
    typeInto(1, 1, QStringLiteral("1"));
    // Refuses the version record, which is sent with an "&" prefix.
    m_sim->instrument().addCommand(QStringLiteral("&"),
                                   answering(SimInstrument::ack(SimInstrument::Refused)),
                                   SimInstrument::Match::Prefix);
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    // The box text ends with a space, and the comparison needs that space too.
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Set Information Failed "));
    // A refused record still leaves the mode and reads the table back.
    QCOMPARE(sent().mid(sent().size() - 2), (QStringList{"CAL:PASSWORD 0", "ps"}));
}

void TestSpecifications::versionRecordFollowsTheCount_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<int>>("figuresPerRow");
    QTest::addColumn<QString>("record");
    // Seven full rows hold 98 figures, so one more row of 2 gives 100 and one of 3 gives 101.
    const QList<int> sevenFull(7, 14);
    QTest::newRow("100 figures with a version")
        << "2.0" << sevenFull + QList<int>{2} << "&05Spec ___ 07/12/26";
    // The record carries the file's version only above 100 figures; at 100 or fewer, or with no
    // version, it keeps the "___" placeholder.
    QTest::newRow("101 figures with a version")
        << "2.0" << sevenFull + QList<int>{3} << "&05Spec 2.0 07/12/26";
    QTest::newRow("the whole table with a long version")
        << "4.25 final" << QList<int>(70, 14) << "&05Spec 4.2 07/12/26";
    QTest::newRow("the whole table without a version")
        << "" << QList<int>(70, 14) << "&05Spec ___ 07/12/26";
}

void TestSpecifications::versionRecordFollowsTheCount() {
    QFETCH(QString, version);
    QFETCH(QList<int>, figuresPerRow);
    QFETCH(QString, record);
    // As the setup tasks drive the window: a file, then Save To Meter.
    m_form->FileLoad(writeFile(QStringLiteral("table.spec"), specFile(version, figuresPerRow)));
    finish();
    m_sim->instrument().clearReceived();
    // Queues the Yes that answers the confirmation this save of a file's table asks for.
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onSaveAllClicked();
    finish();

    // A grid from a file: the instrument's table is read afresh for the snapshot and the
    // comparison, and the technician agreed to the write.
    QCOMPARE(sent().mid(0, 2), (QStringList{"ps", "*IDN?"}));
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().title, QStringLiteral("Save To Calibrator"));
    const QStringList commands = sent().mid(2);
    // The mode, the figures, the record, the leave and the table read back.
    QCOMPARE(commands.size(), 1 + total(figuresPerRow) + 3);
    QCOMPARE(commands.at(1), QStringLiteral("Ws1,0,1"));
    QCOMPARE(commands.at(commands.size() - 3), record);
    QCOMPARE(commands.last(), QStringLiteral("ps"));
    QCOMPARE(m_sim->instrument().specifications()->information(5), record.mid(3));
}

void TestSpecifications::rowsBeyond70AreNeverSent() {
    m_form->FileLoad(
        writeFile(QStringLiteral("long.spec"), specFile(QStringLiteral("3.0"), QList<int>(72, 2))));
    finish();
    const CellColours* grid = m_form->colours();
    // The grid takes all 72 rows, labelled from the file.
    QCOMPARE(grid->rowCount(), 72);
    QCOMPARE(labelOf(grid, 72), QStringLiteral("r72"));
    m_sim->instrument().clearReceived();
    m_bench->dialogs.answerNext(MsgResult::Yes);

    m_form->onSaveAllClicked();
    finish();

    const QStringList commands = sent().mid(2);
    // Only rows 1 to 70 are written: 140 figures, framed by the mode command and the record, leave
    // and read-back.
    QCOMPARE(commands.size(), 1 + 70 * 2 + 3);
    QCOMPARE(commands.at(commands.size() - 4), QStringLiteral("Ws70,1,2"));
    // The 140 figures this pass writes carry the version.
    QCOMPARE(commands.at(commands.size() - 3), QStringLiteral("&05Spec 3.0 07/12/26"));
    for (int column : {1, 2}) {
        QCOMPARE(at(grid, 70, column).colour, QColor());
        // Rows 71 and 72 stay marked, since they were never sent.
        QCOMPARE(at(grid, 71, column).colour, GridColours::edited());
        QCOMPARE(at(grid, 72, column).colour, GridColours::edited());
    }
}

void TestSpecifications::clearMeter_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("status");
    // Declining sends nothing. Confirming with the simulator's own answer clears the table, while
    // a refused answer gives the error status.
    QTest::newRow("declined") << false << "" << "";
    QTest::newRow("confirmed") << true << "" << "Specifications cleared ok";
    QTest::newRow("confirmed, refused") << true << "*9\r\n" << "Error - Specifications not cleared";
}

void TestSpecifications::clearMeter() {
    QFETCH(bool, confirmed);
    QFETCH(QString, answer);
    QFETCH(QString, status);
    // The clear command is only overridden in rows that supply an answer.
    if (!answer.isEmpty()) m_sim->instrument().addCommand(QStringLiteral("WS"), answering(answer));
    // Queues the reply to the confirmation box shown before anything is sent.
    m_bench->dialogs.answerNext(confirmed ? MsgResult::Yes : MsgResult::No);
    m_sim->instrument().clearReceived();

    m_form->onClearAllClicked();
    finish();

    const MessageBoxRequest& box = m_bench->dialogs.shown().first();
    QCOMPARE(box.text,
             QStringLiteral("This will clear specifications for all ranges - please confirm"));
    QCOMPARE(box.title, QStringLiteral("Clear Specifications"));
    QCOMPARE(box.icon, MsgIcon::Question);
    QCOMPARE(box.buttons, MsgButtons::YesNo);
    QCOMPARE(box.defaultButton, MsgResult::No);
    QCOMPARE(m_status, status);
    if (!confirmed) {
        // Declined, nothing reaches the wire and the grid keeps its read values.
        QVERIFY(sent().isEmpty());
        QCOMPARE(at(m_form->colours(), 1, 1).text, QStringLiteral("37.5"));
        return;
    }
    // A clear enters the system mode, clears, leaves and reads the table back.
    QCOMPARE(sent(), (QStringList{"SYSTEM:PASSWORD 6203518", "WS", "CAL:PASSWORD 0", "ps"}));
    // The grid shows the instrument's table as it now is.
    QCOMPARE(at(m_form->colours(), 1, 1).text,
             answer.isEmpty() ? QStringLiteral("0") : QStringLiteral("37.5"));
    QCOMPARE(m_form->model()->rowCount(), 70);
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    QVERIFY(buttonsEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestSpecifications::fileSaveThenLoad() {
    auto* version = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Version"));
    // The surrounding spaces are trimmed in the file's version line.
    version->setText(QStringLiteral(" 2.0 "));
    const QString path = m_dir.filePath(QStringLiteral("table.spec"));
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileSaveClicked();
    finish();

    const FileDialogRequest& save = m_bench->dialogs.fileDialogs().first();
    QCOMPARE(save.filter, QStringLiteral("Specification Files (*.spec)|*.spec|"));
    QCOMPARE(save.defaultSuffix, QStringLiteral("spec"));
    QCOMPARE(save.initialPath, QStringLiteral("DMMBackup-07Dec26.spec"));
    const QByteArray bytes = readWholeFile(path).value_or(QByteArray());
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.at(0), QByteArray("Version 2.0\r"));
    QCOMPARE(lines.at(1), QByteArray("R001 200mV DC , 37.5,9.38,0,0,0,0,0,0,0,0,0,0,0,0,\r"));
    QVERIFY(lines.at(28).startsWith("R028 1kOhm , "));
    // Seventy-one CRLF line ends: the version line plus one per range.
    QCOMPARE(bytes.count("\r\n"), 71);

    // The instrument's table changes; loading the file marks every figure of it for writing.
    m_sim->instrument().setMode(SimInstrument::Mode::Setup);
    m_sim->instrument().handle(QStringLiteral("WS"));
    m_sim->instrument().setMode(SimInstrument::Mode::Normal);
    m_form->onLoadAllCalFactorsClicked();
    finish();
    QCOMPARE(at(m_form->colours(), 1, 1).text, QStringLiteral("0"));
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileLoadClicked();
    finish();

    const FileDialogRequest& load = m_bench->dialogs.fileDialogs().last();
    QCOMPARE(load.filter, QStringLiteral("Specification Files (*.spec)|*.spec|"));
    QVERIFY(load.mustExist);
    QCOMPARE(version->text(), QStringLiteral("2.0"));
    QCOMPARE(labelOf(m_form->colours(), 28), QStringLiteral("R028 1kOhm"));
    QCOMPARE(at(m_form->colours(), 1, 1).text, QStringLiteral("37.5"));
    // Loading marks every figure, zeros included, as row 1, column 3 shows.
    QCOMPARE(at(m_form->colours(), 1, 1).colour, GridColours::edited());
    QCOMPARE(at(m_form->colours(), 1, 3).colour, GridColours::edited());

    // Declined, nothing is written; agreed, the file's table goes to the instrument.
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    // The cleared table holds zeros: every figure of the file that is not zero differs.
    int nonZero = 0;
    // Counts the file's non-zero figures, skipping each row's first element, the range label, to
    // predict the count the box states.
    for (const QStringList& row : Specifications::readSpecFile(bytes).rows)
        nonZero += int(std::count_if(row.begin() + 1, row.end(),
                                     [](const QString& f) { return f.toDouble() != 0; }));
    QVERIFY(nonZero > 100);
    QCOMPARE(m_bench->dialogs.shown().first().text,
             QStringLiteral("%1 figures in 70 ranges differ from the instrument's values and "
                            "are marked in the grid.\r\nWrite them to the instrument?\r\n\r\n"
                            "To leave some out, answer No, choose \"Leave Out\" on those cells "
                            "(right click) and save again.")
                 .arg(nonZero));
    QCOMPARE(m_sim->instrument().specifications()->figure(1, 0), 0.0);
    m_bench->dialogs.answerNext(MsgResult::Yes);
    // With Yes queued, this pass writes the file's table and its version record.
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(m_sim->instrument().specifications()->figure(1, 0), 37.5);
    QCOMPARE(m_sim->instrument().specifications()->information(5),
             QStringLiteral("Spec 2.0 07/12/26"));

    // The two snapshots hold the cleared table the writes were about to change.
    const SnapshotStore store(m_bench->snapshotFolder.path());
    // Two save passes, two snapshots, both taken before any figure changed the cleared table.
    const QStringList snapshots =
        store.list(QStringLiteral("SIM00001"), SnapshotStore::Kind::Specifications);
    QCOMPARE(snapshots.size(), 2);
    const Specifications::SpecFile before =
        Specifications::readSpecFile(readWholeFile(snapshots.first()).value_or(QByteArray()));
    QCOMPARE(before.rows.at(0).value(1), QStringLiteral("0"));
    m_bench->dialogs.chooseNextFile(snapshots.first());
    // The restore dialog opens in the instrument's snapshot folder, and the restored table is
    // marked like any file load.
    m_form->onRestoreSnapshotClicked();
    finish();
    QCOMPARE(m_bench->dialogs.fileDialogs().last().initialPath,
             store.folder(QStringLiteral("SIM00001")) + QLatin1Char('/'));
    QCOMPARE(at(m_form->colours(), 1, 1).text, QStringLiteral("0"));
    QCOMPARE(at(m_form->colours(), 1, 1).colour, GridColours::edited());
}

void TestSpecifications::fileDialogsCancelled() {
    // No file is queued, so both dialogs return without a choice.
    m_form->onFileSaveClicked();
    finish();
    m_form->onFileLoadClicked();
    finish();
    QCOMPARE(m_bench->dialogs.fileDialogs().size(), 2);
    // A cancelled dialog shows no box and leaves the grid and its colours as they were.
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QCOMPARE(m_form->model()->rowCount(), 70);
    QCOMPARE(at(m_form->colours(), 1, 1).text, QStringLiteral("37.5"));
    QCOMPARE(at(m_form->colours(), 1, 1).colour, QColor());
}

void TestSpecifications::fileLoadFailures_data() {
    // A null QByteArray, not an empty one, selects the missing-file row; the empty-file row passes
    // a non-null empty array.
    QTest::addColumn<QByteArray>("content");  // none: the file does not exist
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rows");
    QTest::newRow("missing file") << QByteArray()
                                  << "Error loading specifications: No such file or directory" << 1;
    QTest::newRow("empty file") << QByteArray("") << "" << 1;
    QTest::newRow("version line only") << QByteArray("Version 5\r\n") << "" << 1;
    // Its one figure is no number: named, with its control characters shown as codes.
    QTest::newRow("binary file")
        << QByteArray("\x00\xFF,\x01\x02,\x03\r\n\x7F\x80\r\x00,", 14)
        << QString::fromLatin1("1 value cannot be written to the instrument and is marked; it "
                               "will not be written:\n\\x00\xFF, ppm Reading (DC-40Hz): "
                               "\"\\x01\\x02\" (not a number)")
        << 3;
}

void TestSpecifications::fileLoadFailures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(int, rows);
    auto* version = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Version"));
    // Set beforehand, to show that every load replaces the version box.
    version->setText(QStringLiteral("old"));
    const QString path = content.isNull() ? m_dir.filePath(QStringLiteral("none.spec"))
                                          : writeFile(QStringLiteral("odd.spec"), content);
    m_form->FileLoad(path);
    finish();
    if (message.isEmpty()) {
        QVERIFY(m_bench->dialogs.shown().isEmpty());
    } else {
        QCOMPARE(m_bench->dialogs.shown().size(), 1);
        QCOMPARE(m_bench->dialogs.shown().first().text, message);
        QCOMPARE(m_bench->dialogs.shown().first().buttons, MsgButtons::Ok);
    }
    // A file with no figures leaves a single empty row in the grid.
    QCOMPARE(m_form->model()->rowCount(), rows);
    // The version becomes "5" only when the file starts with a version line; otherwise it is
    // cleared.
    QCOMPARE(version->text(), content.startsWith("Version") ? QStringLiteral("5") : QString());
    // The band headers survive any load, failed or not.
    QCOMPARE(headerOf(m_form->colours(), 1), QStringLiteral("ppm Reading (DC-40Hz)"));
}

void TestSpecifications::longFileIsTakenInOnePiece_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("loaded");
    // Exactly MaxFileRows loads, one more is refused, and so is a far larger file.
    QTest::newRow("as many rows as a table holds") << Specifications::MaxFileRows << true;
    QTest::newRow("one row more") << Specifications::MaxFileRows + 1 << false;
    QTest::newRow("64k rows") << 65536 << false;
}

void TestSpecifications::longFileIsTakenInOnePiece() {
    QFETCH(int, rows);
    QFETCH(bool, loaded);
    auto* version = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Version"));
    const QString path =
        writeFile(QStringLiteral("long.spec"), specFile(QStringLiteral("7.1"), QList<int>(rows, 14)));
    // These spies count model signals during the load: exactly one reset is expected, and no
    // per-row insertions, header changes or cell changes.
    QSignalSpy resets(m_form->model(), &QAbstractItemModel::modelReset);
    QSignalSpy rowsInserted(m_form->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy labelsChanged(m_form->model(), &QAbstractItemModel::headerDataChanged);
    QSignalSpy cellsChanged(m_form->model(), &QAbstractItemModel::dataChanged);

    m_form->FileLoad(path);
    finish();

    // A header update or an insertion per row made a long file freeze the window for a time
    // growing with the square of its rows.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(rowsInserted.size(), 0);
    QCOMPARE(labelsChanged.size(), 0);
    QCOMPARE(cellsChanged.size(), 0);
    if (loaded) {
        QVERIFY(m_bench->dialogs.shown().isEmpty());
        QCOMPARE(m_form->model()->rowCount(), rows);
        QCOMPARE(labelOf(m_form->colours(), rows), QStringLiteral("r%1").arg(rows));
        QCOMPARE(at(m_form->colours(), rows, 14).text, QStringLiteral("14"));
        QCOMPARE(at(m_form->colours(), rows, 14).colour, GridColours::edited());
        QCOMPARE(version->text(), QStringLiteral("7.1"));
        return;
    }
    // Refused before any of it reaches the grid: nothing of it can be written.
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text,
             QStringLiteral("Error loading specifications: the file has more than %1 rows")
                 .arg(Specifications::MaxFileRows));
    // A refused file leaves one empty row and an empty version, so the following save sends only
    // the identification.
    QCOMPARE(m_form->model()->rowCount(), 1);
    QCOMPARE(at(m_form->colours(), 1, 1).text, QString());
    QCOMPARE(version->text(), QString());
    m_sim->instrument().clearReceived();
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(sent(), (QStringList{"*IDN?"}));
}

void TestSpecifications::bandHeadersStayWhole() {
    // Every filling of the grid lays its columns out anew; the band names must still show whole.
    const auto cutOff = [this] {
        QStringList headers;
        const QHeaderView* header = m_form->grid()->horizontalHeader();
        for (int column = 0; column < Specifications::Figures; ++column) {
            if (header->sectionSize(column) < header->sectionSizeHint(column))
                headers << headerOf(m_form->colours(), column + 1);
        }
        return headers;
    };
    // Checked after opening, after a short file load and after InitCalGrid, since each of these
    // lays the columns out again.
    QCOMPARE(cutOff(), QStringList());
    m_form->FileLoad(writeFile(QStringLiteral("t.spec"), specFile(QStringLiteral("1"), {14, 3})));
    finish();
    QCOMPARE(cutOff(), QStringList());
    m_form->InitCalGrid();
    QCOMPARE(cutOff(), QStringList());
}

void TestSpecifications::failedSaveIsReported() {
    const QString path = writeFile(QStringLiteral("kept.spec"), "old\r\n");
    // A folder with the chosen file's name makes the save fail.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("blocked.spec")));
    m_bench->dialogs.chooseNextFile(m_dir.filePath(QStringLiteral("blocked.spec")));
    m_form->onFileSaveClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Backup not saved"));
    QCOMPARE(m_bench->dialogs.shown().first().icon, MsgIcon::Critical);
    // Another file in the same folder keeps its content after the failed save.
    QCOMPARE(readWholeFile(path).value_or(QByteArray()), QByteArray("old\r\n"));
}

void TestSpecifications::unreadableTableLeavesAnEmptyGrid_data() {
    QTest::addColumn<QString>("reply");  // none: the instrument stays silent
    // The first range line is valid in each reply, yet one bad line leaves the whole grid empty.
    QTest::newRow("range line without a comma") << "R001 a,1\r\nR002 b\r\n*0\r\n";
    QTest::newRow("figure beyond a double") << "R001 a,1\r\nR002 b,1e999\r\n*0\r\n";
    QTest::newRow("silent instrument") << QString();
}

void TestSpecifications::unreadableTableLeavesAnEmptyGrid() {
    QFETCH(QString, reply);
    if (reply.isNull()) {
        // A null reply selects a silent serial line instead of a replacement answer.
        m_sim->serialLine().setFault(SimFault::Silent);
    } else {
        m_sim->instrument().addCommand(QStringLiteral("ps"), answering(reply));
    }
    m_form->onLoadAllCalFactorsClicked();
    finish();
    QCOMPARE(m_form->model()->rowCount(), 1);
    QCOMPARE(labelOf(m_form->colours(), 1), QString());
    QCOMPARE(at(m_form->colours(), 1, 1).text, QString());
    QCOMPARE(headerOf(m_form->colours(), 2), QStringLiteral("ppm Range (DC-40Hz)"));
    QVERIFY(buttonsEnabled());
    // The first three calls belong to the opening read; the failed load repeats the same show,
    // limit and unload.
    QCOMPARE(m_progress.calls.mid(3), (QStringList{"Show", "SetMaxLines 60", "Unload"}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestSpecifications::exitDuringTheReadClosesOnceItIsOver() {
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                if (command == QLatin1String("ps")) {
                    // callAfter(0) runs the click on the clock after the exchange handler returns,
                    // while the read is still in flight.
                    m_bench->clock.callAfter(0, nullptr, [this] {
                        m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->click();
                    });
                }
            });
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // The window is hidden but still alive, and the read still fills the grid with 70 rows.
    QVERIFY(m_form);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->model()->rowCount(), 70);
    // Deletion is deferred: once it is processed, the QPointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_form);
}

void TestSpecifications::closingDuringAnOperationStopsItQuietly_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("closedAt");  // the command during which the window is closed
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<int>("rowsAfter");
    // Closing at the first figure still leaves the mode; closing during the identification stops
    // the save before the mode is entered.
    QTest::newRow("Save To Meter, during the first figure")
        << "save" << "Ws1,0,40"
        << QStringList{"*IDN?", "CALIBRATE:PASSWORD 6942", "Ws1,0,40", "CAL:PASSWORD 0"} << 70;
    QTest::newRow("Save To Meter, during the snapshot's identification")
        << "save" << "*IDN?" << QStringList{"*IDN?"} << 70;
    // The table is not read again after the clear: the grid stays empty, not filled.
    QTest::newRow("Clear Meter, during the clear")
        << "clear" << "WS" << QStringList{"SYSTEM:PASSWORD 6203518", "WS", "CAL:PASSWORD 0"} << 1;
}

void TestSpecifications::closingDuringAnOperationStopsItQuietly() {
    QFETCH(QString, operation);
    QFETCH(QString, closedAt);
    QFETCH(QStringList, wire);
    QFETCH(int, rowsAfter);
    typeInto(1, 1, QStringLiteral("40"));
    typeInto(2, 1, QStringLiteral("41"));
    // The Yes answers the clear's confirmation; a save from the grid asks nothing here.
    m_bench->dialogs.answerNext(MsgResult::Yes);
    // Exit, and the window is opened again to look at it.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this, closedAt](const QString& command) {
                if (command == closedAt) {
                    // Close then show, so that the window's state after the stop can be inspected.
                    m_form->close();
                    m_form->show();
                }
            });
    m_sim->instrument().clearReceived();
    m_status.clear();

    if (operation == QLatin1String("save")) {
        m_form->onSaveAllClicked();
    } else {
        m_form->onClearAllClicked();
    }
    finish();

    QCOMPARE(sent(), wire);
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    // The confirmation of Clear Meter is the only box: no error for what the stop left undone.
    const qsizetype asked = operation == QLatin1String("clear") ? 1 : 0;
    // Only the clear's confirmation box appears; the stop itself reports nothing.
    QCOMPARE(m_bench->dialogs.shown().size(), asked);
    QCOMPARE(m_form->model()->rowCount(), rowsAfter);
    if (operation == QLatin1String("save")) {
        // The version record claims nothing, and the figure not sent stays marked.
        QVERIFY(m_sim->instrument().specifications()->figure(2, 0) != 41.0);
        QCOMPARE(at(m_form->colours(), 2, 1).colour, GridColours::edited());
        QVERIFY(!m_status.contains(QStringLiteral("2 written")));
    }
    // Buttons and cursor come back after the stop, as after a normal end.
    QVERIFY(buttonsEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestSpecifications::gridFollowsTheWindowSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("large") << QSize(1200, 800);
    QTest::newRow("small") << QSize(400, 300);
}

void TestSpecifications::gridFollowsTheWindowSize() {
    QFETCH(QSize, size);
    m_form->resize(size);
    // A margin of 1000 twips to the right of the grid with its legend and below them, and
    // under that the progress and the status line.
    const int footer = m_form->statusLine()->parentWidget()->height();
    QVERIFY(footer > 0);
    const QWidget* area = m_form->gridArea();
    // The grid area fills the window less 1000 twips on the right and 1000 twips plus the footer
    // below, at both sizes.
    QCOMPARE(area->width(), size.width() - twipsToPixels(1000));
    QCOMPARE(area->height(), size.height() - twipsToPixels(1000) - footer);
    QCOMPARE(m_form->grid()->width(), area->width());
    // The legend sits below the grid inside the area, and the Exit button lies between the area's
    // bottom and the window's bottom.
    QVERIFY(m_form->grid()->geometry().bottom() < m_form->legend()->geometry().top());
    QVERIFY(m_form->legend()->geometry().bottom() <= area->height());
    const QWidget* exit = m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"));
    QVERIFY(exit->mapTo(m_form, QPoint(0, 0)).y() > area->geometry().bottom());
    QVERIFY(exit->mapTo(m_form, QPoint(0, exit->height())).y() <= size.height());
}

void TestSpecifications::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    // Each row pairs an object name with the caption the check expects for it.
    QTest::newRow("window") << "FormSpecifications" << "Specifications";
    QTest::newRow("Load From Meter") << "Command_LoadAllCalFactors" << "Load From Meter";
    QTest::newRow("Save To Meter") << "Command_SaveAll" << "Save To Meter";
    QTest::newRow("Clear Meter") << "Command_ClearAll" << "Clear Meter";
    QTest::newRow("Load from File") << "Command_FileLoad" << "Load from File";
    QTest::newRow("Save to File") << "Command_FileSave" << "Save to File";
    QTest::newRow("Exit") << "Command_Exit" << "Exit";
    QTest::newRow("Version label") << "Label_Version" << "Version";
    QTest::newRow("Version box, known by its label") << "Text_Version" << "Version";
    QTest::newRow("grid, read out as its window") << "CalGrid" << "Specifications";
    QTest::newRow("edit box") << "Text_Edit" << "Cell Value";
}

void TestSpecifications::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    verifyCaption(*m_form, control, caption);
}

// QTEST_MAIN creates the application object and runs the private slots in order; the moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSpecifications)
#include "tst_specifications.moc"
