/*
 * Unit tests for the calibration-data layer, driven by QtTest. Each slot whose name ends in _data
 * fills a table of rows, and QFETCH reads them back in the slot of the same name. The tests cover
 * naming ranges and frequency points, building instrument commands and judging their replies, and
 * the text format of .cal files. A CellTable holds a grid's text, cell states and per-kind rules.
 * CellColours sits over a CellTable and adds colours. GridCellEditor edits a table through a
 * QTableView. GridWritePass sends a table's edited cells to a simulated instrument. The last tests
 * cover atomic file saving and the per-serial SnapshotStore.
 */
#include "common/Finish.h"
#include "caldata/CalFactorData.h"
#include "caldata/CellColours.h"
#include "caldata/CellTable.h"
#include "caldata/GridCellEditor.h"
#include "caldata/GridWritePass.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/Snapshots.h"
#include "caldata/SpecificationData.h"
#include "caldata/TableFiles.h"
#include "caldata/UncertaintyData.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "platform/TextFile.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace CalFactors;

// Lets CellState be stored in a QVariant, which QTest::addColumn and QFETCH need to carry it as a
// data column in gridDrawsEachStateInItsColour.
Q_DECLARE_METATYPE(CellState)

class TestCalData : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs private slots in the order they are declared here, not the order of their
    // definitions below.
    void snapshotsNewestFirstAndInTheirOwnFolder();
    void snapshotFolderNames_data();
    void snapshotFolderNames();
    void rangeNames_data();
    void rangeNames();
    void frequencyNames_data();
    void frequencyNames();
    void header();
    void calPrintRows_data();
    void calPrintRows();
    void setCal_data();
    void setCal();
    void factorValues_data();
    void factorValues();
    void calFileRoundTrip();
    void gridKeepsItsColumnsThroughEveryFileKind_data();
    void gridKeepsItsColumnsThroughEveryFileKind();
    void cellsTakeOnlyWhatTheInstrumentTakes_data();
    void cellsTakeOnlyWhatTheInstrumentTakes();
    void loadedFileMarksValuesAndNamesWhatCannotBeWritten();
    void gridDrawsEachStateInItsColour_data();
    void gridDrawsEachStateInItsColour();
    void factorFileValuesThatCannotBeWrittenAreNeverSent();
    void editorRefusesWhatTheCellCannotHold();
    void calFileReader_data();
    void calFileReader();
    void calFileOfMoreThan149Lines();
    void calFileWithAHugeLine();
    void proposedName();
    void failedSaveKeepsTheOldFile();
};

// Row numbers are chosen at the edges of each block. Range 0 is named "Null". Gaps such as 6 and
// 134, everything from 145 up and negative numbers read "Unused". Ranges 135 and 144 bound the
// block of adapter ranges. The two 200 mV rows differ only in the case of the "v", and the table
// keeps that spelling exactly.
void TestCalData::rangeNames_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Null";
    QTest::newRow("1, lower-case v") << 1 << "200mv DC";
    QTest::newRow("21, capital V") << 21 << "200mV AC";
    QTest::newRow("6 gap") << 6 << "Unused";
    QTest::newRow("52") << 52 << "1GR";
    QTest::newRow("93") << 93 << "PRT 400";
    QTest::newRow("106") << 106 << "10mV/Div (Cal)";
    QTest::newRow("131") << 131 << "Power 20A DC";
    QTest::newRow("134") << 134 << "Unused";
    QTest::newRow("135") << 135 << "Adapter";
    QTest::newRow("144") << 144 << "Adapter";
    QTest::newRow("145") << 145 << "Unused";
    QTest::newRow("149") << 149 << "Unused";
    QTest::newRow("150") << 150 << "Unused";
    QTest::newRow("-1") << -1 << "Unused";
}

void TestCalData::rangeNames() {
    QFETCH(int, number);
    QFETCH(QString, name);
    // RangeName takes a qint16, so the int column is narrowed; all numbers in the table fit that
    // type.
    QCOMPARE(RangeName(qint16(number)), name);
    // An unused range takes no factor.
    QCOMPARE(rangeIsUsed(number), name != QLatin1String("Unused"));
}

// Frequency points run from 1 to 25. Point 0, point 26 and negative numbers get an empty name
// instead of an error.
void TestCalData::frequencyNames_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "10Hz";
    QTest::newRow("9") << 9 << "3.5kHz";
    QTest::newRow("25") << 25 << "1MHz";
    QTest::newRow("26") << 26 << "";
    QTest::newRow("0") << 0 << "";
    QTest::newRow("-3") << -3 << "";
}

void TestCalData::frequencyNames() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(FrequencyName(qint16(number)), name);
}

// There are 66 captions. The first four are the fixed factors, and the frequency names follow
// them. Frequency 25 ("1MHz") is therefore at index 4 + 25 - 1 = 28. Index 29 would be frequency
// 26, which has no name, so its caption is empty.
void TestCalData::header() {
    const QStringList h = headerCaptions();
    QCOMPARE(h.size(), 66);
    QCOMPARE(h.mid(0, 5), (QStringList{"Positive", "Negative", "Zero", "Misc", "10Hz"}));
    QCOMPARE(h.at(28), QStringLiteral("1MHz"));  // column 29
    QCOMPARE(h.at(29), QString());                // column 30
    // A range label is the range number padded to three digits, then ": ", then the range name.
    QCOMPARE(rangeLabel(1), QStringLiteral("001: 200mv DC"));
    QCOMPARE(rangeLabel(135), QStringLiteral("135: Adapter"));
}

// A CAL:PRINT reply is a run of CR-ended lines. The final line is taken as the acknowledgement and
// dropped, whatever it holds. An "*0" anywhere else becomes an empty cell, so the cells after it
// keep their columns. A reply with more lines than there are factor columns yields no row at all.
void TestCalData::calPrintRows_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("normal reply") << "100\r-100\r5\r*0\r" << true << QStringList{"100", "-100", "5"};
    QTest::newRow("empty reply") << "" << true << QStringList{};
    // With no CR at all, the single line counts as the last line and is dropped, so the row comes
    // back empty rather than holding "*7".
    QTest::newRow("single line without line end") << "*7" << true << QStringList{};
    QTest::newRow("TIMEOUT places nothing") << "TIMEOUT" << true << QStringList{};
    QTest::newRow("last line is lost even when not the ack") << "1\r2\r3" << true
                                                             << QStringList{"1", "2"};
    QTest::newRow("*0 in the middle keeps later columns") << "1\r*0\r3\r*0\r" << true
                                                          << QStringList{"1", "", "3"};
    // The reply has 67 numbered lines plus "*0", which makes 68 lines. Dropping the last leaves 67
    // cells, one more than the 66 header columns, so rowFromCalPrint returns no value.
    QString many;
    for (int i = 0; i < 67; ++i) many += QString::number(i) + QLatin1Char('\r');
    many += QStringLiteral("*0\r");
    QTest::newRow("more lines than factor columns") << many << false << QStringList{};
}

void TestCalData::calPrintRows() {
    QFETCH(QString, reply);
    QFETCH(bool, fits);
    QFETCH(QStringList, cells);
    // An empty optional means the reply could not be placed in a row. Only a placed row has its
    // cells compared.
    const auto row = rowFromCalPrint(reply);
    QCOMPARE(row.has_value(), fits);
    if (row) QCOMPARE(*row, cells);
}

// Only an acknowledgement on the first line counts. "*0" means Written and "*7" means
// PasswordNeeded. Every other reply is Refused, including "*6", a time-out, an empty reply and a
// "*0" that follows another line.
void TestCalData::setCal_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("outcome");
    QTest::newRow("done") << "*0\r" << int(WriteOutcome::Written);
    QTest::newRow("refused") << "*9\r" << int(WriteOutcome::Refused);
    QTest::newRow("password needed") << "*7\r" << int(WriteOutcome::PasswordNeeded);
    QTest::newRow("setup password needed is a refusal") << "*6\r" << int(WriteOutcome::Refused);
    QTest::newRow("time-out") << "TIMEOUT" << int(WriteOutcome::Refused);
    QTest::newRow("nothing") << "" << int(WriteOutcome::Refused);
    QTest::newRow("ack not first") << "x\r*0\r" << int(WriteOutcome::Refused);
}

void TestCalData::setCal() {
    QFETCH(QString, reply);
    QFETCH(int, outcome);
    // The outcomes are compared as ints because the data column holds WriteOutcome cast to int.
    QCOMPARE(int(judgeSetCal(Reply::fromText(reply))), outcome);
    // The SETCAL arguments are the factor column index, then the range number, then the value.
    // factorFileValuesThatCannotBeWrittenAreNeverSent shows this: the value under column 3 of
    // range 1 goes out as "3,1,30".
    QCOMPARE(setCalCommand(0, 7, -1234), QStringLiteral("CALIBRATION:SETCAL 0,7,-1234"));
    QCOMPARE(calPrintCommand(7), QStringLiteral("CAL:PRINT 7"));
}

// factorValue accepts decimal text with an optional sign, surrounding spaces, a fraction or an
// exponent. It rounds half to even, so "2.5" gives 2. The result must fit a signed 32-bit int.
// Tabs, control characters, commas, hexadecimal, non-ASCII digits, inf, nan and blank text all
// give no value.
void TestCalData::factorValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sendable");
    QTest::addColumn<int>("value");
    QTest::newRow("whole") << "1234" << true << 1234;
    QTest::newRow("negative with blanks") << " -56 " << true << -56;
    QTest::newRow("half to even") << "2.5" << true << 2;
    QTest::newRow("exponent") << "1e3" << true << 1000;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 0;
    QTest::newRow("text") << "abc" << false << 0;
    QTest::newRow("number with trailing text") << "12abc" << false << 0;
    QTest::newRow("infinity") << "inf" << false << 0;
    QTest::newRow("not a number") << "nan" << false << 0;
    QTest::newRow("plus sign") << "+5" << true << 5;
    // The expected minimum is written as -2147483647 - 1 because the literal 2147483648 does not
    // fit an int, so negating it would not give an int.
    QTest::newRow("smallest") << "-2147483648" << true << -2147483647 - 1;
    QTest::newRow("below 32 bits") << "-2147483649" << false << 0;
    QTest::newRow("comma") << "1,2" << false << 0;
    QTest::newRow("thousands comma") << "1,234" << false << 0;
    QTest::newRow("tab before") << "\t5" << false << 0;
    QTest::newRow("control character after") << "5\x07" << false << 0;
    QTest::newRow("line feed inside") << "5\n6" << false << 0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0;
    QTest::newRow("digits of another script") << QString::fromUtf8("\u0661\u0662") << false << 0;
    QTest::newRow("blank only") << " " << false << 0;
}

void TestCalData::factorValues() {
    QFETCH(QString, text);
    QFETCH(bool, sendable);
    QFETCH(int, value);
    const auto v = factorValue(text);
    QCOMPARE(v.has_value(), sendable);
    if (v) QCOMPARE(*v, value);
}

// The writer emits the label, then " , ", then each cell followed by a comma, and ends the line
// with CRLF. Trailing empty cells are dropped before writing. The row ("004: 200V DC", "", "",
// "5", "", "") therefore becomes " , ,,5,". A row with only a label gets " , " and no further
// comma. Bytes above 0x7F, such as 0xF4, pass through as Latin-1 both ways.
void TestCalData::calFileRoundTrip() {
    QList<QStringList> rows;
    rows << QStringList{"001: 200mv DC", "10", "", "30"};  // empty middle cell
    rows << QStringList{"002: 2V DC"};
    rows << QStringList{QString::fromLatin1("003: 20V \xF4"), "-1"};
    rows << QStringList{"004: 200V DC", "", "", "5", "", ""};  // leading gap, trailing empties
    rows << QStringList{"005: 1kV DC", "7", "8", ""};      // no gap: written as always
    rows << QStringList{"006: Unused", "", ""};            // label only
    const QByteArray bytes = writeCalFile(rows);
    QCOMPARE(bytes, QByteArray("001: 200mv DC , 10,,30,\r\n002: 2V DC , \r\n003: 20V \xF4 , -1,\r\n"
                               "004: 200V DC , ,,5,\r\n005: 1kV DC , 7,8,\r\n006: Unused , \r\n"));
    // Reading back returns the rows without their trailing empties. Empty cells between values are
    // kept, so each value stays in its column.
    const CalFile file = readCalFile(bytes);
    QVERIFY(file.complete);
    QCOMPARE(file.rows, (QList<QStringList>{{"001: 200mv DC", "10", "", "30"},
                                            {"002: 2V DC"},
                                            {QString::fromLatin1("003: 20V \xF4"), "-1"},
                                            {"004: 200V DC", "", "", "5"},
                                            {"005: 1kV DC", "7", "8"},
                                            {"006: Unused"}}));
    // What no value holds cannot cut a row apart: a comma or line end in a cell is a blank.
    QCOMPARE(writeCalFile({{"a", "1,2", "x\r\ny", "3"}}), QByteArray("a , 1 2,x  y,3,\r\n"));
}

namespace {
// Selects which of the three file formats saveAndLoad writes and reads, and which header captions
// go with it.
enum class FileKind { Factors, Specifications, Uncertainties };

QStringList headersOf(FileKind kind) {
    switch (kind) {
    case FileKind::Factors:
        return CalFactors::headerCaptions();
    case FileKind::Specifications:
        return Specifications::headerCaptions();
    case FileKind::Uncertainties:
        return Uncertainties::headerCaptions();
    }
    // Reached only for a value outside the three enumerators. It gives an empty header list.
    return {};
}

// The grid saved in a file of the kind and loaded again as the window loads it.
void saveAndLoad(FileKind kind, const CellTable& saved, CellTable& loaded) {
    // The loaded table starts as one row with the kind's headers. Each branch's fill then sizes
    // it, and loaded.rowCount() is checked against the saved grid afterwards.
    loaded.reset(1, headersOf(kind));
    switch (kind) {
    case FileKind::Factors: {
        const CalFile file = readCalFile(writeCalFile(saved.rows()));
        // A failing QVERIFY returns from this helper. The test is then already marked failed, so
        // the later comparisons in the caller only add noise.
        QVERIFY(file.complete);
        loaded.setRules(CalFactors::cellRules());
        // fill takes the rows that were read, the number of rows the table must end up with, and
        // the state given to cells that hold text. This mirrors the window loading a .cal file,
        // where loaded values are marked for writing.
        loaded.fill(file.rows, saved.rowCount(), CellState::Edited);
        break;
    }
    case FileKind::Specifications: {
        const auto file =
            Specifications::readSpecFile(Specifications::writeSpecFile("A12", saved.rows()));
        QVERIFY(file.complete);
        Specifications::fill(loaded, file);
        break;
    }
    case FileKind::Uncertainties: {
        const auto file = Uncertainties::readFile(Uncertainties::writeFile(saved.rows()));
        // The uncertainties reader reports a problem as error text rather than through a complete
        // flag, so an empty error means the file was read whole.
        QCOMPARE(file.error, QString());
        Uncertainties::fill(loaded, file);
        break;
    }
    }
}
}  // namespace

// The same sparse pattern of cells is pushed through each file kind. It checks that empty cells
// before and between values keep every later value in its original column. The extra .cal row puts
// a value in column 65, the last of the 66 factor columns, on row 20.
void TestCalData::gridKeepsItsColumnsThroughEveryFileKind_data() {
    QTest::addColumn<int>("kind");
    // Cells as (row, column, text); every other cell of the grid stays empty.
    QTest::addColumn<QList<QStringList>>("cells");
    const QList<QStringList> gaps{{"0", "0", "11"}, {"0", "3", "55"},  // a value under Misc
                                  {"1", "1", "22"},                     // leading gap
                                  {"2", "13", "7"},                     // the last column
                                  {"4", "0", "1"},  {"4", "1", "2"}};  // no gap
    QTest::newRow(".cal") << int(FileKind::Factors) << gaps;
    QTest::newRow(".spec") << int(FileKind::Specifications) << gaps;
    QTest::newRow(".uncert") << int(FileKind::Uncertainties) << gaps;
    QTest::newRow(".cal, a factor of the last frequency point")
        << int(FileKind::Factors) << QList<QStringList>{{"20", "5", "3"}, {"20", "65", "-9"}};
}

void TestCalData::gridKeepsItsColumnsThroughEveryFileKind() {
    QFETCH(int, kind);
    QFETCH(QList<QStringList>, cells);
    const auto fileKind = FileKind(kind);
    CellTable saved;
    // Uncertainty grids get WritableRanges rows and the other kinds get 30, so the saved grid has
    // the size its format writes.
    saved.reset(fileKind == FileKind::Uncertainties ? Uncertainties::WritableRanges : 30,
                headersOf(fileKind));
    for (int row = 0; row < saved.rowCount(); ++row)
        saved.setLabel(row, QStringLiteral("R%1 range").arg(row + 1));
    // Each data entry holds the row, column and text as strings, converted here. edit marks every
    // filled cell Edited, while untouched cells stay empty and Clean.
    for (const QStringList& cell : cells) saved.edit(cell[0].toInt(), cell[1].toInt(), cell[2]);

    CellTable loaded;
    saveAndLoad(fileKind, saved, loaded);
    QCOMPARE(loaded.rowCount(), saved.rowCount());
    for (int row = 0; row < saved.rowCount(); ++row) {
        QCOMPARE(loaded.label(row), saved.label(row));
        for (int column = 0; column < saved.columnCount(); ++column) {
            const QString text = saved.text(row, column);
            QCOMPARE(loaded.text(row, column), text);
            // Only a cell that holds a value is marked for writing.
            QCOMPARE(loaded.state(row, column),
                     text.isEmpty() ? CellState::Clean : CellState::Edited);
        }
    }
}

// Rows are zero-based, so row 5 is range 6, row 148 is range 149 (both unused), and row 134 is
// range 135, an adapter. The reason column holds the exact refusal text, and empty means accepted.
// Specification tables have 100 rows, so row 80 lies past the ranges and still takes figures.
void TestCalData::cellsTakeOnlyWhatTheInstrumentTakes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // empty: taken
    const int factors = int(FileKind::Factors);
    const int figures = int(FileKind::Specifications);
    QTest::newRow("factor") << factors << 1 << "-1234" << "";
    QTest::newRow("factor with decimals, rounded when sent") << factors << 1 << "2.5" << "";
    QTest::newRow("factor text") << factors << 1 << "abc" << "not a number";
    QTest::newRow("factor with a comma") << factors << 1 << "1,2" << "not a number";
    QTest::newRow("factor with a control character") << factors << 1 << "12\x1b" << "not a number";
    QTest::newRow("factor beyond 32 bits") << factors << 1 << "2147483648"
                                           << "outside the 32-bit range";
    QTest::newRow("factor of an unused range") << factors << 5 << "12" << "an unused range";
    QTest::newRow("cleared cell of an unused range") << factors << 5 << "" << "an unused range";
    QTest::newRow("factor of an unused range the windows list")
        << factors << 148 << "12" << "an unused range";
    QTest::newRow("factor of an adapter range") << factors << 134 << "12" << "";
    QTest::newRow("cleared factor") << factors << 1 << "" << "";
    QTest::newRow("figure") << figures << 1 << "12.5" << "";
    QTest::newRow("figure with exponent") << figures << 1 << "1e-5" << "";
    QTest::newRow("negative figure") << figures << 1 << "-3" << "a negative figure";
    QTest::newRow("figure text") << figures << 1 << "abc" << "not a number";
    QTest::newRow("figure with a comma") << figures << 1 << "1,5" << "not a number";
    QTest::newRow("figure with a tab") << figures << 1 << "\t1" << "not a number";
    QTest::newRow("figure beyond a double") << figures << 1 << "1e999" << "not a number";
    QTest::newRow("figure of a row past the ranges") << figures << 80 << "2" << "";
}

void TestCalData::cellsTakeOnlyWhatTheInstrumentTakes() {
    QFETCH(int, kind);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    CellTable model;
    // A factor table has one row per range up to LastRange. The figure table is given 100 rows to
    // reach row 80.
    model.reset(kind == int(FileKind::Factors) ? LastRange : 100, headersOf(FileKind(kind)));
    model.setRules(kind == int(FileKind::Factors) ? CalFactors::cellRules()
                                                  : Specifications::cellRules());
    // Seeding "77" into a locked row is refused and leaves the cell empty. before and stateBefore
    // therefore record what the row really holds, whichever kind of row it is.
    model.edit(row, 0, QStringLiteral("77"));  // a cell of a locked row stays as it was
    const QString before = model.text(row, 0);
    const CellState stateBefore = model.state(row, 0);

    // refusal only reports the reason and changes nothing. The edit on the next line must agree
    // with it.
    QCOMPARE(model.refusal(row, 0, text), reason);
    // edit returns true only when the text is taken and differs from the old text. Clearing the
    // seeded "77" counts as a change.
    QCOMPARE(model.edit(row, 0, text), reason.isEmpty() && text != before);
    QCOMPARE(model.text(row, 0), reason.isEmpty() ? text : before);
    if (!reason.isEmpty()) QCOMPARE(model.state(row, 0), stateBefore);
    const bool locked = reason == QLatin1String("an unused range");
    // Only unused-range rows lose ItemIsEditable. Cells that refuse a bad number stay editable so
    // the value can be corrected.
    QCOMPARE(bool(model.flags(model.index(row, 0)) & Qt::ItemIsEditable), !locked);
    // What is taken can be sent, and what cannot be sent is never taken.
    if (!text.isEmpty() && !locked) {
        // For text the cell accepts, the write rules must build a command. For text it refuses,
        // they must build none, so the table's rules and the sender agree.
        const GridWriteRules rules = kind == int(FileKind::Factors) ? CalFactors::writeRules()
                                                                    : Specifications::writeRules();
        QCOMPARE(rules.command(row, 0, text).has_value(), reason.isEmpty());
    }
}

// Row 2 holds a word and a control character. Row 4's lone empty field stays Clean. Row 5's "1e3"
// is a valid factor. Row 6 belongs to an unused range, so even a good number there is Invalid.
void TestCalData::loadedFileMarksValuesAndNamesWhatCannotBeWritten() {
    const QByteArray content = "001: 200mv DC , 10,,30,\r\n"
                               "002: 2V DC , abc,5,\x01,\r\n"
                               "003: 20V DC , \r\n"
                               "004: 200V DC , ,\r\n"
                               "005: 1kV DC , 1e3,\r\n"
                               "006: Unused , 4,\r\n";
    CellTable model;
    model.reset(1, headerCaptions());
    model.setRules(CalFactors::cellRules());
    model.fill(readCalFile(content).rows, LastRange, CellState::Edited);

    const QList<QList<CellState>> states{
        {CellState::Edited, CellState::Clean, CellState::Edited},
        {CellState::Invalid, CellState::Edited, CellState::Invalid},
        {CellState::Clean},
        {CellState::Clean},
        {CellState::Edited},
        {CellState::Invalid}};
    for (int row = 0; row < states.size(); ++row) {
        for (int column = 0; column < states[row].size(); ++column)
            QCOMPARE(model.state(row, column), states[row][column]);
    }
    // Invalid cells are listed in row order and then column order: "abc" at (1,0), "\x01" at
    // (1,2), and "4" at (5,0).
    const QList<CellTable::InvalidCell> invalid = model.invalidCells();
    QCOMPARE(invalid.size(), 3);
    QCOMPARE(invalid[0].text, QStringLiteral("abc"));
    QCOMPARE(invalid[0].reason, QStringLiteral("not a number"));
    QCOMPARE(invalid[2].row, 5);
    QCOMPARE(invalid[2].reason, QStringLiteral("an unused range"));
    // CellColours reads the model's states and answers the background role. An Invalid cell gets
    // GridColours::invalid().
    const CellColours colours(&model);
    QCOMPARE(colours.index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
             GridColours::invalid());
    // Each line of the note gives the row label, the column caption, the text in quotes and the
    // reason. Control characters are shown escaped, such as \x01.
    QCOMPARE(model.invalidCellsNote(),
             QStringLiteral("3 values cannot be written to the instrument and are marked; they "
                            "will not be written:\n"
                            "002: 2V DC, Positive: \"abc\" (not a number)\n"
                            "002: 2V DC, Zero: \"\\x01\" (not a number)\n"
                            "006: Unused, Positive: \"4\" (an unused range)"));
    // A limit of 1 lists one cell and then "and 2 more", so the note holds two line breaks.
    QCOMPARE(model.invalidCellsNote(1).count(QLatin1Char('\n')), 2);
    QVERIFY(model.invalidCellsNote(1).endsWith(QStringLiteral("\nand 2 more")));

    // A mended value is marked for writing like any edit.
    QVERIFY(model.edit(1, 0, QStringLiteral("12")));
    QCOMPARE(model.state(1, 0), CellState::Edited);
    QCOMPARE(model.invalidCells().size(), 2);
}

// An invalid QColor in the data means the proxy must return no data for that role, which leaves
// the view's own default. A Writing cell shows green only while showsWriting is on; otherwise it
// takes the Edited colour. An unread row overrides the cell colour with a grey diagonal hatch.
// Failed is the only state here with white text.
void TestCalData::gridDrawsEachStateInItsColour_data() {
    QTest::addColumn<CellState>("state");
    QTest::addColumn<bool>("showsWriting");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QColor>("colour");  // invalid: the grid's own background
    QTest::addColumn<Qt::BrushStyle>("style");
    QTest::addColumn<QColor>("text");  // invalid: the theme's text colour

    const QColor black(Qt::black);
    const QColor white(Qt::white);
    QTest::newRow("clean") << CellState::Clean << true << false << QColor() << Qt::NoBrush
                           << QColor();
    QTest::newRow("accepted") << CellState::Accepted << true << false << QColor() << Qt::NoBrush
                              << QColor();
    QTest::newRow("edited") << CellState::Edited << true << false << QColor(200, 230, 250)
                            << Qt::SolidPattern << black;
    QTest::newRow("being written, shown") << CellState::Writing << true << false
                                          << QColor(0, 255, 0) << Qt::SolidPattern << black;
    QTest::newRow("being written, shown by the current cell")
        << CellState::Writing << false << false << QColor(200, 230, 250) << Qt::SolidPattern
        << black;
    QTest::newRow("refused") << CellState::Refused << true << false << QColor(255, 0, 0)
                             << Qt::SolidPattern << black;
    QTest::newRow("failed") << CellState::Failed << true << false << QColor(0, 0, 255)
                            << Qt::SolidPattern << white;
    QTest::newRow("invalid") << CellState::Invalid << true << false << QColor(255, 192, 0)
                             << Qt::SolidPattern << black;
    QTest::newRow("unread row over an edited cell")
        << CellState::Edited << true << true << QColor(160, 160, 160) << Qt::BDiagPattern << black;
}

void TestCalData::gridDrawsEachStateInItsColour() {
    QFETCH(CellState, state);
    QFETCH(bool, showsWriting);
    QFETCH(bool, unread);
    QFETCH(QColor, colour);
    QFETCH(Qt::BrushStyle, style);
    QFETCH(QColor, text);

    CellTable table;
    // The table has no rules, so setState can put any state on cell (0,1) directly without going
    // through an edit.
    table.reset(2, {QStringLiteral("Positive"), QStringLiteral("Negative")});
    table.setState(0, 1, state);
    table.setRowUnread(0, unread);
    CellColours colours(&table);
    colours.setShowsWriting(showsWriting);

    // Only column 1 of row 0 carries the state. Column 0 and row 1 serve as neighbours that must
    // stay uncoloured.
    const QVariant background = colours.index(0, 1).data(Qt::BackgroundRole);
    QCOMPARE(background.isValid(), colour.isValid());
    if (colour.isValid()) {
        QCOMPARE(background.value<QBrush>().color(), colour);
        QCOMPARE(background.value<QBrush>().style(), style);
    }
    // A coloured cell's text stands out against its colour whatever the theme's text colour.
    const QVariant foreground = colours.index(0, 1).data(Qt::ForegroundRole);
    QCOMPARE(foreground.isValid(), text.isValid());
    if (text.isValid()) QCOMPARE(foreground.value<QBrush>().color(), text);
    // The row label of an unread row is greyed; its neighbours keep theirs.
    const QVariant label = colours.headerData(0, Qt::Vertical, Qt::ForegroundRole);
    QCOMPARE(label.isValid(), unread);
    if (unread) QCOMPARE(label.value<QBrush>().color(), QColor(160, 160, 160));
    QVERIFY(!colours.headerData(1, Qt::Vertical, Qt::ForegroundRole).isValid());
    // The table's texts and tool tips come through unchanged.
    table.setText(0, 1, QStringLiteral("42"));
    QCOMPARE(colours.index(0, 1).data().toString(), QStringLiteral("42"));
    QCOMPARE(colours.index(0, 0).data(Qt::ToolTipRole), table.index(0, 0).data(Qt::ToolTipRole));
    // The table itself holds no colour.
    QVERIFY(!table.index(0, 1).data(Qt::BackgroundRole).isValid());
}

// The bench puts a simulated instrument on port 1 and points the current driver at that port, so
// the commands the pass sends reach the simulation. The file holds a word under Negative on range
// 1, a tab before a number on range 2, and a value on unused range 6.
void TestCalData::factorFileValuesThatCannotBeWrittenAreNeverSent() {
    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    CellTable model;
    model.reset(1, headerCaptions());
    model.setRules(CalFactors::cellRules());
    model.fill(readCalFile("001: 200mv DC , 10,abc,,30,\r\n002: 2V DC , \t5,\r\n"
                           "003: 20V DC , \r\n004: 200V DC , \r\n005: 1kV DC , \r\n"
                           "006: Unused , 4,\r\n")
                   .rows,
               LastRange, CellState::Edited);

    QObject owner;
    // The operation comes from the session and is tied to owner. GridWritePass runs inside it, and
    // Awaiting::finish advances the bench clock until the pass completes.
    Operation op = bench.ctx.session.begin(&owner);
    GridWritePass pass(model, CalFactors::writeRules(), bench.dialogs);
    Awaiting::finish(bench.clock, pass.run(op));
    // The simulation records every received line. Empty ones are removed and only SETCAL lines are
    // compared, so reads and other traffic do not affect the check.
    QStringList sent = sim.instrument().received();
    sent.removeAll(QString());
    const QStringList writes = sent.filter(QStringLiteral("SETCAL"));
    // Every value keeps its factor index: 30 was under Misc (index 3) and goes there.
    QCOMPARE(writes, (QStringList{"CALIBRATION:SETCAL 0,1,10", "CALIBRATION:SETCAL 3,1,30"}));
    QCOMPARE(model.state(0, 1), CellState::Invalid);
    QCOMPARE(model.state(1, 0), CellState::Invalid);
    QCOMPARE(model.state(5, 0), CellState::Invalid);
    // Factor index 3 of range 1 in the simulation's active table now holds 30, which shows the
    // write landed on the Misc column.
    QCOMPARE(sim.instrument().calFactors()->active(1).at(3), 30);
}

// The key code passed to MSHFlexGridEdit opens the line-edit box on the current cell with that key
// typed. The spies count refusals and accepted edits across the whole test.
void TestCalData::editorRefusesWhatTheCellCannotHold() {
    CellTable model;
    model.reset(LastRange, headerCaptions());
    model.setRules(CalFactors::cellRules());
    QTableView grid;
    grid.setModel(&model);
    auto* box = new QLineEdit;
    GridCellEditor editor(&grid, &model, box);
    grid.resize(600, 400);
    grid.show();
    // The key clicks below reach the box only once the grid's window is active.
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    QSignalSpy refused(&editor, &GridCellEditor::editRefused);
    QSignalSpy edited(&editor, &GridCellEditor::cellEdited);

    // Text that is no factor stays in the box on Enter, and leaves the cell as it was.
    grid.setCurrentIndex(model.index(1, 0));
    editor.MSHFlexGridEdit('a');
    QTest::keyClicks(box, QStringLiteral("bc"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(editor.isEditing());
    QCOMPARE(refused.size(), 1);
    // The refusal signal's third argument carries the reason text, which is the same wording
    // CellTable::refusal gives.
    QCOMPARE(refused.last().at(2).toString(), QStringLiteral("not a number"));
    QCOMPARE(model.text(1, 0), QString());
    QCOMPARE(model.state(1, 0), CellState::Clean);
    // Mended, it is taken.
    box->setText(QStringLiteral("-42"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(!editor.isEditing());
    QCOMPARE(model.text(1, 0), QStringLiteral("-42"));
    QCOMPARE(model.state(1, 0), CellState::Edited);
    QCOMPARE(edited.size(), 1);

    // Leaving the cell with a comma in the box drops the text, and the grid goes where it was
    // sent (the box losing the focus must not move it on as a Tab would).
    editor.MSHFlexGridEdit(32);
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClicks(box, QStringLiteral(",2"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(editor.isEditing());
    // Moving the current cell closes the box and discards its text. The refusal count rises from 1
    // to 3 over the refused Enter and this departure, and the new current cell is kept.
    grid.setCurrentIndex(model.index(2, 0));
    QVERIFY(!editor.isEditing());
    QCOMPARE(grid.currentIndex(), model.index(2, 0));
    QCOMPARE(model.text(1, 0), QStringLiteral("-42"));
    QCOMPARE(refused.size(), 3);

    // Escape drops the text and leaves the current cell where it is.
    editor.MSHFlexGridEdit('9');
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!editor.isEditing());
    QCOMPARE(grid.currentIndex(), model.index(2, 0));
    QCOMPARE(model.text(2, 0), QString());

    // The row of an unused range opens no box at all.
    grid.setCurrentIndex(model.index(6, 0));
    editor.MSHFlexGridEdit('5');
    QVERIFY(!editor.isEditing());
    QCOMPARE(refused.size(), 4);
    QCOMPARE(refused.last().at(2).toString(), QStringLiteral("an unused range"));
    QCOMPARE(model.text(6, 0), QString());
    QCOMPARE(edited.size(), 1);
}

// LF, CR and CRLF all end a line, and a UTF-8 byte-order mark is skipped. Text after the last
// comma is dropped. A line without a comma becomes an empty row, so later rows keep their
// positions. Bytes become characters one for one, including NUL.
void TestCalData::calFileReader_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::newRow("empty file") << QByteArray() << QList<QStringList>{};
    QTest::newRow("LF line ends") << QByteArray("a , 1,\nb , 2,\n")
                                  << QList<QStringList>{{"a", "1"}, {"b", "2"}};
    QTest::newRow("CR line ends") << QByteArray("a , 1,\rb , 2,")
                                  << QList<QStringList>{{"a", "1"}, {"b", "2"}};
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF" "a , 1,\r\n")
                                             << QList<QStringList>{{"a", "1"}};
    QTest::newRow("text after the last comma dropped") << QByteArray("a , 1,2,tail")
                                                       << QList<QStringList>{{"a", "1", "2"}};
    QTest::newRow("line without a comma") << QByteArray("just text\r\nb , 2,")
                                          << QList<QStringList>{{}, {"b", "2"}};
    QTest::newRow("binary bytes kept as characters")
        << QByteArray("\x00\x01,\xFF,", 6)
        << QList<QStringList>{{QString::fromLatin1("\x00\x01", 2), QString::fromLatin1("\xFF")}};
    // The line has 79 numbered fields after the label. Only fields 1 to 66 fit the 66 factor
    // columns (i < 67), so the expected row is the label plus 66 cells.
    QByteArray wide = "a , ";
    QStringList wideRow{"a"};
    for (int i = 1; i < 80; ++i) {
        wide += QByteArray::number(i) + ",";
        if (i < 67) wideRow << QString::number(i);
    }
    QTest::newRow("fields beyond the last column dropped") << wide << QList<QStringList>{wideRow};
}

void TestCalData::calFileReader() {
    QFETCH(QByteArray, content);
    QFETCH(QList<QStringList>, rows);
    const CalFile file = readCalFile(content);
    QVERIFY(file.complete);
    QCOMPARE(file.rows, rows);
}

// Of 151 lines, only the first 149 are read. complete turns false to say the file held more than
// the reader kept.
void TestCalData::calFileOfMoreThan149Lines() {
    QByteArray content;
    for (int i = 1; i <= 151; ++i) content += "r" + QByteArray::number(i) + " , 5,\r\n";
    const CalFile file = readCalFile(content);
    QVERIFY(!file.complete);
    QCOMPARE(file.rows.size(), 149);
    QCOMPARE(file.rows.last().first(), QStringLiteral("r149"));
}

// A single cell of 1 MiB is kept whole, and the following line is still read as the second row.
void TestCalData::calFileWithAHugeLine() {
    const QByteArray content = "a , " + QByteArray(1 << 20, '7') + ",\r\nb , 1,\r\n";
    const CalFile file = readCalFile(content);
    QCOMPARE(file.rows.size(), 2);
    QCOMPARE(file.rows[0].at(1).size(), 1 << 20);
}

// The proposed name is "CalibratorBackup-", then the day as two digits, the English month
// abbreviation and the two-digit year, then ".cal".
void TestCalData::proposedName() {
    QCOMPARE(proposedFileName(QDate(2026, 12, 7)), QStringLiteral("CalibratorBackup-07Dec26.cal"));
    QCOMPARE(proposedFileName(QDate(2031, 5, 23)), QStringLiteral("CalibratorBackup-23May31.cal"));
}

// saveFileAtomically reports failure as false. The final entryList check shows that none of the
// failed saves left a temporary file beside a.cal.
void TestCalData::failedSaveKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cal"));
    QVERIFY(saveFileAtomically(path, "old\r\n"));
    QCOMPARE(readWholeFile(path).value_or(QByteArray()), QByteArray("old\r\n"));
    // A target that cannot be replaced (a directory in the way) fails and leaves nothing behind.
    const QString blocked = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(!saveFileAtomically(blocked, "new"));
    QVERIFY(!saveFileAtomically(dir.filePath(QStringLiteral("missing/dir/b.cal")), "new"));
    QVERIFY(!saveFileAtomically(QString(), "new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.cal")});
    // readWholeFile returns an empty optional for a file that does not exist.
    QVERIFY(!readWholeFile(dir.filePath(QStringLiteral("none.cal"))));
}

// Snapshots go under the serial's folder as factors-<date>-<time>.cal, timed to the second. Later
// saves within the same second get a three-digit suffix, so the third one ends "-003". list
// returns them newest first, with suffixed names ahead of earlier ones from the same second.
void TestCalData::snapshotsNewestFirstAndInTheirOwnFolder() {
    QTemporaryDir root;
    const SnapshotStore store(root.path());
    const QDateTime at(QDate(2026, 12, 13), QTime(2, 30, 0));
    QStringList saved;
    // Three writes in one second, then one a second later.
    for (int k = 0; k < 3; ++k) {
        saved << store.save("SIM00001", SnapshotStore::Kind::Factors, QByteArray::number(k), at);
    }
    saved << store.save("SIM00001", SnapshotStore::Kind::Factors, "3", at.addSecs(1));
    QVERIFY(!saved.contains(QString()));
    QCOMPARE(store.list("SIM00001", SnapshotStore::Kind::Factors),
             (QStringList{saved.at(3), saved.at(2), saved.at(1), saved.at(0)}));
    QVERIFY(saved.at(0).endsWith("/SIM00001/factors-20261213-023000.cal"));
    QVERIFY(saved.at(2).endsWith("/SIM00001/factors-20261213-023000-003.cal"));
    QVERIFY(store.list("SIM00001", SnapshotStore::Kind::Specifications).isEmpty());

    // The serial number is the instrument's text: it never leads out of the store.
    QCOMPARE(store.folder("../../etc"), root.path() + "/etc");
    QCOMPARE(store.folder("A/B C\\D-1_2"), root.path() + "/ABCD-1_2");
}

// Each set holds serials whose plain filtered names would be empty, identical or too long. Each
// serial must still get a folder of its own. A serial that filters to nothing gets a name starting
// "unknown~", which can never equal the ordinary serial "unknown" or "unknown-1".
void TestCalData::snapshotFolderNames_data() {
    QTest::addColumn<QStringList>("serials");  // each must get a folder of its own
    QTest::newRow("nothing left after the filter")
        << QStringList{"", ".", "..", "../", "/", "\u00e9"};
    const QString longSerial(300, QLatin1Char('7'));
    QTest::newRow("300 characters, differing only at the end")
        << QStringList{longSerial, longSerial.left(299) + QLatin1Char('8'), longSerial.left(64),
                       longSerial.left(65)};
    QTest::newRow("an ordinary serial number and a name like a hashed one")
        << QStringList{"unknown", "unknown-1", ".."};
}

void TestCalData::snapshotFolderNames() {
    QFETCH(QStringList, serials);
    QTemporaryDir root;
    const SnapshotStore store(root.path());
    const QDateTime at(QDate(2026, 12, 13), QTime(2, 30, 0));
    QSet<QString> folders;
    for (const QString& serial : serials) {
        const QString name = SnapshotStore::folderName(serial);
        // No folder name may exceed MaxPlainFolderName, whatever the serial's length. QVERIFY2
        // prints the offending name on failure.
        QVERIFY2(name.size() <= SnapshotStore::MaxPlainFolderName, qPrintable(name));
        QVERIFY(name != QLatin1String(".") && name != QLatin1String("..") &&
                !name.contains(QLatin1Char('/')));
        QCOMPARE(store.folder(serial), root.path() + QLatin1Char('/') + name);
        folders.insert(name);
        // Each can be snapshotted, and its snapshot is found under its own serial number only.
        const QString path =
            store.save(serial, SnapshotStore::Kind::Factors, serial.toUtf8(), at);
        QVERIFY2(!path.isEmpty(), qPrintable(serial.left(20)));
        QCOMPARE(store.list(serial, SnapshotStore::Kind::Factors), QStringList{path});
        QCOMPARE(readWholeFile(path).value_or(QByteArray("?")), serial.toUtf8());
    }
    // The set size equals the input count only if no two serials in the row share a folder name.
    QCOMPARE(folders.size(), serials.size());
    // The folders of ordinary serial numbers keep their names, so earlier snapshots are found.
    QCOMPARE(SnapshotStore::folderName("SIM00001"), QStringLiteral("SIM00001"));
    // A name exactly MaxPlainFolderName long is kept as it is. The 300-character serial is longer,
    // so its name becomes its first HashedPrefix characters followed by "~" and a part that tells
    // it apart.
    const QString longest(SnapshotStore::MaxPlainFolderName, QLatin1Char('A'));
    QCOMPARE(SnapshotStore::folderName(longest), longest);
    QVERIFY(SnapshotStore::folderName(QString(300, QLatin1Char('7')))
                .startsWith(QString(SnapshotStore::HashedPrefix, QLatin1Char('7')) + "~"));
    QVERIFY(SnapshotStore::folderName("..").startsWith(QStringLiteral("unknown~")));
}

// QTEST_MAIN creates the application object the widget test needs and runs the slots. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCalData)
#include "tst_caldata.moc"
