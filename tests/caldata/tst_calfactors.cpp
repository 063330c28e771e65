/*
 * Drives the calibration factors window against a simulated instrument on a serial bench whose
 * clock is virtual, so waits and time-outs cost no real time. Each test slot gets a fresh bench, a
 * simulation on port 1 and a shown window from init(), and cleanup() deletes the window before the
 * bench. A test starts an operation through the window's click handlers or by keys, calls finish()
 * to run the operation to its end on the virtual clock, then checks the result. The checks cover
 * the commands the simulated instrument received, the grid's text, colours and labels, the message
 * and file dialogs the bench recorded, and the main status text caught through ShowMainStatus. The
 * helpers take a 1-based range and column and turn them into 0-based model indices, so range 1
 * column 1 is index (0, 0).
 */
#include "caldata/CalFactorData.h"
#include "caldata/Snapshots.h"
#include "caldata/CellColours.h"
#include "caldata/CellTable.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/CalFactorsWindow.h"
#include "caldata/UncertaintiesWindow.h"
#include "caldata/GridCellEditor.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/TableWriter.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "platform/TextFile.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimLineEngine.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// Registers MsgResult with the meta-type system so it can be a QTest data column and be fetched
// with QFETCH in closingWithUnwrittenEditsAsks.
Q_DECLARE_METATYPE(MsgResult)

namespace {
// Range is the 1-based row and column the 1-based field, so cell(grid, 21, 5) reads index (20, 4);
// an index with no data gives an empty string.
QString cell(const QAbstractItemModel* grid, int range, int column) {
    return grid->index(range - 1, column - 1).data().toString();
}

// The background the view draws; invalid: the grid's own.
QColor colourOf(const CellColours* grid, int range, int column) {
    // A cell with no background gives a default QBrush whose style is Qt::NoBrush, so the tests
    // compare against QColor() to mean "not coloured".
    const QBrush brush = grid->index(range - 1, column - 1).data(Qt::BackgroundRole).value<QBrush>();
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// The vertical header text of a range, for example "001: 200mv DC" for range 1 once the grid is
// read.
QString label(const QAbstractItemModel* grid, int range) {
    return grid->headerData(range - 1, Qt::Vertical).toString();
}

// The horizontal header text of a 1-based column, for example "Positive" for column 1 and "10Hz"
// for column 5.
QString header(const QAbstractItemModel* grid, int column) {
    return grid->headerData(column - 1, Qt::Horizontal).toString();
}
}  // namespace

// The calibration factors window against the simulated calibrator, on virtual time.
class TestCalFactors : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init() before and cleanup() after every test slot; each slot ending in _data
    // feeds rows to the slot of the same name without the suffix, which then runs once per row.
    void init();
    void cleanup();
    void loadFillsTheGridFromTheInstrument();
    void cellEditingByKeys();
    void saveWritesOnlyEditedCellsAndColoursThem();
    void passwordNeededStopsThePass();
    void saveWithoutSetupModeSendsNothing();
    void noSnapshotNoWrite();
    void backupAndRestore_data();
    void backupAndRestore();
    void backupEditRestoreRoundTrip();
    void refusedBackupIsReported();
    void tooLongReplyClearsTheGrid();
    void anAnswerSentTwiceNeverShiftsTheRows();
    void silentInstrumentDoesNotHang();
    void fileSaveAndLoad();
    void fileDialogsCancelled();
    void aLoadThatDoesNotHappenKeepsTheGrid_data();
    void aLoadThatDoesNotHappenKeepsTheGrid();
    void uncertaintiesKeepTheirGridWhenAFileCannotBeRead();
    void fileOfMoreThan149Lines_data();
    void fileOfMoreThan149Lines();
    void exitDuringALoadStopsItAndCloses();
    void reopenedDuringALoadStaysOpen();
    void closingDuringASaveStopsItQuietly();
    void cellEditedWhileItIsWrittenStaysMarked();
    void operationButtonsWaitDuringASave();
    void threeEditedCellsAreWrittenReadBackAndLogged();
    void aRefusingRangeLeavesTheOthersWritable();
    void aReadCountsItsRangesAndStops();
    void stopDuringASaveWritesNoMoreAndLeavesSetup();
    void closingDuringAReadAsksFirst();
    void backupShowsTheTimeItTakes();
    void editsAreTakenBackAndDoneAgainByKeys();
    void closingWithUnwrittenEditsAsks_data();
    void closingWithUnwrittenEditsAsks();
    void aFileGridShowsWhatDiffersAndALeftOutCellIsNotWritten();
    void legendNamesTheColoursOfThisGrid();

private:
    // A click returns at the operation's first wait: its end is awaited on the virtual clock.
    void finish() { finishOperations(m_bench->clock, m_bench->ctx.session); }
    // The commands the simulated instrument has received, in order, without empty entries.
    QStringList sent() const;
    // Makes the 1-based cell the grid view's current cell, taking the index from the colours model
    // the view shows.
    void select(int range, int column);
    // Types text into a cell as a user would; text must not be empty, because its first character
    // is what opens the editor.
    void typeInto(int range, int column, const QString& text);

    // Owns the bench, clock, context and recorded dialogs; it is reset only after the window is
    // gone.
    std::unique_ptr<SerialBench> m_bench;
    // Points into the bench's simulation on port 1 and is valid only while m_bench lives.
    Simulation* m_sim = nullptr;
    // A QPointer, so a test can see the window delete itself (it becomes null) and cleanup() can
    // delete it either way, since deleting a null pointer does nothing.
    QPointer<CalFactorsWindow> m_form;
    // The last text the window passed to the main status hook, cleared in init().
    QString m_status;
};

// The order matters: the bench and its instrument exist and the context is fully set up before the
// window is built on that context.
void TestCalFactors::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    // Routes the current driver's exchanges through the bench's DVM1Comm port.
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    // Catches the main-window status text so tests can compare it, for example "3 written".
    m_bench->ctx.ShowMainStatus = [this](const QString& text) { m_status = text; };
    m_status.clear();
    m_form = new CalFactorsWindow(m_bench->ctx);
    // Shown so visibility checks, focus and key events reach the window's widgets.
    m_form->show();
}

// The window is deleted first because it was built on the bench's context; after that the bench
// and its simulation go.
void TestCalFactors::cleanup() {
    delete m_form;
    m_bench.reset();
}

QStringList TestCalFactors::sent() const {
    QStringList commands = m_sim->instrument().received();
    // Empty entries are dropped so the lists compare to the commands alone.
    commands.removeAll(QString());
    return commands;
}

void TestCalFactors::select(int range, int column) {
    m_form->grid()->setCurrentIndex(m_form->colours()->index(range - 1, column - 1));
}

// A failed QVERIFY here only returns from this helper, so the calling test carries on and fails at
// its own checks.
void TestCalFactors::typeInto(int range, int column, const QString& text) {
    select(range, column);
    // The first character, typed into the view, opens the line edit named "Text_Edit" with that
    // character as its text; the rest is typed into the edit and Return commits.
    QTest::keyClicks(m_form->grid(), text.left(1));
    auto* edit = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Edit"));
    QVERIFY(edit->isVisible());
    QTest::keyClicks(edit, text.mid(1));
    QTest::keyClick(edit, Qt::Key_Return);
}

void TestCalFactors::loadFillsTheGridFromTheInstrument() {
    // The handler returns at the operation's first wait, and finish() runs the rest of the read on
    // the virtual clock.
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const CellTable* grid = m_form->model();
    // One row per range, 149 ranges, and 66 columns.
    QCOMPARE(grid->rowCount(), 149);
    QCOMPARE(grid->columnCount(), 66);
    QCOMPARE(header(grid, 1), QStringLiteral("Positive"));
    QCOMPARE(header(grid, 5), QStringLiteral("10Hz"));
    QCOMPARE(label(grid, 1), QStringLiteral("001: 200mv DC"));
    QCOMPARE(label(grid, 149), QStringLiteral("149: Unused"));

    const SimCalFactors& factors = *m_sim->instrument().calFactors();
    // Sampled ranges: each row holds its range's active factors in order, and the cell just after
    // the last factor is empty.
    for (int range : {1, 21, 36, 93, 144}) {
        const QVector<qint32>& values = factors.active(range);
        for (int i = 0; i < values.size(); ++i) QCOMPARE(cell(grid, range, i + 1), QString::number(values[i]));
        QCOMPARE(cell(grid, range, values.size() + 1), QString());
    }
    QCOMPARE(cell(grid, 6, 1), QString());  // an unused range answers only "*0"
    QStringList expected;
    // The whole read is one "CAL:PRINT n" per range, ranges 1 to 149 in order, and nothing else.
    for (int range = 1; range <= 149; ++range) expected << QStringLiteral("CAL:PRINT %1").arg(range);
    QCOMPARE(sent(), expected);
    // Once the read is over, every button of the window is usable again.
    for (auto* button : m_form->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
}

void TestCalFactors::cellEditingByKeys() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const CellColours* grid = m_form->colours();
    auto* edit = m_form->findChild<QLineEdit*>(QStringLiteral("Text_Edit"));
    // The cell's text before any edit, taken from the grid just read.
    const QString old = cell(grid, 2, 1);

    // A typed key replaces the text; Enter commits and marks the cell.
    typeInto(2, 1, QStringLiteral("-42"));
    QCOMPARE(cell(grid, 2, 1), QStringLiteral("-42"));
    QCOMPARE(colourOf(grid, 2, 1), GridColours::edited());

    // Escape drops the edit: old text, old colour.
    select(3, 2);
    // A typed "9" opens the editor on range 3 column 2; Escape then goes to the line edit.
    QTest::keyClicks(m_form->grid(), QStringLiteral("9"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
    // Column 2 holds the second factor, so the cell must still show the instrument's factor at
    // index 1 of range 3.
    QCOMPARE(cell(grid, 3, 2), QString::number(m_sim->instrument().calFactors()->active(3)[1]));
    QCOMPARE(colourOf(grid, 3, 2), QColor());

    // A double-click keeps the text with the caret at its end; Enter with the text unchanged
    // keeps the colour.
    select(4, 1);
    // The editor is opened through MSHFlexGridEdit with 32; the checks below show it starts with
    // the cell's own text and the caret after its last character.
    m_form->editor()->MSHFlexGridEdit(32);
    QCOMPARE(edit->text(), cell(grid, 4, 1));
    QCOMPARE(edit->cursorPosition(), edit->text().size());
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(colourOf(grid, 4, 1), QColor());

    // Down commits and moves to the next row; Up at the first row stays.
    select(5, 1);
    QTest::keyClicks(m_form->grid(), QStringLiteral("7"));
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(cell(grid, 5, 1), QStringLiteral("7"));
    // Row 5 is 0-based, so the current cell moved from range 5 to range 6.
    QCOMPARE(m_form->grid()->currentIndex().row(), 5);
    select(1, 3);
    QTest::keyClicks(m_form->grid(), QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_Up);
    // Row 0 is range 1: Up from the first row commits the edit but leaves the current row there.
    QCOMPARE(m_form->grid()->currentIndex().row(), 0);
    QCOMPARE(cell(grid, 1, 3), QStringLiteral("1"));
    Q_UNUSED(old);
}

void TestCalFactors::saveWritesOnlyEditedCellsAndColoursThem() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const CellColours* grid = m_form->colours();
    typeInto(1, 1, QStringLiteral("123"));
    typeInto(1, 2, QStringLiteral("2000000"));  // beyond what the instrument takes
    typeInto(1, 3, QStringLiteral("abc"));      // not a number: refused at entry, never sent
    typeInto(21, 5, QStringLiteral("-7.5"));    // rounded, halves to even
    // A changed text that is not marked is not written.
    m_form->model()->setText(2 - 1, 0, QStringLiteral("555"));
    // The cell being written is the current cell; it keeps its edited colour meanwhile.
    QColor colourWhileWriting;
    QModelIndex currentWhileWriting;
    // Called for every exchange; only the write of range 21 column 5 records the cell's colour and
    // the grid's current index at that moment.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form, [&](const QString& command) {
        // The command carries field index, range and value: column 5 is index 4, and -7.5 lies
        // halfway between -7 and -8, so rounding half to even gives -8.
        if (command != QLatin1String("CALIBRATION:SETCAL 4,21,-8")) return;
        colourWhileWriting = colourOf(grid, 21, 5);
        currentWhileWriting = m_form->grid()->currentIndex();
    });
    // From here sent() shows only what the save sends.
    m_sim->instrument().clearReceived();

    m_form->onSaveAllClicked();
    finish();

    QCOMPARE(colourWhileWriting, GridColours::edited());
    QCOMPARE(currentWhileWriting, m_form->colours()->index(21 - 1, 5 - 1));
    // The instrument says who it is, for the snapshot of the factors just read.
    // Then the ranges written to are read back.
    QCOMPARE(sent(), (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,123",
                                  "CALIBRATION:SETCAL 1,1,2000000", "CALIBRATION:SETCAL 4,21,-8",
                                  "CAL:PASSWORD 0", "CAL:PRINT 1", "CAL:PRINT 21"}));
    // What was not written, and why.
    QCOMPARE(m_status, QStringLiteral("2 written, 1 refused"));
    // The window's status line names the refused cell too, and says the mode was left.
    QVERIFY2(m_form->statusLine()->text().endsWith(
                 QStringLiteral(" · normal mode · 2 written, 1 refused (range 1 Negative *9)")),
             qPrintable(m_form->statusLine()->text()));
    // The only dialog is the report of the refused cell.
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const QString box = m_bench->dialogs.shown().first().text;
    QVERIFY(box.contains(QStringLiteral("1 cells refused: range 1 Negative (*9)")));
    // Written cells lose their colour, the refused cell takes the refused colour, and the cell
    // that held "abc" keeps its read text uncoloured.
    QCOMPARE(colourOf(grid, 1, 1), QColor());
    QCOMPARE(colourOf(grid, 1, 2), GridColours::refused());
    QCOMPARE(colourOf(grid, 1, 3), QColor());
    QVERIFY(cell(grid, 1, 3) != QLatin1String("abc"));
    QCOMPARE(colourOf(grid, 21, 5), QColor());
    const SimCalFactors& factors = *m_sim->instrument().calFactors();
    QCOMPARE(factors.active(1)[0], 123);
    QCOMPARE(factors.active(21)[4], -8);
    // The pass leaves setup mode even though one write was refused.
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
}

void TestCalFactors::passwordNeededStopsThePass() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(1, 1, QStringLiteral("1"));
    typeInto(1, 2, QStringLiteral("2"));
    // From now on the simulator answers every SETCAL with the password-needed acknowledgement.
    m_sim->instrument().addCommand(QStringLiteral("CALIBRATION:SETCAL"), [](const QString&) {
        return SimInstrument::ack(SimInstrument::CalibrationPasswordNeeded);
    });
    m_sim->instrument().clearReceived();
    m_form->onSaveAllClicked();
    finish();
    // The first refusal ends the pass: the second cell is never sent, and setup is still left.
    QCOMPARE(sent(), (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,1",
                                  "CAL:PASSWORD 0"}));
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    // The answer is reported in a box titled "Calibrator Setup".
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Password Needed"));
    QCOMPARE(m_bench->dialogs.shown().first().title, QStringLiteral("Calibrator Setup"));
    // Neither cell was written, so both stay marked for the next save.
    QCOMPARE(colourOf(m_form->colours(), 1, 1), GridColours::edited());
    QCOMPARE(colourOf(m_form->colours(), 1, 2), GridColours::edited());
}

void TestCalFactors::saveWithoutSetupModeSendsNothing() {
    // The simulator refuses the command that enters setup mode.
    m_sim->instrument().addCommand(QStringLiteral("SYSTEM:PASSWORD"), [](const QString&) {
        return SimInstrument::ack(SimInstrument::Refused);
    });
    // An edit typed into a grid that was never read from the instrument.
    typeInto(1, 1, QStringLiteral("1"));
    m_form->onSaveAllClicked();
    finish();
    // Nothing was read in this window: the factors are read for the snapshot first.
    QCOMPARE(sent().filter(QRegularExpression("^CAL:PRINT")).size(), 149);
    // After the 149 reads only the identity query and the attempt to enter setup go out: no SETCAL
    // and no "CAL:PASSWORD 0".
    QCOMPARE(sent().mid(149), (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518"}));
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Error entering setup mode"));
}

void TestCalFactors::noSnapshotNoWrite() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(1, 1, QStringLiteral("1"));
    // A folder that cannot be made: below a file.
    QTemporaryFile blocker;
    QVERIFY(blocker.open());
    m_bench->ctx.snapshotFolder = blocker.fileName() + QStringLiteral("/snapshots");
    m_sim->instrument().clearReceived();
    m_form->onSaveAllClicked();
    finish();
    // The identity query is the only command: without a snapshot, setup is not entered and nothing
    // is written.
    QCOMPARE(sent(), QStringList{"*IDN?"});
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QVERIFY(m_bench->dialogs.shown().first().text.contains("nothing was written"));
    QCOMPARE(m_bench->dialogs.shown().first().icon, MsgIcon::Critical);
    // The edit stays marked, ready for a save that can take its snapshot.
    QCOMPARE(colourOf(m_form->colours(), 1, 1), GridColours::edited());
}

// Backup and restore, each answered No and Yes; a declined question leaves the main status empty.
void TestCalFactors::backupAndRestore_data() {
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::newRow("backup declined") << false << false << "Backup Calibration" << "";
    QTest::newRow("backup") << false << true << "Backup Calibration"
                            << "Cal Factors backed up ok";
    QTest::newRow("restore declined") << true << false << "Restore Calibration" << "";
    QTest::newRow("restore") << true << true << "Restore Calibration" << "Cal Factors restored";
}

void TestCalFactors::backupAndRestore() {
    QFETCH(bool, restore);
    QFETCH(bool, confirmed);
    QFETCH(QString, title);
    QFETCH(QString, status);
    // The recorded dialogs give this answer to the next question box the window shows.
    m_bench->dialogs.answerNext(confirmed ? MsgResult::Yes : MsgResult::No);
    // The one row decides which of the two handlers runs.
    restore ? m_form->onRestoreClicked() : m_form->onBackupClicked();
    finish();

    // The first box shown is the confirmation question, asked in both cases.
    const MessageBoxRequest& box = m_bench->dialogs.shown().first();
    QCOMPARE(box.title, title);
    QCOMPARE(box.icon, MsgIcon::Question);
    QCOMPARE(box.buttons, MsgButtons::YesNo);
    QCOMPARE(box.defaultButton, MsgResult::No);
    QCOMPARE(m_status, status);
    const QStringList commands = sent();
    // A declined question sends nothing at all to the instrument.
    if (!confirmed) {
        QVERIFY(commands.isEmpty());
        return;
    }
    // Both operations run in calibration mode: its password, then "CR" to restore or "CB" to back
    // up, then "CAL:PASSWORD 0".
    QCOMPARE(commands.mid(0, 3), (QStringList{"CALIBRATE:PASSWORD 6942",
                                              restore ? "CR" : "CB", "CAL:PASSWORD 0"}));
    QCOMPARE(commands.size(), 3 + 149);  // then the grid is read again
    // The grid read after the operation is filled.
    QVERIFY(!cell(m_form->model(), 1, 1).isEmpty());
}

// Backs up, writes 4321 into range 3 column 2, reads it back to see it in the instrument, then
// restores and expects the value from before the write.
void TestCalFactors::backupEditRestoreRoundTrip() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const QString original = cell(m_form->model(), 3, 2);
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onBackupClicked();
    finish();
    typeInto(3, 2, QStringLiteral("4321"));
    m_form->onSaveAllClicked();
    finish();
    m_form->onLoadAllCalFactorsClicked();
    finish();
    QCOMPARE(cell(m_form->model(), 3, 2), QStringLiteral("4321"));
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onRestoreClicked();
    finish();
    QCOMPARE(cell(m_form->model(), 3, 2), original);
}

void TestCalFactors::refusedBackupIsReported() {
    // The simulator refuses the backup command.
    m_sim->instrument().addCommand(QStringLiteral("CB"), [](const QString&) {
        return SimInstrument::ack(SimInstrument::Refused);
    });
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onBackupClicked();
    finish();
    QCOMPARE(m_status, QStringLiteral("Error - Cal not backed up"));
    // Even after the refusal the third command leaves calibration mode.
    QCOMPARE(sent().at(2), QStringLiteral("CAL:PASSWORD 0"));
}

void TestCalFactors::anAnswerSentTwiceNeverShiftsTheRows() {
    // The second copy of range 20's answer is read as range 21's; range 21's own answer then
    // waits before range 22 is asked. Every row ends up holding its own range's factors.
    bool doubled = false;
    // The shaper is asked for each command's reply; only the first reply to range 20 is sent
    // twice, its second copy 60 ms after the first.
    m_sim->serialLine().engine().setReplyShaper([&doubled](const QString& command) {
        SimReplyShape shape;
        // The flag keeps the doubling to one reply, even if range 20 is asked for again.
        if (command == QLatin1String("CAL:PRINT 20") && !doubled) {
            doubled = true;
            shape.copies = 2;
            shape.copyGapMs = 60;
        }
        return shape;
    });
    m_form->onLoadAllCalFactorsClicked();
    finish();

    QVERIFY(doubled);
    // The extra copy is taken up without any message to the user.
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    const SimCalFactors& factors = *m_sim->instrument().calFactors();
    // Every range must be read, and every cell of its row must hold its own factor at that
    // position or be empty past its last factor.
    for (int range = 1; range <= CalFactors::LastRange; ++range) {
        QVERIFY(!m_form->model()->isRowUnread(range - 1));
        const QVector<qint32>& own = factors.active(range);
        for (int k = 0; k < CalFactors::GridColumns - 1; ++k) {
            const QString expected = k < own.size() ? QString::number(own.at(k)) : QString();
            QCOMPARE(cell(m_form->model(), range, k + 1), expected);
        }
    }
}

void TestCalFactors::tooLongReplyClearsTheGrid() {
    // Range 3 answers 80 lines, every other range two lines, "0" and "1", each ended by the done
    // acknowledgement.
    m_sim->instrument().addCommand(QStringLiteral("CAL:PRINT"), [](const QString& args) {
        QStringList lines;
        const int count = args == QLatin1String("3") ? 80 : 2;
        for (int i = 0; i < count; ++i) lines << QString::number(i);
        return SimInstrument::replyLines(lines) + SimInstrument::ack(SimInstrument::Done);
    });
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // The reply that is no factor list leaves its range empty and marked; the others stand.
    QCOMPARE(cell(m_form->model(), 1, 1), QStringLiteral("0"));
    // Range 1 holds the first of its two lines; range 3 is empty and marked unread, range 4 is
    // read.
    QCOMPARE(cell(m_form->model(), 3, 1), QString());
    QVERIFY(m_form->model()->isRowUnread(3 - 1));
    QVERIFY(!m_form->model()->isRowUnread(4 - 1));
    // Another command's answer, as far as the window can tell: read once more after the line
    // was put back in step, then left empty.
    QCOMPARE(sent().count(QStringLiteral("CAL:PRINT 3")), 2);
    QCOMPARE(sent().filter(QRegularExpression(QStringLiteral("^CAL:PRINT \\d+$"))).size(), 150);
    // The single message names the range whose reply was no factor list.
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QVERIFY(m_bench->dialogs.shown().first().text.contains(
        QStringLiteral("range 3 (%1) the reply was no list of factors").arg(rangeLabel(3))));
    // After the failure every button is usable again.
    for (auto* button : m_form->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
}

void TestCalFactors::silentInstrumentDoesNotHang() {
    // From here the simulated line answers nothing.
    m_sim->serialLine().setFault(SimFault::Silent);
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // Range 1 twice and range 2: after three unanswered in a row the rest are not asked, rather
    // than costing a time-out each.
    QCOMPARE(sent(), (QStringList{"CAL:PRINT 1", "CAL:PRINT 1", "CAL:PRINT 2"}));
    // One message covers all 149 ranges, starting with range 1.
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QVERIFY(m_bench->dialogs.shown().first().text.startsWith(
        QStringLiteral("149 ranges could not be read and are left empty: range 1 (")));
    // Row 0 is marked unread and empty, while the labels are still there without any read: range
    // 149 shows "149: Unused".
    QVERIFY(m_form->model()->isRowUnread(0));
    QCOMPARE(cell(m_form->model(), 1, 1), QString());
    QCOMPARE(label(m_form->model(), 149), QStringLiteral("149: Unused"));
    for (auto* button : m_form->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
}

void TestCalFactors::fileSaveAndLoad() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.cal"));
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // The next file dialog returns this path as the chosen file.
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileSaveClicked();
    finish();
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    const FileDialogRequest& save = m_bench->dialogs.fileDialogs().first();
    // The proposed file name is built from the virtual clock's date.
    QCOMPARE(save.initialPath, CalFactors::proposedFileName(m_bench->clock.currentDateTime().date()));
    // The filter is passed in this pipe-separated form.
    QCOMPARE(save.filter, QStringLiteral("Cal Files (*.cal)|*.cal|"));
    const QByteArray bytes = readWholeFile(path).value_or(QByteArray());
    // Each line starts with its range's label followed by " , "; 149 CR-LF pairs make one line per
    // range.
    QVERIFY(bytes.startsWith("001: 200mv DC , "));
    QCOMPARE(bytes.count("\r\n"), 149);

    // Change the instrument, then restore it from the file.
    const QString original = cell(m_form->model(), 11, 1);
    // The instrument's first factor of range 11 becomes 99 after the file was written, so the file
    // and the instrument now differ there.
    m_sim->instrument().calFactors()->setActive(11, 0, 99);
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileLoadClicked();
    finish();
    // Range 11's label and value come from the file, and the value is marked as an edit.
    QCOMPARE(label(m_form->model(), 11), QStringLiteral("011: 200uA DC"));
    QCOMPARE(cell(m_form->model(), 11, 1), original);
    QCOMPARE(colourOf(m_form->colours(), 11, 1), GridColours::edited());
    // Loaded from a file, the grid is compared with the instrument first: declined, nothing is
    // written.
    m_sim->instrument().clearReceived();
    // With a grid loaded from a file, a save first asks whether to write what differs.
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const MessageBoxRequest asked = m_bench->dialogs.shown().first();
    // One cell differs, range 11 column 1, so the text counts 1 factor in 1 range.
    QCOMPARE(asked.text,
             QStringLiteral("1 factors in 1 ranges differ from the instrument's values and are "
                            "marked in the grid.\r\nWrite them to the instrument?\r\n\r\n"
                            "To leave some out, answer No, choose \"Leave Out\" on those cells "
                            "(right click) and save again."));
    QCOMPARE(asked.title, QStringLiteral("Save To Calibrator"));
    QCOMPARE(asked.defaultButton, MsgResult::No);
    // Answered No by default, nothing is written and the instrument keeps 99.
    QCOMPARE(sent().filter(QRegularExpression("^CALIBRATION:SETCAL")).size(), 0);
    QCOMPARE(m_sim->instrument().calFactors()->active(11)[0], 99);

    // The recorded dialogs are emptied so the counts below cover only the second save.
    m_bench->dialogs.clear();
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(QString::number(m_sim->instrument().calFactors()->active(11)[0]), original);
    QCOMPARE(colourOf(m_form->colours(), 11, 1), QColor());
    // The one box here is the save question; the write itself reports nothing.
    QCOMPARE(m_bench->dialogs.shown().size(), 1);

    // Each write pass left a copy of what it was about to overwrite; the latest can be loaded
    // back as edited cells.
    const SnapshotStore store(m_bench->snapshotFolder.path());
    const QStringList snapshots =
        store.list(QStringLiteral("SIM00001"), SnapshotStore::Kind::Factors);
    // Two write passes ran, the declined one and the accepted one, and each left a snapshot.
    QCOMPARE(snapshots.size(), 2);
    const CalFactors::CalFile before =
        CalFactors::readCalFile(readWholeFile(snapshots.first()).value_or(QByteArray()));
    // Row 10 is range 11; field 0 of a row is its label, so value(1) is its first factor.
    QCOMPARE(before.rows.at(10).value(1), QStringLiteral("99"));
    // The snapshot is picked in the file dialog that "Restore Snapshot" opens.
    m_bench->dialogs.chooseNextFile(snapshots.first());
    m_form->onRestoreSnapshotClicked();
    finish();
    const FileDialogRequest& restore = m_bench->dialogs.fileDialogs().last();
    // That dialog starts in this instrument's snapshot folder, with a trailing slash.
    QCOMPARE(restore.initialPath, store.folder(QStringLiteral("SIM00001")) + QLatin1Char('/'));
    QCOMPARE(cell(m_form->model(), 11, 1), QStringLiteral("99"));
    // The snapshot's 99 comes back as an edit, not as a value already in the instrument.
    QCOMPARE(colourOf(m_form->colours(), 11, 1), GridColours::edited());
}

void TestCalFactors::fileDialogsCancelled() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const QString loaded = cell(m_form->model(), 1, 1);
    typeInto(2, 1, QStringLiteral("321"));
    // A cancelled dialog is no failure: nothing is said and nothing changes.
    m_bench->dialogs.chooseNextFile(QString());
    m_form->onFileSaveClicked();
    finish();
    m_bench->dialogs.chooseNextFile(QString());
    m_form->onFileLoadClicked();
    finish();
    // Both dialogs were shown, and no message followed either.
    QCOMPARE(m_bench->dialogs.fileDialogs().size(), 2);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    // The grid read from the instrument stays, headers, edit and all.
    QCOMPARE(m_form->model()->rowCount(), 149);
    QCOMPARE(header(m_form->model(), 2), QStringLiteral("Negative"));
    QCOMPARE(cell(m_form->model(), 1, 1), loaded);
    QCOMPARE(cell(m_form->model(), 2, 1), QStringLiteral("321"));
    QCOMPARE(colourOf(m_form->colours(), 2, 1), GridColours::edited());

    // A file that cannot be written is still reported.
    QTemporaryDir dir;
    // A file inside a folder that does not exist, so it cannot be written.
    m_bench->dialogs.chooseNextFile(dir.filePath(QStringLiteral("no folder/factors.cal")));
    m_form->onFileSaveClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    // The failed write is reported with a critical box.
    QCOMPARE(m_bench->dialogs.shown().last().text, QStringLiteral("Backup not saved"));
    QCOMPARE(m_bench->dialogs.shown().last().icon, MsgIcon::Critical);
}

// Two cancelled dialogs and a file one line longer than the grid; only the file gives a message.
void TestCalFactors::aLoadThatDoesNotHappenKeepsTheGrid_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("Load from File cancelled") << "cancel" << "";
    QTest::newRow("Restore Snapshot cancelled") << "snapshot" << "";
    QTest::newRow("a file that is no copy of the factors")
        << "long file" << "Calibration Settings Not Loaded";
}

void TestCalFactors::aLoadThatDoesNotHappenKeepsTheGrid() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Snapshots go to the temporary folder for this test.
    m_bench->ctx.snapshotFolder = dir.filePath(QStringLiteral("snapshots"));
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const QString loaded = cell(m_form->model(), 21, 2);
    QVERIFY(!loaded.isEmpty());
    typeInto(1, 1, QStringLiteral("123"));
    QCOMPARE(colourOf(m_form->colours(), 1, 1), GridColours::edited());
    if (how == QLatin1String("long file")) {
        const QString path = dir.filePath(QStringLiteral("long.cal"));
        QByteArray content;
        // 150 lines of the form "rN,5", one more than there are ranges.
        for (int i = 1; i <= 150; ++i) content += "r" + QByteArray::number(i) + ",5\r\n";
        QVERIFY(saveFileAtomically(path, content));
        m_bench->dialogs.chooseNextFile(path);
    }

    // The "cancel" and "snapshot" rows queue no file choice; the test treats this as the dialog
    // being cancelled.
    if (how == QLatin1String("snapshot")) {
        m_form->onRestoreSnapshotClicked();
    } else {
        m_form->onFileLoadClicked();
    }
    finish();

    // A cancelled dialog says nothing; a file that cannot be taken says so.
    QStringList said;
    for (const MessageBoxRequest& box : m_bench->dialogs.shown()) said << box.text;
    // Every box text shown, compared as a whole with the row's expected message.
    QCOMPARE(said, message.isEmpty() ? QStringList() : QStringList{message});
    // The unsaved edit and everything read before are still there, the edit still marked.
    QCOMPARE(cell(m_form->model(), 1, 1), QStringLiteral("123"));
    QCOMPARE(colourOf(m_form->colours(), 1, 1), GridColours::edited());
    QCOMPARE(cell(m_form->model(), 21, 2), loaded);
    QCOMPARE(label(m_form->model(), 1), QStringLiteral("001: 200mv DC"));
}

void TestCalFactors::uncertaintiesKeepTheirGridWhenAFileCannotBeRead() {
    QTemporaryDir dir;
    // A second window, for uncertainties, built on the same context.
    UncertaintiesWindow window(m_bench->ctx);
    window.show();
    // The cell is edited through the model, so it holds "2.5" in the Edited state before the load.
    QVERIFY(window.model()->edit(0, 0, QStringLiteral("2.5")));
    const QString path = dir.filePath(QStringLiteral("newer.uncert"));
    // A file the window cannot read as uncertainties.
    QVERIFY(saveFileAtomically(path, "Uncertainties 99\r\n200mV DC,1\r\n"));

    // FileLoad is given the path directly, without a file dialog.
    window.FileLoad(path);
    finish();

    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QVERIFY(m_bench->dialogs.shown().first().text.startsWith(
        QStringLiteral("Error loading uncertainties: ")));
    // The failed load leaves both the text and its Edited state.
    QCOMPARE(window.model()->text(0, 0), QStringLiteral("2.5"));
    QCOMPARE(window.model()->state(0, 0), CellState::Edited);
}

// A file of exactly 149 lines loads; 150, 160 and 65536 lines are refused.
void TestCalFactors::fileOfMoreThan149Lines_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("149 lines: one per range") << 149 << true;
    QTest::newRow("150 lines") << 150 << false;
    QTest::newRow("160 lines") << 160 << false;
    QTest::newRow("64k lines") << 65536 << false;
}

void TestCalFactors::fileOfMoreThan149Lines() {
    QFETCH(int, lines);
    QFETCH(bool, loaded);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.cal"));
    QByteArray content;
    // The rows of unused ranges take no value, so they hold none here.
    for (int i = 1; i <= lines; ++i)
        content += "r" + QByteArray::number(i) + (rangeIsUsed(i) ? " , 5,\r\n" : " , \r\n");
    QVERIFY(saveFileAtomically(path, content));
    m_bench->dialogs.chooseNextFile(path);
    // The row count of the grid before the load, which here has not been read.
    const int rowsBefore = m_form->model()->rowCount();
    // Spies on the model's row, header and cell change signals during the load.
    QSignalSpy rowsInserted(m_form->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy labelsChanged(m_form->model(), &QAbstractItemModel::headerDataChanged);
    QSignalSpy cellsChanged(m_form->model(), &QAbstractItemModel::dataChanged);

    m_form->onFileLoadClicked();
    finish();

    // A file longer than the grid is refused whole: none of its rows can be written.
    QCOMPARE(label(m_form->model(), 149), loaded ? QStringLiteral("r149") : QString());
    // Range 1 is a used range, so its first factor is 5 and marked as an edit.
    QCOMPARE(cell(m_form->model(), 1, 1), loaded ? QStringLiteral("5") : QString());
    QCOMPARE(colourOf(m_form->colours(), 1, 1), loaded ? GridColours::edited() : QColor());
    // Refused, it leaves the grid as it was.
    QCOMPARE(m_form->model()->rowCount(), loaded ? 149 : rowsBefore);
    if (loaded) {
        QVERIFY(m_bench->dialogs.shown().isEmpty());
    } else {
        QCOMPARE(m_bench->dialogs.shown().size(), 1);
        QCOMPARE(m_bench->dialogs.shown().last().text,
                 QStringLiteral("Calibration Settings Not Loaded"));
        QCOMPARE(m_bench->dialogs.shown().last().icon, MsgIcon::Critical);
    }
    // The grid is filled in one piece, never row by row.
    QCOMPARE(rowsInserted.size(), 0);
    QCOMPARE(labelsChanged.size(), 0);
    QCOMPARE(cellsChanged.size(), 0);
}

void TestCalFactors::exitDuringALoadStopsItAndCloses() {
    // Exit stays usable while the grid is read: it stops the read at its next exchange, and
    // the read must not run on a deleted window.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                if (command == QLatin1String("CAL:PRINT 5")) {
                    // The click is put on the virtual clock rather than made inside the exchange
                    // signal.
                    m_bench->clock.callAfter(0, nullptr, [this] {
                        m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->click();
                    });
                }
            });
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // Right after finish() the window still exists but is hidden.
    QVERIFY(m_form);
    QVERIFY(!m_form->isVisible());
    // Ranges 1 to 5 were asked for, and nothing after.
    QCOMPARE(sent().size(), 5);
    // Closed on purpose: the ranges the stop left unasked are no failure to report.
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    // QTRY_VERIFY keeps processing events until the window has deleted itself.
    QTRY_VERIFY(!m_form);
}

void TestCalFactors::reopenedDuringALoadStaysOpen() {
    // Exit, then "Calibration Factors" again, both while the read runs: the window the
    // technician now looks at must not vanish when the (stopped) read ends.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                if (command == QLatin1String("CAL:PRINT 5")) {
                    // Closed and shown again inside the exchange of range 5.
                    m_form->close();
                    m_form->show();
                }
            });
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // Runs any pending deferred deletes, so a deleteLater from the close would take effect before
    // the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_form);
    QVERIFY(m_form->isVisible());
    // The read stopped after range 5, quietly, and the grid does not pass for the whole table:
    // the ranges it did not come to are marked as not read.
    QCOMPARE(sent().size(), 5);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    const SimCalFactors& factors = *m_sim->instrument().calFactors();
    QCOMPARE(cell(m_form->model(), 5, 1), QString::number(factors.active(5).at(0)));
    QVERIFY(!m_form->model()->isRowUnread(5 - 1));
    // Sampled ranges after the stop are marked unread.
    for (int range : {6, 21, 149}) QVERIFY(m_form->model()->isRowUnread(range - 1));
    for (auto* button : m_form->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
    // Nor does the writer take it for the instrument's values: a save reads them first.
    m_sim->instrument().disconnect(m_form);
    typeInto(1, 1, QStringLiteral("77"));
    m_sim->instrument().clearReceived();
    m_form->onSaveAllClicked();
    finish();
    QStringList readFirst;
    for (int range = 1; range <= CalFactors::LastRange; ++range)
        readFirst << CalFactors::calPrintCommand(range);
    // The save reads all 149 ranges for its snapshot before it asks the instrument who it is.
    QCOMPARE(sent().mid(0, 150), readFirst + QStringList{"*IDN?"});
    QCOMPARE(factors.active(1).at(0), 77);
}

void TestCalFactors::closingDuringASaveStopsItQuietly() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(2, 1, QStringLiteral("101"));
    typeInto(2, 2, QStringLiteral("-102"));
    typeInto(41, 1, QStringLiteral("103"));
    // Exit during the first write, then the window is opened again to look at it.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                // The handler fires on the first write, range 2 column 1.
                if (command == QLatin1String("CALIBRATION:SETCAL 0,2,101")) {
                    m_form->close();
                    m_form->show();
                }
            });
    m_sim->instrument().clearReceived();

    m_form->onSaveAllClicked();
    finish();

    // Nothing more is written, nothing read back; setup mode is left all the same.
    QCOMPARE(sent(), (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518",
                                  "CALIBRATION:SETCAL 0,2,101", "CAL:PASSWORD 0"}));
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    // What was written says so; what was not stays marked for the next save.
    QCOMPARE(m_status, QStringLiteral("1 written, 2 not sent"));
    QCOMPARE(m_sim->instrument().calFactors()->active(2).at(0), 101);
    // The written cell loses its colour; the two not sent keep theirs.
    QCOMPARE(colourOf(m_form->colours(), 2, 1), QColor());
    QCOMPARE(colourOf(m_form->colours(), 2, 2), GridColours::edited());
    QCOMPARE(colourOf(m_form->colours(), 41, 1), GridColours::edited());
    // Range 41 in the instrument does not hold the unsent 103.
    QVERIFY(m_sim->instrument().calFactors()->active(41).at(0) != 103);
}

void TestCalFactors::cellEditedWhileItIsWrittenStaysMarked() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(1, 1, QStringLiteral("123"));
    const CellColours* grid = m_form->colours();
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this, grid](const QString& command) {
                // While range 1 column 1 is being written, the same cell is edited again to 456.
                if (command.startsWith(QLatin1String("CALIBRATION:SETCAL 0,1,"))) {
                    typeInto(1, 1, QStringLiteral("456"));
                }
            });
    m_form->onSaveAllClicked();
    finish();
    // The instrument got the text that was there when the write began.
    QCOMPARE(m_sim->instrument().calFactors()->active(1)[0], 123);
    // The newer text stays and stays marked, since it was not written.
    QCOMPARE(cell(grid, 1, 1), QStringLiteral("456"));
    QCOMPARE(colourOf(grid, 1, 1), GridColours::edited());
    // The next pass writes the new text.
    m_sim->instrument().disconnect(m_form);
    m_form->onSaveAllClicked();
    finish();
    // The second pass writes 456 and clears the mark.
    QCOMPARE(m_sim->instrument().calFactors()->active(1)[0], 456);
    QCOMPARE(colourOf(grid, 1, 1), QColor());
}

void TestCalFactors::operationButtonsWaitDuringASave() {
    // A read started in the middle of a write pass would take the pass's acknowledgement as a
    // factor list; the operation buttons wait for the pass, Exit does not.
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(1, 1, QStringLiteral("7"));
    // Both start opposite to what is expected, so the checks fail if no write was ever exchanged.
    bool loadEnabled = true;
    bool exitEnabled = false;
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this, &loadEnabled, &exitEnabled](const QString& command) {
                if (!command.startsWith(QLatin1String("CALIBRATION:SETCAL"))) return;
                // The load button must be disabled while a SETCAL is exchanged, while Exit stays
                // enabled.
                loadEnabled = m_form->findChild<QPushButton*>(QStringLiteral("Command_LoadAllCalFactors"))->isEnabled();
                exitEnabled = m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->isEnabled();
            });
    m_form->onSaveAllClicked();
    finish();
    QVERIFY(!loadEnabled);
    QVERIFY(exitEnabled);
    // After the pass all buttons are usable again.
    for (auto* button : m_form->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
}

void TestCalFactors::threeEditedCellsAreWrittenReadBackAndLogged() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(2, 1, QStringLiteral("101"));
    typeInto(2, 2, QStringLiteral("-102"));
    typeInto(41, 1, QStringLiteral("103"));
    m_sim->instrument().clearReceived();

    m_form->onSaveAllClicked();
    finish();

    // The writes follow range and column order, and the two ranges written to, 2 and 41, are each
    // read back once.
    QCOMPARE(sent(), (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,2,101",
                                  "CALIBRATION:SETCAL 1,2,-102", "CALIBRATION:SETCAL 0,41,103",
                                  "CAL:PASSWORD 0", "CAL:PRINT 2", "CAL:PRINT 41"}));
    QCOMPARE(m_status, QStringLiteral("3 written"));
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    // The change log path comes from the snapshot store and the instrument identifier.
    QFile log(TableWriter::changeLogPath(SnapshotStore(m_bench->snapshotFolder.path()),
                                         QStringLiteral("SIM00001")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString record = QString::fromUtf8(log.readAll());
    // One ": written" entry per cell, each with its old and new text, then a result line.
    QCOMPARE(record.count(QStringLiteral(": written")), 3);
    QVERIFY(record.contains(QStringLiteral("range 2 Positive: '")));
    QVERIFY(record.contains(QStringLiteral("-> '-102': written")));
    QVERIFY(record.contains(QStringLiteral("range 41 Positive: '")));
    QVERIFY(record.contains(QStringLiteral("result: 3 written")));
}

void TestCalFactors::aRefusingRangeLeavesTheOthersWritable() {
    SimCalFactors* factors = m_sim->instrument().calFactors();
    // Range 2 answers only "*2"; every other range gets the simulator's normal print.
    m_sim->instrument().addCommand(QStringLiteral("CAL:PRINT"), [factors](const QString& args) {
        return args == QLatin1String("2") ? QStringLiteral("*2\r\n") : factors->print(args);
    });
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // Row 1 is range 2, which stays unread and empty while range 3 is read.
    QVERIFY(m_form->model()->isRowUnread(1));
    QCOMPARE(cell(m_form->model(), 2, 1), QString());
    QCOMPARE(cell(m_form->model(), 3, 1), QString::number(factors->active(3).at(0)));
    // The unread row has a background brush of its own.
    QVERIFY(m_form->colours()->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().style() !=
            Qt::NoBrush);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QVERIFY(m_bench->dialogs.shown().first().text.contains(
        QStringLiteral("range 2 (%1) answered *2").arg(rangeLabel(2))));
    // The read's report is emptied so the save's dialogs can be counted alone.
    m_bench->dialogs.clear();

    typeInto(1, 1, QStringLiteral("201"));
    typeInto(3, 1, QStringLiteral("203"));
    // Ranges 1 and 3 are written even though range 2 between them was never read.
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(factors->active(1).at(0), 201);
    QCOMPARE(factors->active(3).at(0), 203);
    QCOMPARE(m_status, QStringLiteral("2 written"));
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);

    // "Save to File" keeps the unread range as its label with no fields.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("partial.cal"));
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileSaveClicked();
    finish();
    const CalFactors::CalFile saved =
        CalFactors::readCalFile(readWholeFile(path).value_or(QByteArray()));
    // Row 1 of the file is range 2: only its label, with no factor fields.
    QCOMPARE(saved.rows.at(1), QStringList{rangeLabel(2)});
    QCOMPARE(saved.rows.at(2).value(1), QStringLiteral("203"));
}

void TestCalFactors::aReadCountsItsRangesAndStops() {
    QProgressBar* bar = m_form->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    QString textAtRange20;
    int barAtRange20 = -1;
    bool stopShown = false;
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [&, this](const QString& command) {
                // At range 20's exchange the progress text, bar value and stop button are
                // recorded, then a stop click is put on the virtual clock.
                if (command != QLatin1String("CAL:PRINT 20")) return;
                textAtRange20 = m_form->progressText()->text();
                barAtRange20 = bar->value();
                stopShown = m_form->stopButton()->isVisible() && m_form->stopButton()->isEnabled();
                m_bench->clock.callAfter(0, nullptr, [this] { m_form->stopButton()->click(); });
            });
    m_form->onLoadAllCalFactorsClicked();
    finish();

    QCOMPARE(textAtRange20, QStringLiteral("Reading range 20 of 149 — ") + rangeLabel(20));
    // The bar counts ranges finished before the one being read: while range 20 is read it shows
    // 19.
    QCOMPARE(barAtRange20, 19);
    QCOMPARE(bar->maximum(), 149);
    QVERIFY(stopShown);
    // Stopped at the next exchange: range 21 is never asked for, and nothing is reported as
    // a failure of the instrument.
    QCOMPARE(sent().constLast(), QStringLiteral("CAL:PRINT 20"));
    QVERIFY(!sent().contains(QStringLiteral("CAL:PRINT 21")));
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QVERIFY(m_form->isVisible());
    // Range 21 was never asked, so it is marked unread; range 20 was read.
    QVERIFY(m_form->model()->isRowUnread(21 - 1));
    QVERIFY(!m_form->model()->isRowUnread(20 - 1));
    QVERIFY(m_form->statusLine()->text().endsWith(
        QStringLiteral("Read stopped after 20 of 149 ranges")));
    // The progress text is hidden once the read has stopped.
    QVERIFY(!m_form->progressText()->isVisible());

    // A whole read says how many ranges it read.
    m_sim->instrument().disconnect(m_form);
    m_form->onLoadAllCalFactorsClicked();
    finish();
    QVERIFY(m_form->statusLine()->text().endsWith(QStringLiteral("149 ranges read")));
    // A complete read leaves the bar at its maximum of 149.
    QCOMPARE(bar->value(), 149);
}

void TestCalFactors::stopDuringASaveWritesNoMoreAndLeavesSetup() {
    m_form->onLoadAllCalFactorsClicked();
    finish();
    typeInto(2, 1, QStringLiteral("101"));
    typeInto(2, 2, QStringLiteral("-102"));
    typeInto(41, 1, QStringLiteral("103"));
    QString progress;
    QString modeWhileWriting;
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [&, this](const QString& command) {
                // At the first write the progress text and session mode are recorded, then a stop
                // click is put on the virtual clock.
                if (command != QLatin1String("CALIBRATION:SETCAL 0,2,101")) return;
                progress = m_form->progressText()->text();
                modeWhileWriting = m_bench->ctx.session.status().modeText();
                m_bench->clock.callAfter(0, nullptr, [this] { m_form->stopButton()->click(); });
            });
    m_sim->instrument().clearReceived();
    m_form->onSaveAllClicked();
    finish();

    // The progress names the pass's first of three cells, row 1 column 0, which is range 2 column
    // 1.
    QCOMPARE(progress, QStringLiteral("Writing 1 of 3 — ") + m_form->model()->cellName(1, 0));
    QCOMPARE(modeWhileWriting, QStringLiteral("setup mode"));
    QCOMPARE(sent(), (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518",
                                  "CALIBRATION:SETCAL 0,2,101", "CAL:PASSWORD 0"}));
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    // Setup is left both in the instrument and in the session's status.
    QCOMPARE(m_bench->ctx.session.status().modeText(), QStringLiteral("normal mode"));
    QCOMPARE(m_status, QStringLiteral("1 written, 2 not sent"));
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QVERIFY(m_form->isVisible());
}

void TestCalFactors::closingDuringAReadAsksFirst() {
    // The window is given the bench's dialogs for its questions.
    m_form->setDialogs(m_bench->dialogs);
    // "No": the read goes on to the end and the window stays.
    m_bench->dialogs.answerNext(MsgResult::No);
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [this](const QString& command) {
                // Closing at range 5 asks "Stop?" instead of closing at once.
                if (command == QLatin1String("CAL:PRINT 5")) m_form->close();
            });
    m_form->onLoadAllCalFactorsClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().at(0).title, QStringLiteral("Stop?"));
    QVERIFY(m_form->isVisible());
    // Answered No, the read went on to the last range.
    QVERIFY(sent().contains(QStringLiteral("CAL:PRINT 149")));

    // "Yes": stopped at the next exchange, and the window goes.
    m_bench->dialogs.clear();
    m_sim->instrument().clearReceived();
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onLoadAllCalFactorsClicked();
    finish();
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    // Answered Yes, the read stops at its next exchange, so range 7 is never asked.
    QVERIFY(!sent().contains(QStringLiteral("CAL:PRINT 7")));
    QVERIFY(!m_form || !m_form->isVisible());
}

void TestCalFactors::backupShowsTheTimeItTakes() {
    m_bench->dialogs.answerNext(MsgResult::Yes);
    QString waiting;
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form,
            [&, this](const QString& command) {
                // The backup inside the instrument takes 5 s; everything else answers at once.
                m_sim->serialLine().setReplyDelayMs(command == QLatin1String("CB") ? 5000 : 0);
                if (command != QLatin1String("CB")) return;
                // 3 s on the virtual clock after the backup command is exchanged, the progress
                // text is read while the reply is still awaited.
                m_bench->clock.callAfter(3000, nullptr, [&, this] {
                    waiting = m_form->progressText()->text();
                });
            });
    m_form->onBackupClicked();
    finish();
    // The text shows 3 seconds elapsed out of 120.
    QCOMPARE(waiting, QStringLiteral("Backing up inside the instrument: 3 s of 120 s"));
}

void TestCalFactors::editsAreTakenBackAndDoneAgainByKeys() {
    // The window must be active for the keyboard shortcuts to reach it.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const QString loaded = cell(m_form->model(), 1, 1);
    typeInto(1, 1, QStringLiteral("123"));
    QCOMPARE(colourOf(m_form->colours(), 1, 1), GridColours::edited());
    // Another cell is made current, to see that undo moves back to the cell it changes.
    select(5, 5);

    // Ctrl+Z takes the edit back: the read text and no colour.
    QTest::keyClick(m_form->grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(cell(m_form->model(), 1, 1), loaded);
    QCOMPARE(colourOf(m_form->colours(), 1, 1), QColor());
    // The technician sees the cell that changed back.
    QCOMPARE(m_form->grid()->currentIndex(), m_form->colours()->index(0, 0));
    // Ctrl+Y does it again, mark and all.
    QTest::keyClick(m_form->grid(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(cell(m_form->model(), 1, 1), QStringLiteral("123"));
    QCOMPARE(colourOf(m_form->colours(), 1, 1), GridColours::edited());
    // Undo, then Ctrl+Shift+Z, which also redoes the edit.
    QTest::keyClick(m_form->grid(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(m_form->grid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(cell(m_form->model(), 1, 1), QStringLiteral("123"));
    // None of these keys opened the editor.
    QVERIFY(!m_form->editor()->isEditing());

    // A write starts a new history: what was written cannot be taken back as if it were not.
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(m_sim->instrument().calFactors()->active(1).at(0), 123);
    // After the write, Ctrl+Z has nothing to take back.
    QTest::keyClick(m_form->grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(cell(m_form->model(), 1, 1), QStringLiteral("123"));
    QCOMPARE(colourOf(m_form->colours(), 1, 1), QColor());

    // So does a read.
    typeInto(2, 1, QStringLiteral("77"));
    m_form->onLoadAllCalFactorsClicked();
    finish();
    const QString reread = cell(m_form->model(), 2, 1);
    // The read replaces the unwritten 77 with the instrument's value.
    QVERIFY(reread != QLatin1String("77"));
    // After the read, Ctrl+Z does not bring back the 77.
    QTest::keyClick(m_form->grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(cell(m_form->model(), 2, 1), reread);
    QCOMPARE(colourOf(m_form->colours(), 2, 1), QColor());
}

// Exit and the close button answered No, Exit answered Yes, and a close with nothing edited, which
// asks nothing.
void TestCalFactors::closingWithUnwrittenEditsAsks_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("byExit");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Exit, answered No") << true << true << MsgResult::No << false;
    QTest::newRow("close button, answered No") << true << false << MsgResult::No << false;
    QTest::newRow("Exit, answered Yes") << true << true << MsgResult::Yes << true;
    QTest::newRow("nothing edited") << false << true << MsgResult::No << true;
}

void TestCalFactors::closingWithUnwrittenEditsAsks() {
    QFETCH(bool, edited);
    QFETCH(bool, byExit);
    QFETCH(MsgResult, answer);
    QFETCH(bool, closes);
    m_form->onLoadAllCalFactorsClicked();
    finish();
    // Rows without an edit close a window that has nothing to lose.
    if (edited) typeInto(3, 2, QStringLiteral("4567"));
    // Queued even when no question will come; the count of boxes below tells whether one was
    // asked.
    m_bench->dialogs.answerNext(answer);
    if (byExit)
        m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->click();
    else
        m_form->close();
    finish();
    // Processes pending events so a close or deletion can take effect.
    QTest::qWait(0);

    QCOMPARE(m_bench->dialogs.shown().size(), edited ? 1 : 0);
    if (edited) {
        const MessageBoxRequest& asked = m_bench->dialogs.shown().first();
        QCOMPARE(asked.text, QStringLiteral("There are changes that have not been written to "
                                            "the instrument. Close and lose them?"));
        QCOMPARE(asked.buttons, MsgButtons::YesNo);
        QCOMPARE(asked.defaultButton, MsgResult::No);
    }
    if (closes) {
        // The window is either deleted or hidden.
        QTRY_VERIFY(!m_form || !m_form->isVisible());
        return;
    }
    QVERIFY(m_form->isVisible());
    QCOMPARE(cell(m_form->model(), 3, 2), QStringLiteral("4567"));
    QCOMPARE(colourOf(m_form->colours(), 3, 2), GridColours::edited());
    // Asked again the next time, and closed when the answer is yes.
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->close();
    QTRY_VERIFY(!m_form || !m_form->isVisible());
    // Both the first question and this second one were recorded.
    QCOMPARE(m_bench->dialogs.shown().size(), 2);
}

void TestCalFactors::aFileGridShowsWhatDiffersAndALeftOutCellIsNotWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("factors.cal"));
    m_form->onLoadAllCalFactorsClicked();
    finish();
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileSaveClicked();
    finish();
    // The values as read and saved to the file, before the instrument changes.
    const QString original11 = cell(m_form->model(), 11, 1);
    const QString original12 = cell(m_form->model(), 12, 3);
    // The instrument changes under the file in two places.
    m_sim->instrument().calFactors()->setActive(11, 0, 99);
    m_sim->instrument().calFactors()->setActive(12, 2, 98);
    m_bench->dialogs.chooseNextFile(path);
    m_form->onFileLoadClicked();
    finish();

    m_sim->instrument().clearReceived();
    // The save is declined; the comparison it made stays in the grid.
    m_bench->dialogs.answerNext(MsgResult::No);
    m_form->onSaveAllClicked();
    finish();
    QCOMPARE(sent().filter(QRegularExpression("^CALIBRATION:SETCAL")), QStringList());
    QList<QPair<int, int>> marked;
    QList<QPair<int, int>> edited;
    const CellTable* model = m_form->model();
    // Every cell is scanned for the differs mark and the Edited state.
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->differs(row, column)) marked.append({row, column});
            if (model->state(row, column) == CellState::Edited) edited.append({row, column});
        }
    }
    // Exactly the two cells that would change the instrument are marked, and the cells it
    // holds already are no longer edits.
    const QList<QPair<int, int>> differing{{10, 0}, {11, 2}};
    QCOMPARE(marked, differing);
    QCOMPARE(edited, differing);
    // The grid keeps the instrument's text beside the file's.
    QCOMPARE(model->instrumentText(10, 0), QStringLiteral("99"));
    // A differing cell is drawn bold; its neighbour is not.
    QVERIFY(m_form->colours()->index(10, 0).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!m_form->colours()->index(10, 1).data(Qt::FontRole).value<QFont>().bold());

    // The technician keeps the instrument's value in one of them.
    select(12, 3);
    // Leaving out the current cell, range 12 column 3, takes the instrument's 98 and drops the
    // mark.
    m_form->leaveOutCurrent();
    QCOMPARE(cell(model, 12, 3), QStringLiteral("98"));
    QCOMPARE(colourOf(m_form->colours(), 12, 3), QColor());

    m_sim->instrument().clearReceived();
    m_bench->dialogs.clear();
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_form->onSaveAllClicked();
    finish();
    // The question now counts only the one cell still differing.
    QVERIFY(m_bench->dialogs.shown().first().text.startsWith(
        QStringLiteral("1 factors in 1 ranges differ")));
    const QStringList written = sent().filter(QRegularExpression("^CALIBRATION:SETCAL"));
    // Only range 11 column 1 is written, with the file's value.
    QCOMPARE(written, QStringList{QStringLiteral("CALIBRATION:SETCAL 0,11,") + original11});
    QCOMPARE(QString::number(m_sim->instrument().calFactors()->active(11).at(0)), original11);
    QCOMPARE(m_sim->instrument().calFactors()->active(12).at(2), 98);
    QVERIFY(original12 != QLatin1String("98"));
    // Once written, range 11 column 1 no longer differs.
    QVERIFY(!model->differs(10, 0));
}

void TestCalFactors::legendNamesTheColoursOfThisGrid() {
    QWidget* legend = m_form->legend();
    QVERIFY(legend->isVisible());
    QStringList meanings;
    QStringList swatches;
    for (const QLabel* label : legend->findChildren<QLabel*>()) {
        // Every label must have an accessible name; a failing check shows the label's text.
        const QString name = label->accessibleName();
        QVERIFY2(!name.isEmpty(), qPrintable(label->text()));
        // "Cell colour for: " is 17 characters, so mid(17) leaves the meaning the swatch is named
        // by.
        if (name.startsWith(QStringLiteral("Cell colour for: ")))
            swatches << name.mid(17);
        else
            meanings << label->text();
    }
    // Each swatch is named by what it means, so a screen reader says more than "label".
    QCOMPARE(swatches, meanings);
    // The factor grid shows a cell being written in the edited colour, so that colour has no
    // entry of its own; its unread rows are hatched.
    QCOMPARE(meanings, (QStringList{"edited, not written", "refused by the instrument",
                                    "no answer to the write", "cannot be written", "not read",
                                    "differs from the instrument (bold)"}));
}

// Supplies main(), which creates the application object and runs each private slot as a test, with
// init() and cleanup() around it.
QTEST_MAIN(TestCalFactors)
#include "tst_calfactors.moc"
