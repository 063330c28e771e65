/*
 * Checks the simulated calibrator's accuracy table and calibration history: which table writes
 * each mode accepts, the printed table and history, how a calibration session becomes one history
 * event, and the bound on the transcript of received commands. Each test builds its own virtual
 * clock and instrument and talks to it through handle. handle takes one command and returns the
 * reply ending in a carriage return and line feed; the replies checked here are an asterisk and a
 * digit, *0 meaning done. The helpers split a multi-line reply into lines and send a list of
 * commands, keeping only the last reply.
 */
#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "sim/SimCalHistory.h"
#include "sim/SimInstrument.h"
#include "sim/SimSpecifications.h"

#include <QtTest>

using Mode = SimInstrument::Mode;

// Lets Mode be used as a QTest data column.
Q_DECLARE_METATYPE(SimInstrument::Mode)

namespace {
// Splitting on CR LF leaves one empty piece when the reply ends in CR LF, and that piece is
// dropped. For example, "a\r\nb\r\n" gives two lines, and an empty reply gives an empty list.
QStringList linesOf(const QString& reply) {
    QStringList lines = reply.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Sends the commands in order and returns only the last reply; an empty list returns an empty
// string.
QString send(SimInstrument& instrument, const QStringList& commands) {
    QString reply;
    for (const QString& command : commands) reply = instrument.handle(command);
    return reply;
}
}  // namespace

// The simulated calibrator's accuracy table and calibration history.
class TestSimRecords : public QObject {
    Q_OBJECT
private slots:
    void specificationAnswers_data();
    void specificationAnswers();
    void tablePrintout();
    void writtenFigureIsPrinted();
    void clearEmptiesTheTableAndTakesTime();
    void versionRecordIsKept();
    void historyPrintout();
    void calibrationSessionAddsOneEvent();
    void referenceMeterHasNoTables();
    void transcriptKeepsTheLatestCommandsWithinItsBounds();
};

void TestSimRecords::specificationAnswers_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    // Ws writes one figure as range, figure index and value. The rows show it needs Setup or
    // Calibration mode, ranges 1 to 70, indexes 0 to 13, and values from 0 up to, but not
    // including, 100000; text and missing fields are refused.
    QTest::newRow("Ws without a password") << Mode::Normal << "Ws1,0,12.5" << "*6\r\n";
    QTest::newRow("Ws in setup mode") << Mode::Setup << "Ws1,0,12.5" << "*0\r\n";
    QTest::newRow("Ws in calibration mode") << Mode::Calibration << "Ws70,13,99999.99" << "*0\r\n";
    QTest::newRow("Ws range 0") << Mode::Setup << "Ws0,0,1" << "*9\r\n";
    QTest::newRow("Ws range 71") << Mode::Setup << "Ws71,0,1" << "*9\r\n";
    QTest::newRow("Ws figure index 14") << Mode::Setup << "Ws1,14,1" << "*9\r\n";
    QTest::newRow("Ws negative figure") << Mode::Setup << "Ws1,0,-1" << "*9\r\n";
    QTest::newRow("Ws figure at the limit") << Mode::Setup << "Ws1,0,100000" << "*9\r\n";
    QTest::newRow("Ws text") << Mode::Setup << "Ws1,0,abc" << "*9\r\n";
    QTest::newRow("Ws two fields") << Mode::Setup << "Ws1,0" << "*9\r\n";
    // Upper-case WS clears the whole table; it is refused in Normal mode and accepted in Setup
    // mode.
    QTest::newRow("WS without a password") << Mode::Normal << "WS" << "*6\r\n";
    QTest::newRow("WS in setup mode") << Mode::Setup << "WS" << "*0\r\n";
    // A record is & followed by a two-digit number and its text; letters in place of the number,
    // or a single character, are refused.
    QTest::newRow("record without a password") << Mode::Normal << "&05Spec ___ 07/12/26"
                                               << "*6\r\n";
    QTest::newRow("record in calibration mode") << Mode::Calibration << "&05Spec ___ 07/12/26"
                                                << "*0\r\n";
    QTest::newRow("record without a number") << Mode::Setup << "&xxSpec" << "*9\r\n";
    QTest::newRow("record of one character") << Mode::Setup << "&5" << "*9\r\n";
}

void TestSimRecords::specificationAnswers() {
    QFETCH(Mode, mode);
    QFETCH(QString, command);
    QFETCH(QString, reply);
    VirtualClock clock;
    // A fresh instrument for each row, with the mode set directly, so no password command is
    // needed.
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.setMode(mode);
    QCOMPARE(instrument.handle(command), reply);
}

void TestSimRecords::tablePrintout() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    const QString reply = instrument.handle(QStringLiteral("ps"));
    const QStringList lines = linesOf(reply);
    // One line per range, plus the closing *0.
    QCOMPARE(lines.size(), SimSpecifications::Ranges + 1);
    QCOMPARE(lines.last(), QStringLiteral("*0"));
    for (int range = 1; range <= SimSpecifications::Ranges; ++range) {
        const QString& line = lines.at(range - 1);
        // Each line starts with R and the range padded to three digits, so range 7 gives R007.
        QVERIFY2(line.startsWith(QStringLiteral("R%1 ").arg(range, 3, 10, QLatin1Char('0'))),
                 qPrintable(line));
        // One comma goes before each figure, so the comma count equals the figure count.
        QCOMPARE(line.count(u','), SimSpecifications::Figures);
    }
    // Each figure is right-aligned in seven characters with two decimals.
    QCOMPARE(lines.at(0), QStringLiteral("R001 200mV DC,  37.50,   9.38,   0.00,   0.00,   0.00,"
                                         "   0.00,   0.00,   0.00,   0.00,   0.00,   0.00,   0.00,"
                                         "   0.00,   0.00"));
    // The labels go out in the instrument's own character set.
    const QByteArray wire = reply.toLatin1();
    // The Latin-1 bytes are what goes out, so the labels are checked byte for byte.
    QVERIFY(wire.contains("R023 0\xF4,"));
    QVERIFY(wire.contains("R006 200\xE4" "A DC,"));
    QCOMPARE(instrument.specifications()->label(70), QStringLiteral("Frequency"));
    // An AC range has figures in every band, looser as the frequency rises.
    QVERIFY(instrument.specifications()->figure(13, 12) >
            instrument.specifications()->figure(13, 0));
}

void TestSimRecords::writtenFigureIsPrinted() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.setMode(Mode::Setup);
    // 12.346 is kept rounded to two decimals, 12.35, in the table and in the printout.
    QCOMPARE(instrument.handle(QStringLiteral("Ws2,3,12.346")), QStringLiteral("*0\r\n"));
    QCOMPARE(instrument.specifications()->figure(2, 3), 12.35);
    QVERIFY(linesOf(instrument.handle(QStringLiteral("ps"))).at(1).contains(
        QStringLiteral(",   0.00,  12.35,")));
    // A refused figure leaves the table as it was.
    QCOMPARE(instrument.handle(QStringLiteral("Ws2,3,-4")), QStringLiteral("*9\r\n"));
    QCOMPARE(instrument.specifications()->figure(2, 3), 12.35);
}

void TestSimRecords::clearEmptiesTheTableAndTakesTime() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.setMode(Mode::Setup);
    QCOMPARE(instrument.handle(QStringLiteral("WS")), QStringLiteral("*0\r\n"));
    // The clear leaves a busy time of ClearMs, which takeBusyTime hands over.
    QCOMPARE(instrument.takeBusyTime(), SimSpecifications::ClearMs);
    const QStringList lines = linesOf(instrument.handle(QStringLiteral("ps")));
    QCOMPARE(lines.size(), SimSpecifications::Ranges + 1);
    // After the clear every figure reads 0.00, while the labels stay.
    QCOMPARE(lines.at(0), QStringLiteral("R001 200mV DC") +
                              QStringLiteral(",   0.00").repeated(SimSpecifications::Figures));
    // Index 22 is range 23.
    QCOMPARE(lines.at(22), QStringLiteral("R023 ") + QString::fromLatin1("0\xF4") +
                               QStringLiteral(",   0.00").repeated(SimSpecifications::Figures));
}

void TestSimRecords::versionRecordIsKept() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    // The password command opens a mode that accepts the record; the text after the two-digit
    // number is stored under that number.
    QCOMPARE(send(instrument, {"CALIBRATE:PASSWORD 6942", "&05Spec 2.0 07/12/26"}),
             QStringLiteral("*0\r\n"));
    QCOMPARE(instrument.specifications()->information(5), QStringLiteral("Spec 2.0 07/12/26"));
    // Records never written read as an empty string.
    QCOMPARE(instrument.specifications()->information(4), QString());
}

void TestSimRecords::historyPrintout() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    const QStringList lines = linesOf(instrument.handle(QStringLiteral("CALIBRATION:HISTORY")));
    QCOMPARE(lines.last(), QStringLiteral("*0"));
    const QStringList dates = lines.filter(QRegularExpression(QStringLiteral("^DATE ")));
    // Oldest first, in the instrument's own date form.
    QCOMPARE(dates, (QStringList{"DATE 16-MAY-2022 09:12", "DATE 22-MAY-2023 14:40",
                                 "DATE 03-JUN-2024 10:05", "DATE 11-JUN-2025 16:20"}));
    QCOMPARE(lines.at(0), QStringLiteral("DATE 16-MAY-2022 09:12"));
    // The ranges of an event follow on the line after its DATE line.
    QCOMPARE(lines.at(1), QStringLiteral("RANGE 1,2,3,4,5,11,12,13,14,15,16,21,22,23,24,25"));
    for (const QString& line : lines) {
        // At most RangesPerLine numbers on each RANGE line.
        if (line.startsWith(QStringLiteral("RANGE ")))
            QVERIFY(line.count(u',') < SimCalHistory::RangesPerLine);
    }
    // The newest event comes just before the closing *0: its DATE line, then its RANGE line.
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("DATE 11-JUN-2025 16:20"));
    QCOMPARE(lines.at(lines.size() - 2),
             QStringLiteral("RANGE 1,2,3,4,5,21,22,23,24,25,31,32,33,34,35,36"));
}

void TestSimRecords::calibrationSessionAddsOneEvent() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    // Fixing the instrument's time makes the event's timestamp known.
    instrument.setNow(QDateTime(QDate(2026, 12, 7), QTime(15, 30)));
    const qsizetype before = instrument.calHistory()->events().size();

    // The writes name ranges 21, 3, 21 and 3 again; the event holds each range once, {3, 21}, and
    // the write naming range 0 adds none.
    send(instrument, {"SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,21,5",
                      "CALIBRATION:SETCAL 1,3,-5", "CALIBRATION:SETCAL 0,21,6",
                      "CALIBRATION:SETCAL 0,3,9999999", "CALIBRATION:SETCAL 0,0,1"});
    QCOMPARE(instrument.calHistory()->events().size(), before + 1);
    const SimCalHistory::Event& event = instrument.calHistory()->events().last();
    QCOMPARE(event.ranges, (std::set<int>{3, 21}));
    QCOMPARE(event.at, QDateTime(QDate(2026, 12, 7), QTime(15, 30)));
    QVERIFY(linesOf(instrument.handle(QStringLiteral("CALIBRATION:HISTORY")))
                .contains(QStringLiteral("DATE 07-DEC-2026 15:30")));

    // Leaving the protected mode ends the session: the next one is an event of its own.
    clock.advance(60 * 1000);
    // The password 0 leaves the protected mode and ends the session; the clock moved 60000 ms, so
    // the new event is stamped one minute later, 15:31.
    send(instrument, {"CAL:PASSWORD 0", "CALIBRATE:PASSWORD 6942", "CALIBRATION:SETCAL 0,1,7"});
    QCOMPARE(instrument.calHistory()->events().size(), before + 2);
    QCOMPARE(instrument.calHistory()->events().last().ranges, std::set<int>{1});
    QCOMPARE(instrument.calHistory()->events().last().at,
             QDateTime(QDate(2026, 12, 7), QTime(15, 31)));

    // A session that writes nothing adds nothing.
    send(instrument, {"CAL:PASSWORD 0", "CALIBRATE:PASSWORD 6942", "CALIBRATION:SETCAL 0,1,x",
                      "CAL:PASSWORD 0"});
    // The only write in that session has text as its value and is refused, so the session wrote
    // nothing.
    QCOMPARE(instrument.calHistory()->events().size(), before + 2);
}

void TestSimRecords::referenceMeterHasNoTables() {
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Ref4718, clock);
    // This family has neither table, so both accessors return null and both printouts answer *1.
    QCOMPARE(instrument.specifications(), nullptr);
    QCOMPARE(instrument.calHistory(), nullptr);
    QCOMPARE(instrument.handle(QStringLiteral("ps")), QStringLiteral("*1\r\n"));
    QCOMPARE(instrument.handle(QStringLiteral("CALIBRATION:HISTORY")), QStringLiteral("*1\r\n"));
}

void TestSimRecords::transcriptKeepsTheLatestCommandsWithinItsBounds() {
    // A flood of long commands once grew the simulator by hundreds of megabytes.
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    const QString padding(1000, QLatin1Char('x'));
    // 30000 commands of about a thousand characters each go far past both bounds, so the oldest
    // are dropped.
    for (int i = 0; i < 30000; ++i) instrument.handle(QStringLiteral("SAY %1 ").arg(i) + padding);
    const QStringList heard = instrument.received();
    qsizetype characters = 0;
    for (const QString& line : heard) characters += line.size();
    // Both bounds hold at once: the line count and the total characters.
    QVERIFY(heard.size() <= SimInstrument::MaxTranscriptLines);
    QVERIFY(characters <= SimInstrument::MaxTranscriptCharacters);
    // The two newest commands are kept, in order.
    QCOMPARE(heard.last(), QStringLiteral("SAY 29999 ") + padding);
    QCOMPARE(heard.at(heard.size() - 2), QStringLiteral("SAY 29998 ") + padding);
    // Short commands keep their full count.
    instrument.clearReceived();
    for (int i = 0; i < SimInstrument::MaxTranscriptLines + 5; ++i)
        instrument.handle(QStringLiteral("T"));
    QCOMPARE(instrument.received().size(), SimInstrument::MaxTranscriptLines);
}

QTEST_GUILESS_MAIN(TestSimRecords)
#include "tst_simrecords.moc"
