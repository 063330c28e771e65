/*
 * Checks CellTable's undo and redo history, and leaving a cell out of a write, with no view
 * attached. Each test fills the table through reset and fill, edits cells, and compares texts,
 * states and the index that undo or redo hands back; that index is invalid when there is no step
 * to take. A setState adds nothing to the history, and each edit that changes a text is one step.
 * Each of four kinds of new content drops every step. A leaveOut on a cell that markDifferences
 * marked is one more step.
 */
#include "caldata/CellTable.h"

#include <QSignalSpy>
#include <QtTest>

// Lets a CellState travel through a QTest data column and come back out through QFETCH.
Q_DECLARE_METATYPE(CellState)

namespace {
// A 3 x 2 table read from the instrument: every value clean.
void fillAsRead(CellTable& table) {
    // Each row is a label, then the Positive and the Negative text, so cell (1, 0) reads "20" and
    // cell (0, 1) reads "11".
    table.reset(0, {QStringLiteral("Positive"), QStringLiteral("Negative")});
    table.fill({{QStringLiteral("r1"), QStringLiteral("10"), QStringLiteral("11")},
                {QStringLiteral("r2"), QStringLiteral("20"), QStringLiteral("21")},
                {QStringLiteral("r3"), QStringLiteral("30"), QStringLiteral("31")}},
               3, CellState::Clean);
}
}  // namespace

// Taking back the technician's edits, and leaving cells out of a write from a file, on the
// cell table alone.
class TestCellHistory : public QObject {
    Q_OBJECT
private slots:
    void undoRestoresTextAndState_data();
    void undoRestoresTextAndState();
    void stepsGoBackInOrderAndANewEditDropsTheRedo();
    void aNewFillingStartsANewHistory_data();
    void aNewFillingStartsANewHistory();
    void aLeftOutCellTakesTheInstrumentValue();
};

// Five states a cell may hold before an edit; undo must bring back that state, not simply Clean.
void TestCellHistory::undoRestoresTextAndState_data() {
    QTest::addColumn<CellState>("before");
    QTest::newRow("as read") << CellState::Clean;
    QTest::newRow("refused by the instrument") << CellState::Refused;
    QTest::newRow("no answer to its write") << CellState::Failed;
    QTest::newRow("written") << CellState::Accepted;
    QTest::newRow("edited before") << CellState::Edited;
}

void TestCellHistory::undoRestoresTextAndState() {
    QFETCH(CellState, before);
    CellTable table;
    fillAsRead(table);
    // setState is no edit, so the history is still empty straight after it.
    table.setState(1, 0, before);
    QVERIFY(!table.canUndo());
    QVERIFY(table.edit(1, 0, QStringLiteral("25")));

    const QModelIndex undone = table.undo();
    QCOMPARE(undone, table.index(1, 0));
    QCOMPARE(table.text(1, 0), QStringLiteral("20"));
    // Undo restores the state as well as the text, so a Refused cell goes back to Refused.
    QCOMPARE(table.state(1, 0), before);
    QVERIFY(!table.canUndo());

    const QModelIndex redone = table.redo();
    QCOMPARE(redone, table.index(1, 0));
    QCOMPARE(table.text(1, 0), QStringLiteral("25"));
    // Redo replays the edit itself, so the cell is Edited whatever it was before.
    QCOMPARE(table.state(1, 0), CellState::Edited);
    QVERIFY(!table.canRedo());
    // Nothing else moved.
    QCOMPARE(table.text(0, 0), QStringLiteral("10"));
    QCOMPARE(table.state(0, 0), CellState::Clean);
}

// Three edits make three steps, undone newest first; an edit made while a redo waits drops that
// redo.
void TestCellHistory::stepsGoBackInOrderAndANewEditDropsTheRedo() {
    CellTable table;
    fillAsRead(table);
    // Watches dataChanged to see that each step tells the view which cell moved.
    QSignalSpy shown(&table, &CellTable::dataChanged);
    QVERIFY(table.edit(0, 0, QStringLiteral("1")));
    QVERIFY(table.edit(0, 0, QStringLiteral("2")));
    QVERIFY(table.edit(2, 1, QStringLiteral("3")));
    // An unchanged or refused text is no edit, so no step.
    QVERIFY(!table.edit(2, 1, QStringLiteral("3")));

    QCOMPARE(table.undo(), table.index(2, 1));
    QCOMPARE(table.text(2, 1), QStringLiteral("31"));
    // The second undo of (0, 0) gives "1", the first edit's text: two edits of one cell are two
    // steps.
    QCOMPARE(table.undo(), table.index(0, 0));
    QCOMPARE(table.text(0, 0), QStringLiteral("1"));
    QCOMPARE(table.state(0, 0), CellState::Edited);
    // Only the third undo reaches the read "10", and the state goes back to Clean with it.
    QCOMPARE(table.undo(), table.index(0, 0));
    QCOMPARE(table.text(0, 0), QStringLiteral("10"));
    QCOMPARE(table.state(0, 0), CellState::Clean);
    // With no step left, undo returns an invalid index and leaves the cells as they are.
    QVERIFY(!table.undo().isValid());
    // The view hears of every step, so the cell's colour follows.
    QCOMPARE(shown.last().at(0).value<QModelIndex>(), table.index(0, 0));

    QCOMPARE(table.redo(), table.index(0, 0));
    QCOMPARE(table.text(0, 0), QStringLiteral("1"));
    QVERIFY(table.canRedo());
    // A new edit of another cell while a redo waits empties the redo side; the redone "1" stays.
    QVERIFY(table.edit(1, 1, QStringLiteral("7")));
    QVERIFY(!table.canRedo());
    QVERIFY(!table.redo().isValid());
    QCOMPARE(table.text(0, 0), QStringLiteral("1"));
}

// The four ways new content reaches the table; after each there must be nothing to undo or redo.
void TestCellHistory::aNewFillingStartsANewHistory_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("read from the instrument") << "read";
    QTest::newRow("loaded from a file") << "file";
    QTest::newRow("emptied") << "clear";
    QTest::newRow("reset") << "reset";
}

// Before the new content the history holds one undone step and one done step, so both sides are
// tested.
void TestCellHistory::aNewFillingStartsANewHistory() {
    QFETCH(QString, how);
    CellTable table;
    fillAsRead(table);
    QVERIFY(table.edit(0, 1, QStringLiteral("5")));
    QVERIFY(table.undo().isValid());
    QVERIFY(table.edit(1, 1, QStringLiteral("6")));
    QVERIFY(table.canUndo());
    if (how == QLatin1String("read")) {
        fillAsRead(table);
    } else if (how == QLatin1String("file")) {
        // A one-row file; cell (1, 1) holds whatever the fill leaves there, so it is read rather
        // than assumed.
        table.fill({{QStringLiteral("r1"), QStringLiteral("12"), QStringLiteral("13")}}, 3,
                   CellState::Edited);
    } else if (how == QLatin1String("clear")) {
        table.clearCells();
    } else {
        table.reset(3, {QStringLiteral("Positive"), QStringLiteral("Negative")});
    }
    // The cell is read before undo and redo are tried and compared after, whatever the new content
    // holds.
    const QString text = table.text(1, 1);
    const CellState state = table.state(1, 1);
    QVERIFY(!table.canUndo());
    QVERIFY(!table.undo().isValid());
    QVERIFY(!table.redo().isValid());
    QCOMPARE(table.text(1, 1), text);
    QCOMPARE(table.state(1, 1), state);
}

// markDifferences notes the instrument's text for the given cells. leaveOut on a marked cell takes
// that text, makes the cell Clean and drops its mark, all as one step of the history.
void TestCellHistory::aLeftOutCellTakesTheInstrumentValue() {
    CellTable table;
    table.reset(0, {QStringLiteral("Positive"), QStringLiteral("Negative")});
    table.fill({{QStringLiteral("r1"), QStringLiteral("10"), QStringLiteral("11")},
                {QStringLiteral("r2"), QStringLiteral("20"), QStringLiteral("21")}},
               2, CellState::Edited);
    // Each entry is a (row, column) pair with the text the instrument holds for that cell.
    table.markDifferences({{{0, 1}, QStringLiteral("15")}, {{1, 0}, QStringLiteral("")}});
    QVERIFY(table.differs(0, 1));
    QVERIFY(table.differs(1, 0));
    QVERIFY(!table.differs(0, 0));
    QCOMPARE(table.data(table.index(0, 1), Qt::ToolTipRole).toString(),
             QStringLiteral("The instrument holds \"15\""));

    // Only a marked cell can be left out.
    QVERIFY(!table.leaveOut(0, 0));
    QCOMPARE(table.state(0, 0), CellState::Edited);
    QVERIFY(table.leaveOut(0, 1));
    QCOMPARE(table.text(0, 1), QStringLiteral("15"));
    QCOMPARE(table.state(0, 1), CellState::Clean);
    QVERIFY(!table.differs(0, 1));
    QVERIFY(table.differs(1, 0));

    // Taken back like any edit, mark and all; done again, it is left out again.
    QCOMPARE(table.undo(), table.index(0, 1));
    // Undo gives back the typed "11" and Edited, and the instrument's "15" is still kept, so the
    // mark comes back too.
    QCOMPARE(table.text(0, 1), QStringLiteral("11"));
    QCOMPARE(table.state(0, 1), CellState::Edited);
    QCOMPARE(table.instrumentText(0, 1), QStringLiteral("15"));
    QCOMPARE(table.redo(), table.index(0, 1));
    QCOMPARE(table.text(0, 1), QStringLiteral("15"));
    QVERIFY(!table.differs(0, 1));
    // The leave-out is taken back a second time, and the cell is marked again.
    QVERIFY(table.undo().isValid());
    QVERIFY(table.differs(0, 1));

    // A new marking replaces the old one; an edit takes the mark off its cell.
    table.markDifferences({{{1, 1}, QStringLiteral("1")}});
    // The old mark on (1, 0) is gone, although that cell was never edited.
    QVERIFY(!table.differs(1, 0));
    QVERIFY(table.differs(1, 1));
    QVERIFY(table.edit(1, 1, QStringLiteral("2")));
    QVERIFY(!table.differs(1, 1));
}

// No widget is made, so the tests run on a core application.
QTEST_GUILESS_MAIN(TestCellHistory)
#include "tst_cellhistory.moc"
