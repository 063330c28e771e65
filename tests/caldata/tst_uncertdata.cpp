/*
 * Checks the uncertainty table file and its write to the instrument. writeFile output must read
 * back through readFile to the same rows, and readFile must accept hand-edited text and refuse a
 * newer layout or too many rows. writeFigureCommand must turn a figure's text into a command or
 * refuse it. The last test loads a file with loadFile, puts it in a CellTable with fill, and runs
 * writeAll on the bench's virtual clock, so that only valid cells reach the simulated instrument.
 */
#include "common/Finish.h"
#include "caldata/CellTable.h"
#include "caldata/TableFiles.h"
#include "caldata/UncertaintyData.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "sim/SimInstrument.h"
#include "sim/SimTables.h"

#include <QTemporaryDir>
#include <QtTest>

// The ".uncert" layout and the write of the imported uncertainties.
class TestUncertData : public QObject {
    Q_OBJECT
private slots:
    // Each _data slot fills the rows that QtTest feeds, one run per row, into the slot of the same
    // name without the suffix.
    void fileRoundTrip_data();
    void fileRoundTrip();
    void readsLeniently_data();
    void readsLeniently();
    void refusesWhatIsNoTable_data();
    void refusesWhatIsNoTable();
    void writeCommand_data();
    void writeCommand();
    void writesMarkedFiguresInSetupMode();
};

void TestUncertData::fileRoundTrip_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    // Rows differ in length, and empty fields between figures, such as the two before "7", must
    // keep their positions when read back.
    QTest::newRow("two ranges") << QList<QStringList>{
        {"200mV DC", "3.5", "1.2"}, {"2V DC", "2.5", "0.8", "", "", "7"}};
    // A row with only a label, a row whose label is empty, and an empty label followed by a figure
    // must all survive the write and come back unchanged.
    QTest::newRow("a row without figures, an empty label")
        << QList<QStringList>{{"20V DC"}, {""}, {"", "1"}, {"200V DC", "", "", "4"}};
    QTest::newRow("fourteen figures") << QList<QStringList>{
        {"1kV AC", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}};
    // Only a version line at the top is taken as a version, so labels that start like one must
    // come back as row labels.
    QTest::newRow("labels that would read as something else")
        << QList<QStringList>{{"Uncertainties 7", "1"}, {"VERSION 2", "2"}};
}

void TestUncertData::fileRoundTrip() {
    QFETCH(QList<QStringList>, rows);
    // The written bytes always begin with version 1 and a CR LF line end, and reading them gives
    // no error.
    const QByteArray bytes = Uncertainties::writeFile(rows);
    QVERIFY(bytes.startsWith("Uncertainties 1\r\n"));
    const Uncertainties::File file = Uncertainties::readFile(bytes);
    QCOMPARE(file.error, QString());
    QCOMPARE(file.rows, rows);
}

void TestUncertData::readsLeniently_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QStringList>>("rows");
    // The version keyword matches in any case, lines starting with "#" are skipped even when
    // indented, blank lines are skipped, and blanks around fields are trimmed.
    QTest::newRow("comments, blank lines, LF ends, blanks around fields")
        << QByteArray("# written by hand\n\nUNCERTAINTIES 1\n  200mV DC , 3.5 ,1.2\n\n"
                      "   # indented comment\n2V DC,2.5\n")
        << QList<QStringList>{{"200mV DC", "3.5", "1.2"}, {"2V DC", "2.5"}};
    // The version line is optional, a lone CR also ends a line, and the empty field after a
    // trailing comma is dropped.
    QTest::newRow("no version line, CR ends, trailing comma")
        << QByteArray("200mV DC,3.5,\r2V DC,2.5\r")
        << QList<QStringList>{{"200mV DC", "3.5"}, {"2V DC", "2.5"}};
    QTest::newRow("figures past the fourteenth dropped")
        << QByteArray("Uncertainties 1\r\nX,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n")
        << QList<QStringList>{
               {"X", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}};
    // A UTF-8 byte-order mark is skipped, and a version line without a number is accepted.
    QTest::newRow("byte-order mark, version without a number")
        << QByteArray("\xEF\xBB\xBFUncertainties\r\nA,1\r\n") << QList<QStringList>{{"A", "1"}};
    QTest::newRow("tabs around fields")
        << QByteArray("\t200mV DC\t,\t3.5\r\n") << QList<QStringList>{{"200mV DC", "3.5"}};
    // A version line after the first row is just a row whose label is "Uncertainties 2".
    QTest::newRow("a later version line is a row")
        << QByteArray("Uncertainties 1\r\nUncertainties 2,5\r\n")
        << QList<QStringList>{{"Uncertainties 2", "5"}};
}

void TestUncertData::readsLeniently() {
    QFETCH(QByteArray, content);
    QFETCH(QList<QStringList>, rows);
    const Uncertainties::File file = Uncertainties::readFile(content);
    QCOMPARE(file.error, QString());
    QCOMPARE(file.rows, rows);
}

void TestUncertData::refusesWhatIsNoTable_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("newer layout") << QByteArray("Uncertainties 2\r\nA,1\r\n")
                                  << "the file has a newer layout (version 2)";
    QTest::newRow("past the row bound")
        << QByteArray("A,1\r\n").repeated(Uncertainties::MaxFileRows + 1)
        << "the file has more than 300 rows";
}

void TestUncertData::refusesWhatIsNoTable() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const Uncertainties::File file = Uncertainties::readFile(content);
    QCOMPARE(file.error, error);
    // A refused file gives an error and no rows at all, never part of the table.
    QVERIFY(file.rows.isEmpty());
    // Exactly at the bound is still a table.
    QCOMPARE(Uncertainties::readFile(QByteArray("A,1\r\n").repeated(Uncertainties::MaxFileRows))
                 .rows.size(),
             Uncertainties::MaxFileRows);
}

void TestUncertData::writeCommand_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::newRow("plain") << "12.5" << "Wu3,1,12.5";
    // The text is trimmed and the number is written without an exponent: " 1e-5 " becomes
    // "0.00001".
    QTest::newRow("blanks and exponent") << " 1e-5 " << "Wu3,1,0.00001";
    QTest::newRow("not a number") << "abc" << QString();
    QTest::newRow("negative") << "-1" << QString();
}

void TestUncertData::writeCommand() {
    QFETCH(QString, text);
    QFETCH(QString, command);
    // A refused text gives no command, which value_or turns into the empty string that the "not a
    // number" and "negative" rows expect.
    QCOMPARE(Uncertainties::writeFigureCommand(3, 1, text).value_or(QString()), command);
}

void TestUncertData::writesMarkedFiguresInSetupMode() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab.uncert"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The second row holds a negative figure, a text that is no number, and a valid 2 in its third
    // column.
    out.write("Uncertainties 1\r\n200mV DC,3.5,1.25\r\n2V DC,-1,abc,2\r\n");
    out.close();

    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    QString error;
    const auto file = Uncertainties::loadFile(path, &error);
    QVERIFY2(file, qPrintable(error));
    CellTable model;
    model.reset(1, Uncertainties::headerCaptions());
    Uncertainties::fill(model, *file);
    // The model gets one row per writable range, even though the file names only two of them.
    QCOMPARE(model.rowCount(), Uncertainties::WritableRanges);

    QObject owner;
    Operation op = bench.ctx.session.begin(&owner);
    // A negative figure and a text that is no number are marked and named when loaded.
    QCOMPARE(model.state(1, 0), CellState::Invalid);
    QCOMPARE(model.state(1, 1), CellState::Invalid);
    QVERIFY(model.invalidCellsNote().contains(
        QStringLiteral("2V DC, ppm Range (DC-40Hz): \"abc\" (not a number)")));
    const TableWrite written =
        Awaiting::finish(bench.clock, Uncertainties::writeAll(op, model, bench.dialogs));
    // They are never sent, and the write says it is not complete.
    QVERIFY(!written.complete());
    // invalid counts the two marked cells, and notWritten is 0 because the instrument refused
    // nothing that was sent.
    QCOMPARE(written.invalid, 2);
    QCOMPARE(written.pass.notWritten, 0);
    QCOMPARE(model.state(0, 0), CellState::Accepted);
    QCOMPARE(model.state(1, 0), CellState::Invalid);
    QCOMPARE(model.state(1, 1), CellState::Invalid);
    QCOMPARE(model.state(1, 2), CellState::Accepted);
    const SimTables& tables = *sim.instrument().tables();
    // Model row 0 lands in instrument range 1 and row 1 in range 2, with columns unchanged.
    QCOMPARE(tables.uncertainty(1, 0), 3.5);
    QCOMPARE(tables.uncertainty(1, 1), 1.25);
    QCOMPARE(tables.uncertainty(2, 2), 2.0);
    QStringList sent = sim.instrument().received();
    sent.removeAll(QString());
    // Empty entries are removed before the comparison. The writes sit between SYSTEM:PASSWORD and
    // CAL:PASSWORD 0, there are none for row 1's invalid columns, and 2.0 is written as "2".
    QCOMPARE(sent, (QStringList{"SYSTEM:PASSWORD 6203518", "Wu1,0,3.5", "Wu1,1,1.25", "Wu2,2,2",
                                "CAL:PASSWORD 0"}));
}

QTEST_GUILESS_MAIN(TestUncertData)
#include "tst_uncertdata.moc"
