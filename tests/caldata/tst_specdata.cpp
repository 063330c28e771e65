/*
 * Checks the parsing and formatting helpers for specification tables and calibration history. It
 * covers the instrument's range-table reply, single-figure write commands and their answers,
 * version records, the specification file reader and writer, the proposed backup name, and history
 * events and dates. Each data-driven slot fills rows in its `_data` twin; the slot then fetches
 * one row, calls one free function and compares what comes back. No test keeps state between
 * calls, so the slots can run in any order.
 */
#include "caldata/CalHistoryData.h"
#include "caldata/SpecificationData.h"

#include <QtTest>

using namespace Specifications;

namespace {
// A table as rows of "label|figure|figure|...", to keep the expectations readable.
QStringList flattened(const QList<Row>& rows) {
    // A label plus its figures become one text line, so a row labelled "R001 x" with figures
    // "12.5" and "0" reads "R001 x|12.5|0". Any change the parser makes to a figure's text then
    // shows in the comparison.
    QStringList lines;
    for (const Row& row : rows) lines << (QStringList{row.label} + row.figures).join(u'|');
    return lines;
}

// Each byte becomes exactly one character. A plain `const char*` literal would be decoded as UTF-8
// by QString, so bytes above 0x7F would not reach the parser one for one.
QString latin1(const char* text) { return QString::fromLatin1(text); }
}  // namespace

// Each `_data` slot is paired by name with the test slot that follows it. QTest runs the test slot
// once per row added there.
class TestSpecData : public QObject {
    Q_OBJECT
private slots:
    void headers();
    void psTable_data();
    void psTable();
    void writeCommands_data();
    void writeCommands();
    void writeAnswers_data();
    void writeAnswers();
    void versionRecords_data();
    void versionRecords();
    void specFileReader_data();
    void specFileReader();
    void specFileRowBound_data();
    void specFileRowBound();
    void specFileWriter();
    void proposedName();
    void historyReplies_data();
    void historyReplies();
    void historyDates_data();
    void historyDates();
    void historyRangeEntries();
};

void TestSpecData::headers() {
    // The count is checked first, so a missing or extra caption fails here before any index is
    // read. The sampled indices fit captions that alternate reading and range per frequency band.
    const QStringList h = headerCaptions();
    QCOMPARE(h.size(), 14);
    QCOMPARE(h.at(0), QStringLiteral("ppm Reading (DC-40Hz)"));
    QCOMPARE(h.at(1), QStringLiteral("ppm Range (DC-40Hz)"));
    QCOMPARE(h.at(4), QStringLiteral("ppm Reading (200-1kHz)"));
    QCOMPARE(h.at(10), QStringLiteral("ppm Reading (20-100kHz)"));
    QCOMPARE(h.at(13), QStringLiteral("ppm Range (100kHz+)"));
}

// The `isTable` column says whether `tableFromPs` returns a value at all. An empty table is a
// value too, and must not be confused with the no-value case.
void TestSpecData::psTable_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("isTable");
    QTest::addColumn<QStringList>("rows");

    // Blanks around the figures go, and the figures themselves are normalised: "  35.00" comes out
    // as "35". The trailing "*0" line adds no row.
    QTest::newRow("two ranges and the ack")
        << "R001 200mV DC,  35.00,   8.75\rR002 2V DC,1,2\r*0\r" << true
        << QStringList{"R001 200mV DC|35|8.75", "R002 2V DC|1|2"};
    QTest::newRow("ohm and micro signs spelt out")
        << latin1("R001 1k\xF4,1\rR002 200\xE4" "A DC,2\r*0\r") << true
        << QStringList{"R001 1kOhm|1", "R002 200uA DC|2"};
    QTest::newRow("other 8-bit bytes stay as they came")
        << latin1("R001 \xB5\xB0\xFF,\xE9\r*0\r") << true
        << QStringList{latin1("R001 \xB5\xB0\xFF|0")};
    // R003 never comes, so the table ends after R002, and R004 and R005 are left out even though
    // they are well formed. `psTable` expects `hasGap` to be true for this row alone.
    QTest::newRow("a gap ends the table")
        << "R001 a,1\rR002 b,2\rR004 d,4\rR005 e,5\r*0\r" << true
        << QStringList{"R001 a|1", "R002 b|2"};
    // The first R003 is passed over because range 2 is still expected. R002 is then taken, and the
    // later R003 line fills range 3 with its own label and figure.
    QTest::newRow("a range out of order is passed over")
        << "R001 a,1\rR003 c,3\rR002 b,2\rR003 c',33\r*0\r" << true
        << QStringList{"R001 a|1", "R002 b|2", "R003 c'|33"};
    // Traced field by field: "abc" becomes 0, " 1e3" becomes 1000, "-0.0" becomes 0 and "007"
    // becomes 7. The long decimal is cut to 15 significant digits, and the blank last field
    // becomes 0. A reply with no "*0" still counts as a table.
    QTest::newRow("figures normalised")
        << "R001 x,  12.50,abc, 1e3,-0.0,007,-2.5e-3,1.23456789012345678,  \r" << true
        << QStringList{"R001 x|12.5|0|1000|0|7|-0.0025|1.23456789012346|0"};
    QTest::newRow("comma before the CR gives a last figure 0")
        << "R001 x,1,2,\r*0\r" << true << QStringList{"R001 x|1|2|0"};
    // The next row differs only in a trailing "4". After a cut-off comma the empty last field is
    // dropped, but digits after the comma are kept as a figure.
    QTest::newRow("reply cut off after a comma gives no last figure")
        << "R001 x,1\rR002 y,3," << true << QStringList{"R001 x|1", "R002 y|3"};
    QTest::newRow("reply cut off inside a figure keeps it")
        << "R001 x,1\rR002 y,3,4" << true << QStringList{"R001 x|1", "R002 y|3|4"};
    // Only the outer blanks are trimmed; the double blank inside the label stays.
    QTest::newRow("blanks around line and label trimmed")
        << "   R001  x  , 1   \r" << true << QStringList{"R001  x|1"};
    // The range number is read loosely: "R 01" counts as range 1 and "R2.0" as range 2. Yet the
    // label keeps its text as written.
    QTest::newRow("range number read with blanks and a point")
        << "R 01 a,1\rR2.0 b,2\r" << true << QStringList{"R 01 a|1", "R2.0 b|2"};
    QTest::newRow("lower-case r is no range line") << "r001 a,1\r" << true << QStringList{};
    // The piece after the first CR starts with a line feed, so it is no range line and the table
    // holds R001 alone.
    QTest::newRow("line feed starting a piece is no range line")
        << "R001 a,1\r\nR002 b,2\r" << true << QStringList{"R001 a|1"};

    // Twenty figures are built, but the expected row lists only the first fourteen. The "R002" row
    // after it shows that the surplus does not end or shift the table.
    QString wide = QStringLiteral("R001 w");
    QStringList fourteen{"R001 w"};
    for (int i = 1; i <= 20; ++i) {
        wide += QStringLiteral(",%1").arg(i);
        if (i <= 14) fourteen << QString::number(i);
    }
    QTest::newRow("figures beyond the fourteenth dropped")
        << wide + "\rR002 next,1\r" << true << QStringList{fourteen.join(u'|'), "R002 next|1"};
    // A megabyte of empty fields still gives exactly fourteen zero figures.
    QTest::newRow("a million commas")
        << "R001 c" + QString(1 << 20, u',') + "\r" << true
        << QStringList{"R001 c|0|0|0|0|0|0|0|0|0|0|0|0|0|0"};
    // Letters that are no number become 0, however long the field; the "5" after them still lands
    // as the second figure.
    QTest::newRow("a field of 1 MB of letters")
        << "R001 big," + QString(1 << 20, u'x') + ",5\r" << true << QStringList{"R001 big|0|5"};

    // An empty reply, a time-out text and an ack alone all give an empty table, not a missing one.
    QTest::newRow("empty reply") << "" << true << QStringList{};
    QTest::newRow("time-out") << "TIMEOUT" << true << QStringList{};
    QTest::newRow("ack only") << "*0\r" << true << QStringList{};
    // A comma-less line counts against the whole reply only when it is the next expected range.
    // The following row shows the same line passed over when it is not.
    QTest::newRow("range line without a comma") << "R001 a,1\rR002 no comma\r*0\r" << false
                                                << QStringList{};
    QTest::newRow("line without a comma that is not the next range")
        << "R002 no comma\rR001 a,1\r" << true << QStringList{"R001 a|1"};
    // A figure too large for a double spoils the whole table, while text only turns into 0. A
    // megabyte of digits overflows the same way.
    QTest::newRow("figure beyond a double") << "R001 x,1e999\r" << false << QStringList{};
    QTest::newRow("a field of 1 MB of digits")
        << "R001 big," + QString(1 << 20, u'7') + "\r" << false << QStringList{};
}

// Rows are compared only when a table came back, since a missing table has no rows to check.
void TestSpecData::psTable() {
    QFETCH(QString, reply);
    QFETCH(bool, isTable);
    QFETCH(QStringList, rows);
    const auto table = tableFromPs(reply);
    QCOMPARE(table.has_value(), isTable);
    if (table) QCOMPARE(flattened(*table), rows);
    // Only a gap leaves a later range line unread: such a table is not taken as the whole.
    const bool gap = QTest::currentDataTag() == QByteArray("a gap ends the table");
    // For every row that yields a table other than the gap row, `hasGap` must be false. That
    // includes the out-of-order and line-feed cases, where later lines were also left unread.
    if (table) QCOMPARE(hasGap(reply, table->size()), gap);
}

// An accepted write reads "Ws<row>,<index>,<value>", with the value normalised as in the range
// table. Anything that is not a finite, non-negative number gives no command.
void TestSpecData::writeCommands_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::newRow("row first, then figure index") << 3 << 1 << "12.5" << "Ws3,1,12.5";
    QTest::newRow("trailing zeros and blanks gone") << 1 << 0 << "  12.50 " << "Ws1,0,12.5";
    QTest::newRow("exponent written out") << 70 << 13 << "1e3" << "Ws70,13,1000";
    QTest::newRow("fifteen significant digits") << 1 << 0 << "0.1234567890123456789"
                                                << "Ws1,0,0.123456789012346";
    QTest::newRow("negative is not sent") << 1 << 0 << "-5" << QString();
    // Of the two signed rows, "-5" is refused, but "-0" is accepted and written as 0.
    QTest::newRow("minus zero is zero") << 1 << 0 << "-0" << "Ws1,0,0";
    QTest::newRow("comma is not sent") << 1 << 0 << "1,5" << QString();
    QTest::newRow("control character is not sent") << 1 << 0 << "1\x7f" << QString();
    QTest::newRow("text is not sent") << 1 << 0 << "abc" << QString();
    QTest::newRow("empty is not sent") << 1 << 0 << "" << QString();
    QTest::newRow("number with trailing text is not sent") << 1 << 0 << "12abc" << QString();
    QTest::newRow("infinity is not sent") << 1 << 0 << "inf" << QString();
    QTest::newRow("not-a-number is not sent") << 1 << 0 << "nan" << QString();
    QTest::newRow("beyond a double is not sent") << 1 << 0 << "1e999" << QString();
}

void TestSpecData::writeCommands() {
    QFETCH(int, row);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, command);
    // `value_or` maps a refused write to an empty string, which is why refused rows expect
    // `QString()`. No accepted command is empty, so the two cases cannot be mixed up.
    QCOMPARE(writeFigureCommand(row, index, text).value_or(QString()), command);
}

// Only "*0", "*9" and "*6" have their own outcomes. Every other status, a time-out and an empty
// reply all give `Failed`.
void TestSpecData::writeAnswers_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("outcome");
    QTest::newRow("done") << "*0\r" << int(WriteOutcome::Written);
    QTest::newRow("refused") << "*9\r" << int(WriteOutcome::Refused);
    QTest::newRow("setup password needed") << "*6\r" << int(WriteOutcome::PasswordNeeded);
    QTest::newRow("calibration password needed is another answer")
        << "*7\r" << int(WriteOutcome::Failed);
    QTest::newRow("out of range is another answer") << "*5\r" << int(WriteOutcome::Failed);
    QTest::newRow("time-out") << "TIMEOUT" << int(WriteOutcome::Failed);
    QTest::newRow("nothing") << "" << int(WriteOutcome::Failed);
}

void TestSpecData::writeAnswers() {
    QFETCH(QString, reply);
    QFETCH(int, outcome);
    // The enum is compared as int, so the table column needs no metatype declaration.
    QCOMPARE(int(judgeWrite(Reply::fromText(reply))), outcome);
}

// A record is built only when at least one figure is marked. The version text appears only above
// 100 marked figures and only when it is not empty; otherwise a placeholder stands in its place. A
// version of "2.15b" with 140 marked is cut to "2.1".
void TestSpecData::versionRecords_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("marked");
    QTest::addColumn<QString>("record");
    QTest::newRow("nothing marked: nothing sent") << "2.0" << 0 << QString();
    QTest::newRow("one figure, no version") << "" << 1 << "&05Spec ___ 07/12/26";
    QTest::newRow("exactly 100 with a version") << "2.0" << 100 << "&05Spec ___ 07/12/26";
    QTest::newRow("101 with a version") << "2.0" << 101 << "&05Spec 2.0 07/12/26";
    QTest::newRow("101 without a version") << "" << 101 << "&05Spec ___ 07/12/26";
    QTest::newRow("version cut to three characters") << "2.15b" << 140 << "&05Spec 2.1 07/12/26";
    QTest::newRow("short version kept") << "7" << 140 << "&05Spec 7 07/12/26";
}

void TestSpecData::versionRecords() {
    QFETCH(QString, version);
    QFETCH(int, marked);
    QFETCH(QString, record);
    QCOMPARE(versionRecord(version, marked, QDate(2026, 12, 7)).value_or(QString()), record);
}

// Version lines start with "version" in any case. Their text is trimmed and the last one wins, and
// lines starting with "#" are skipped. Every other line is a row: it splits on commas, each field
// is trimmed, and whatever follows the last comma is dropped.
void TestSpecData::specFileReader_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<QStringList>>("rows");
    const QString none = QStringLiteral("(none)");

    QTest::newRow("version line and rows")
        << QByteArray("Version 2.0\r\nR001 x , 1,2,\r\nR002 y , 3,\r\n") << "2.0"
        << QList<QStringList>{{"R001 x", "1", "2"}, {"R002 y", "3"}};
    QTest::newRow("lower-case version") << QByteArray("version 2.0\r\n") << "2.0"
                                        << QList<QStringList>{};
    QTest::newRow("version in capitals, blanks trimmed")
        << QByteArray("VERSION    3.1   \r\na , 1,\r\n") << "3.1" << QList<QStringList>{{"a", "1"}};
    QTest::newRow("the last version line wins")
        << QByteArray("Version 1\r\na , 1,\r\nVersion 2\r\n") << "2"
        << QList<QStringList>{{"a", "1"}};
    QTest::newRow("comment lines take no row")
        << QByteArray("Version 1\r\n# made by hand\r\na , 1,\r\n#, 9, 9,\r\nb , 2,\r\n") << "1"
        << QList<QStringList>{{"a", "1"}, {"b", "2"}};
    // Indented, they still are what they look like: read as rows, they would turn into a
    // comment and a version line once saved.
    QTest::newRow("indented comment and version lines")
        << QByteArray("  # R001 , 35,8.75,\r\n  version x , 1,\r\na , 1,\r\n") << "x , 1,"
        << QList<QStringList>{{"a", "1"}};
    // Without a version line the version is empty-optional, shown here as "(none)". Bare LF line
    // endings read the same as CR LF.
    QTest::newRow("no version line") << QByteArray("a , 1,\nb , 2,\n") << none
                                     << QList<QStringList>{{"a", "1"}, {"b", "2"}};
    QTest::newRow("empty file") << QByteArray() << none << QList<QStringList>{};
    QTest::newRow("an empty line is an empty row")
        << QByteArray("a , 1,\r\n\r\nb , 2,\r\n") << none
        << QList<QStringList>{{"a", "1"}, {}, {"b", "2"}};
    QTest::newRow("text after the last comma dropped") << QByteArray("a , 1,2") << none
                                                       << QList<QStringList>{{"a", "1"}};
    // The length 9 is given explicitly so the embedded zero bytes stay in the array. The trailing
    // zero byte has no comma, so it becomes an empty row.
    QTest::newRow("binary bytes kept as characters")
        << QByteArray("\x00\x01,\xFF,\r\n\x00", 9) << none
        << QList<QStringList>{{QString::fromLatin1("\x00\x01", 2), QString::fromLatin1("\xFF")},
                              {}};

    QByteArray wide = "a , ";
    QStringList wideRow{"a"};
    for (int i = 1; i <= 20; ++i) {
        wide += QByteArray::number(i) + ",";
        if (i <= 14) wideRow << QString::number(i);
    }
    QTest::newRow("figures beyond the fourteenth dropped") << wide << none
                                                           << QList<QStringList>{wideRow};

    QByteArray many = "Version 9\r\n";
    QList<QStringList> manyRows;
    for (int i = 1; i <= 75; ++i) {
        many += "r" + QByteArray::number(i) + " , 5,\r\n";
        manyRows << QStringList{QStringLiteral("r%1").arg(i), "5"};
    }
    // Seventy-five rows come back here, one per data line, with the version line taking no row.
    QTest::newRow("more than 70 rows all read") << many << "9" << manyRows;
}

void TestSpecData::specFileReader() {
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    QFETCH(QList<QStringList>, rows);
    const SpecFile file = readSpecFile(content);
    QCOMPARE(file.version.value_or(QStringLiteral("(none)")), version);
    QCOMPARE(file.rows, rows);
}

// `between` adds a line after every data row. Comment and version lines added this way must not
// count toward `MaxFileRows`.
void TestSpecData::specFileRowBound_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("between");  // a line after every data row
    QTest::addColumn<bool>("complete");
    QTest::newRow("as many rows as a table holds") << MaxFileRows << QByteArray() << true;
    QTest::newRow("one row more") << MaxFileRows + 1 << QByteArray() << false;
    QTest::newRow("comment lines take no row") << MaxFileRows << QByteArray("# note") << true;
    QTest::newRow("version lines take no row") << MaxFileRows << QByteArray("Version 1") << true;
    QTest::newRow("64k rows") << 65536 << QByteArray() << false;
}

void TestSpecData::specFileRowBound() {
    QFETCH(int, rows);
    QFETCH(QByteArray, between);
    QFETCH(bool, complete);
    QByteArray content;
    for (int r = 1; r <= rows; ++r) {
        content += "r" + QByteArray::number(r) + " , 1,2,\r\n";
        // Each data row is "rN , 1,2,", so the label of the last row kept tells how far reading
        // got.
        if (!between.isEmpty()) content += between + "\r\n";
    }
    const SpecFile file = readSpecFile(content);
    QCOMPARE(file.complete, complete);
    // Reading stops at the bound: a long file is never held row by row.
    QCOMPARE(file.rows.size(), qMin(rows, MaxFileRows));
    QCOMPARE(file.rows.last().first(), QStringLiteral("r%1").arg(qMin(rows, MaxFileRows)));
}

void TestSpecData::specFileWriter() {
    const QList<QStringList> rows{
        {"R001 1kOhm", "10", "", "2.5", "", ""}, {"R002 y"}, {"", "7"}, {"R004", "", "", ""}};
    // Blanks around the version are trimmed before it is written.
    const QByteArray bytes = writeSpecFile(QStringLiteral("  2.0 "), rows);
    // An empty figure before the last one keeps its place; a row without figures is its label.
    QCOMPARE(bytes, QByteArray("Version 2.0\r\nR001 1kOhm , 10,,2.5,\r\nR002 y , \r\n , 7,\r\n"
                               "R004 , \r\n"));
    // Reading the written bytes back gives the rows minus their trailing empty figures. "R002 y ,
    // " therefore reads as a label only.
    const SpecFile back = readSpecFile(bytes);
    QCOMPARE(back.version.value_or(QString()), QStringLiteral("2.0"));
    QCOMPARE(back.rows, (QList<QStringList>{
                            {"R001 1kOhm", "10", "", "2.5"}, {"R002 y"}, {"", "7"}, {"R004"}}));
    // Even with no version and no rows, the file still holds its version line.
    QCOMPARE(writeSpecFile(QString(), {}), QByteArray("Version \r\n"));
}

void TestSpecData::proposedName() {
    // The name is a fixed prefix, then a two-digit day, an English month abbreviation, a two-digit
    // year and ".spec".
    QCOMPARE(proposedFileName(QDate(2026, 12, 7)), QStringLiteral("DMMBackup-07Dec26.spec"));
    QCOMPARE(proposedFileName(QDate(2031, 5, 23)), QStringLiteral("DMMBackup-23May31.spec"));
}

void TestSpecData::historyReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("lines");
    // Element k: the ranges of slot k, in ascending order.
    QTest::addColumn<QStringList>("slotRanges");

    // Ranges before any DATE line go to slot 0, and each DATE line opens a new slot. Even a reply
    // with no DATE line gives two slots. `eventLines` sorts dated events newest first, puts
    // undated ones after them, and writes a single " --- " line when nothing is dated.
    QTest::newRow("three events, newest first")
        << "DATE 16-MAY-2022 09:12\rRANGE 1,2\rDATE 22-MAY-2023 14:40\rRANGE 3\r"
           "DATE 03-JUN-2024 10:05\rRANGE 41\rRANGE 42,43\r*0\r"
        << QStringList{"03-Jun-24", "22-May-23", "16-May-22"}
        << QStringList{"", "1,2", "3", "41,42,43"};
    QTest::newRow("empty reply: one line, no event")
        << "" << QStringList{" --- "} << QStringList{"", ""};
    QTest::newRow("time-out: one line, no event")
        << "TIMEOUT" << QStringList{" --- "} << QStringList{"", ""};
    QTest::newRow("no DATE line: ranges go to slot 0")
        << "RANGE 1,2\r*0\r" << QStringList{" --- "} << QStringList{"1,2", ""};
    QTest::newRow("RANGE before the first DATE goes to slot 0")
        << "RANGE 7\rDATE 2025-03-12\rRANGE 8\r*0\r" << QStringList{"12-Mar-25"}
        << QStringList{"7", "8"};
    // Keywords match in any case. Only ranges 1 to 148 are kept, and each one only once, so 0, 149
    // and the repeated 5 vanish.
    QTest::newRow("lower case, repeats, 0 and 149")
        << "date 2025-03-12\rrange 1, 5, 5, 148, 149, 0\r*0\r" << QStringList{"12-Mar-25"}
        << QStringList{"", "1,5,148"};
    // Fields are read by their leading integer: "3x" counts as 3 and "2.4" as 2. Negative, empty,
    // text and out-of-range fields add nothing.
    QTest::newRow("negative, text and out-of-range fields")
        << "DATE 12/03/2025\rRANGE -5,abc,150,3x,,2.4\r" << QStringList{"12-Mar-25"}
        << QStringList{"", "2,3"};
    QTest::newRow("a date that is no date still has its ranges")
        << "DATE sometime\rRANGE 3\rDATE 2025-03-12\rRANGE 4\r"
        << QStringList{"12-Mar-25", " --- "} << QStringList{"", "3", "4"};
    QTest::newRow("DATE with nothing after it") << "DATE\rRANGE 9\r" << QStringList{" --- "}
                                                << QStringList{"", "9"};
    // Only a line starting exactly with "RANGE " carries ranges, so "RANGES 5" is ignored along
    // with the header line.
    QTest::newRow("other lines ignored")
        << "HISTORY 2 EVENTS\rDATE 2025-03-12\rRANGES 5\rRANGE 6\r*0\r"
        << QStringList{"12-Mar-25"} << QStringList{"", "6"};
}

void TestSpecData::historyReplies() {
    QFETCH(QString, reply);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, slotRanges);
    const QList<CalHistory::Event> events = CalHistory::eventsFromReply(reply);
    QCOMPARE(CalHistory::eventLines(events, QLocale(QLocale::English, QLocale::UnitedKingdom)),
             lines);
    QStringList ranges;
    for (const CalHistory::Event& event : events) {
        QStringList numbers;
        // Each slot's set flags are listed in ascending order, giving one comma-joined text per
        // slot.
        for (int r = 0; r < CalHistory::RangeFlags; ++r) {
            if (event.ranges.test(size_t(r))) numbers << QString::number(r);
        }
        ranges << numbers.join(u',');
    }
    QCOMPARE(ranges, slotRanges);
}

// `readDate` accepts the instrument's day-month-name-year form, ISO dates with a "T" or a blank
// before the time, and numeric day/month/year using "/", "." or "-". A time is optional in each
// form.
void TestSpecData::historyDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("when");
    const auto at = [](int y, int m, int d, int h = 0, int min = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min, s));
    };
    QTest::newRow("instrument form") << "12-MAR-2025 14:05" << at(2025, 3, 12, 14, 5);
    QTest::newRow("instrument form, blanks, mixed case") << " 3 Mar 2025 " << at(2025, 3, 3);
    QTest::newRow("instrument form, full month, two-digit year")
        << "12-march-25" << at(2025, 3, 12);
    QTest::newRow("ISO date") << "2025-03-12" << at(2025, 3, 12);
    QTest::newRow("ISO date and time") << "2025-03-12T14:05:33" << at(2025, 3, 12, 14, 5, 33);
    QTest::newRow("ISO with a blank before the time")
        << "2025-03-12 14:05" << at(2025, 3, 12, 14, 5);
    // The zone suffix is ignored, and the clock time stays as written.
    QTest::newRow("ISO with a zone keeps the time as written")
        << "2025-03-12T23:30:00+05:00" << at(2025, 3, 12, 23, 30);
    QTest::newRow("day/month/year") << "12/03/2025" << at(2025, 3, 12);
    QTest::newRow("day.month.year with time") << "12.03.25 14:05" << at(2025, 3, 12, 14, 5);
    QTest::newRow("day-month-year") << "1-3-2025" << at(2025, 3, 1);
    // Two-digit years 00 to 69 fall in the 2000s and 70 to 99 in the 1900s.
    QTest::newRow("two-digit year 69 is 2069") << "01/01/69" << at(2069, 1, 1);
    QTest::newRow("two-digit year 70 is 1970") << "01/01/70" << at(1970, 1, 1);
    // Invalid calendar or clock values, mixed separators and bare numbers give no date. That case
    // is compared as an invalid `QDateTime`.
    QTest::newRow("no 31st of February") << "31/02/2025" << QDateTime();
    QTest::newRow("no 13th month") << "12/13/2025" << QDateTime();
    QTest::newRow("no 25th hour") << "12/03/2025 25:00" << QDateTime();
    QTest::newRow("mixed separators") << "12/03-2025" << QDateTime();
    QTest::newRow("unknown month") << "12-XYZ-2025" << QDateTime();
    QTest::newRow("text") << "sometime" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("a number alone") << "2025" << QDateTime();
}

void TestSpecData::historyDates() {
    QFETCH(QString, text);
    QFETCH(QDateTime, when);
    QCOMPARE(CalHistory::readDate(text).value_or(QDateTime()), when);
}

void TestSpecData::historyRangeEntries() {
    // The flags are set out of order on purpose, to show that `rangeEntries` lists them by
    // ascending range number as "caption (number)".
    CalHistory::Event event;
    event.ranges.set(135);
    event.ranges.set(3);
    event.ranges.set(1);
    QCOMPARE(CalHistory::rangeEntries(event),
             (QStringList{"200mv DC (1)", "20V DC (3)", "Adapter (135)"}));
}

QTEST_GUILESS_MAIN(TestSpecData)
#include "tst_specdata.moc"
