/*
 * Table-driven tests of the text and number helpers that the links apply to replies: line and
 * field splitting, the leading-number reader, general number formatting, rounding to 16 and 32
 * bits, and the receive buffer. Each _data slot supplies rows that its matching slot fetches and
 * checks with one call. Two tests also feed very large inputs, so that a slow or limited
 * implementation fails or times out.
 */
#include "link/Numbers.h"
#include "link/ReceiveBuffer.h"
#include "link/Utility.h"

#include <QtTest>

#include <cmath>

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void splitLines_data();
    void splitLines();
    void splitFields_data();
    void splitFields();
    void splitHasNoPieceLimit();
    void leadingNumber_data();
    void leadingNumber();
    void general_data();
    void general();
    void rounding_data();
    void rounding();
    void receiveBufferKeepsPartialLines();
    void receiveBufferByteAtATimeIsLinear();
};

// The rules as the rows show them. CR, LF and CR LF each end a line, while LF followed by CR
// counts as two. A piece ended by a line end loses its spaces but keeps its tabs, and the last
// piece is kept as it is. A trailing line end adds no empty piece. For example, "A\r\n B \r\nC "
// gives "A", "B", "C ".
void TestLink::splitLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty text gives one empty line") << "" << QStringList{""};
    QTest::newRow("no line end: untrimmed") << "  A  " << QStringList{"  A  "};
    QTest::newRow("trailing line end adds nothing") << "A\r\n" << QStringList{"A"};
    QTest::newRow("pieces trimmed, last kept")
        << "A\r\n B \r\nC " << QStringList{"A", "B", "C "};
    QTest::newRow("empty line in the middle") << "A\r\rB" << QStringList{"A", "", "B"};
    QTest::newRow("mixed line ends") << "a\rb\nc\r\nd" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("LF CR is two line ends") << "a\n\rb" << QStringList{"a", "", "b"};
    QTest::newRow("tabs are not blanks") << "\tA\t\r" << QStringList{"\tA\t"};
    QTest::newRow("acknowledgement last") << "1.5\r*0\r" << QStringList{"1.5", "*0"};
    QTest::newRow("only line ends") << "\r\n\r\n" << QStringList{"", ""};
    // The length 7 is given so the NUL byte stays in the text; NUL and 0xF4 pass through as
    // ordinary characters.
    QTest::newRow("8-bit and NUL characters kept")
        << QString::fromLatin1("10 \xF4\r\x00x", 7) << QStringList{QString::fromLatin1("10 \xF4"),
                                                                   QString::fromLatin1("\x00x", 2)};
}

void TestLink::splitLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitLines(text), lines);
}

// Inside a field each line end becomes a single CR: "a\r\nb,c" gives "a\rb" and "c".
void TestLink::splitFields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("empty text gives one empty field") << "" << QStringList{""};
    // Only a delimiter ends a trimmed field; the last field comes as it is (readers of numbers
    // ignore its blank).
    QTest::newRow("blanks after the comma") << "1, 2, 3" << QStringList{"1", "2", " 3"};
    QTest::newRow("empty middle field") << "12,,40" << QStringList{"12", "", "40"};
    QTest::newRow("last field untrimmed") << "12, 15 ,40 " << QStringList{"12", "15", "40 "};
    QTest::newRow("trailing delimiter adds nothing") << "a,b," << QStringList{"a", "b"};
    QTest::newRow("line ends stay inside fields")
        << "a\r\nb,c" << QStringList{"a\rb", "c"};
    QTest::newRow("no delimiter") << " x " << QStringList{" x "};
}

void TestLink::splitFields() {
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitFields(text, QStringLiteral(",")), fields);
}

// The 40000 "digit," pieces give 40000 fields, the last "9" since 39999 % 10 is 9. 40000 CRs give
// 40000 empty lines, because the trailing end adds nothing.
void TestLink::splitHasNoPieceLimit() {
    // The old 32767-piece limit threw the whole reply away.
    QString text;
    for (int i = 0; i < 40000; ++i) text += QString::number(i % 10) + QLatin1Char(',');
    const QStringList fields = SplitFields(text, QStringLiteral(","));
    QCOMPARE(fields.size(), 40000);
    QCOMPARE(fields.last(), QStringLiteral("9"));
    QCOMPARE(SplitLines(QString(40000, QLatin1Char('\r'))).size(), 40000);
    // A long dump with CR LF line ends: every pair is one line end, every piece kept.
    QString dump;
    for (int i = 0; i < 200000; ++i) dump += QStringLiteral("R%1,1.5\r\n").arg(i);
    const QStringList lines = SplitLines(dump);
    QCOMPARE(lines.size(), 200000);
    QCOMPARE(lines.at(199999), QStringLiteral("R199999,1.5"));
    // Both CR LF pairs and the lone LF each turn into one CR inside the field.
    QCOMPARE(SplitFields(QStringLiteral("a\r\n\r\nb\n,c"), QStringLiteral(",")),
             (QStringList{"a\r\rb\r", "c"}));
}

// Reads the longest numeric prefix: spaces are skipped anywhere, but a tab, a comma or any other
// character stops it. An exponent letter without digits is ignored, and text with no digits gives
// 0. For example, " 1 2 . 5 " reads as 12.5, and "1,5" stops at the comma to give 1.
void TestLink::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("plain") << "24" << 24.0;
    QTest::newRow("decimal") << "0.5" << 0.5;
    QTest::newRow("negative") << "-3" << -3.0;
    QTest::newRow("exponent") << "1e1" << 10.0;
    QTest::newRow("capital exponent, signed") << "2.5E-3" << 0.0025;
    QTest::newRow("blanks anywhere are ignored") << " 1 2 . 5 " << 12.5;
    QTest::newRow("trailing text") << "15V" << 15.0;
    QTest::newRow("bare exponent letter") << "1e" << 1.0;
    QTest::newRow("exponent without digits") << "3e+" << 3.0;
    QTest::newRow("leading point") << ".25" << 0.25;
    QTest::newRow("trailing point") << "7." << 7.0;
    QTest::newRow("sign only") << "-" << 0.0;
    QTest::newRow("point only") << "." << 0.0;
    QTest::newRow("comma is not a decimal point") << "1,5" << 1.0;
    QTest::newRow("plus sign") << "+4" << 4.0;
    QTest::newRow("tab stops the number") << "\t5" << 0.0;
    QTest::newRow("underflowing exponent") << "1e-999" << 0.0;
}

void TestLink::leadingNumber() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(Numbers::leadingNumber(text), value);
}

// Writes at most fifteen significant digits and never an exponent, padding with zeros instead. A
// whole value gets no point, and negative zero is written as "0". For example, 123456789012345678
// rounds to 123456789012346 and is padded to 18 digits.
void TestLink::general_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole number without point") << 10.0 << "10";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative decimal") << -1.25 << "-1.25";
    QTest::newRow("no binary noise") << 0.1 + 0.2 << "0.3";
    QTest::newRow("fifteen digits at most") << 1.0 / 3.0 << "0.333333333333333";
    QTest::newRow("large whole number") << 1000000.0 << "1000000";
    QTest::newRow("small value without exponent") << 2e-6 << "0.000002";
    QTest::newRow("tiny value") << 1e-15 << "0.000000000000001";
    QTest::newRow("tiny value with several digits") << -1.25e-10 << "-0.000000000125";
    QTest::newRow("smallest current of the power ranges") << 0.00003 << "0.00003";
    QTest::newRow("just below one") << 0.000123456789012345 << "0.000123456789012345";
    QTest::newRow("huge whole number written out") << 1.5e20 << "150000000000000000000";
    QTest::newRow("huge value keeps fifteen digits") << 123456789012345678.0
                                                     << "123456789012346000";
    QTest::newRow("negative huge value") << -1e16 << "-10000000000000000";
    QTest::newRow("one hundred and fifty million") << 1.5e8 << "150000000";
    QTest::newRow("fifteen nines stay") << 999999999999999.0 << "999999999999999";
    QTest::newRow("sixteen nines round to a power of ten") << 9999999999999999.0
                                                          << "10000000000000000";
    QTest::newRow("rounding carries into the point") << 0.9999999999999999 << "1";
    QTest::newRow("rounding up past the fifteenth digit") << 1.0000000000000049 << "1";
    QTest::newRow("negative small rounding up") << -0.00009999999999999999 << "-0.0001";
    QTest::newRow("decimal with whole part") << 12345.678 << "12345.678";
    QTest::newRow("negative zero") << -0.0 << "0";
    // Fifteen digits of the largest double round past it and would read back as infinity.
    QTest::newRow("largest double in full") << -1.7976931348623157e308
                                            << "-17976931348623157" + QString(292, QLatin1Char('0'));
}

void TestLink::general() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Numbers::general(value), text);
}

// Nearest rounds halves to even, so 2.5 gives 2 and 3.5 gives 4. Down floors, so -2.5 gives -3. A
// value past the 32-bit range gives no result in both cases.
void TestLink::rounding_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("nearest");  // INT_MIN: does not fit in 32 bits
    QTest::addColumn<int>("down");
    QTest::newRow("half to even, down") << 2.5 << 2 << 2;
    QTest::newRow("half to even, up") << 3.5 << 4 << 3;
    QTest::newRow("negative half") << -2.5 << -2 << -3;
    QTest::newRow("just above half") << 2.500001 << 3 << 2;
    QTest::newRow("largest 32-bit") << 2147483647.0 << 2147483647 << 2147483647;
    QTest::newRow("beyond 32 bits") << 2147483648.0 << INT_MIN << INT_MIN;
}

void TestLink::rounding() {
    QFETCH(double, value);
    QFETCH(int, nearest);
    QFETCH(int, down);
    const auto n = Numbers::roundToInt32(value);
    const auto d = Numbers::roundDownToInt32(value);
    QCOMPARE(n.has_value(), nearest != INT_MIN);
    if (n) QCOMPARE(*n, nearest);
    QCOMPARE(d.has_value(), down != INT_MIN);
    if (d) QCOMPARE(*d, down);
    QCOMPARE(Numbers::roundToInt16(32767.4).value_or(0), qint16(32767));
    // 32767.5 rounds half to even up to 32768, which no longer fits in 16 bits, while 32767.4
    // does.
    QVERIFY(!Numbers::roundToInt16(32767.5));
    QVERIFY(!Numbers::roundToInt32(std::nan("")));
}

// takeLine returns the text up to and including the first CR. The rest waits: "B" stays until the
// next append brings its CR, giving "BC\r".
void TestLink::receiveBufferKeepsPartialLines() {
    ReceiveBuffer buffer;
    buffer.append(QStringLiteral("A\rB"));
    QVERIFY(buffer.hasLineEnd());
    QCOMPARE(buffer.takeLine(), QStringLiteral("A\r"));
    QVERIFY(!buffer.hasLineEnd());
    buffer.append(QStringLiteral("C\r"));
    QCOMPARE(buffer.takeLine(), QStringLiteral("BC\r"));
    QVERIFY(buffer.isEmpty());
}

// The first line is the 100000 characters plus its CR, 100001 in all; the acknowledgement follows
// as a line of its own.
void TestLink::receiveBufferByteAtATimeIsLinear() {
    // 100 kB arriving one character at a time, looked at after each: a rescan from the start
    // each time would take billions of steps and time the test out.
    ReceiveBuffer buffer;
    for (int i = 0; i < 100000; ++i) {
        buffer.append(QString(QLatin1Char('x')));
        QVERIFY(!buffer.hasLineEnd());
    }
    buffer.append(QStringLiteral("\r*0\r"));
    QCOMPARE(buffer.takeLine().size(), 100001);
    QCOMPARE(buffer.takeLine(), QStringLiteral("*0\r"));
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
