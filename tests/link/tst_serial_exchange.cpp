/*
 * Tests Blocking::serialExchange and Blocking::readSerialReply against a ScriptedLine on a
 * VirtualClock, so every delay here is an exact number of virtual milliseconds rather than real
 * waiting. Each test gets a fresh ScriptedBench from init, and its clock, line, serial control and
 * link state are reached through raw pointers that cleanup leaves dangling. Scripts give replies
 * as chunks with millisecond offsets from the command, and the tests check what was written, when
 * each command went out and how long each exchange took. The rules covered are how a reply ends,
 * time-outs, pacing, opening and losing the port, and how late or stray input is kept out of the
 * next reply.
 */
#include "common/VirtualClock.h"
#include "common/BlockingExchanges.h"
#include "common/ScriptedLine.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"

#include <QSignalSpy>
#include <QtTest>

using Chunk = ScriptedLine::Chunk;

namespace {
// Keeps every text the link shows through ActivitySink, in order, so a test can compare the whole
// sequence of updates.
struct Recorder : ActivitySink {
    QStringList seen;
    void ShowActivity(const QString& text) override { seen << text; }
};
}  // namespace

// The serial exchange against a scripted line on virtual time.
class TestSerialExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void replies_data();
    void replies();
    void staleInputBeforeACommandIsReportedAndNothingIsSent();
    void noReplyTimesOutAfterFiveToSevenSeconds();
    void timeoutIsMeasuredAcrossMidnight();
    void longReplyRestartsTheWaitOnEveryLine();
    void sendOnlyReturnsAtOnce();
    void firstExchangeOpensThePortAndWakesTheLine();
    void pacingKeepsTheGapBetweenCommands();
    void aMissingPortSendsNothing();
    void aVanishingPortEndsTheExchange();
    void aLineIsTakenAsSoonAsItArrives();
    void readSerialReplyKeepsPartialText();
    void linkFailureStopsAWaitingRead();
    void longReplyWithoutLineEndTimesOut();
    void activityIsShownWhileWaiting();
    void aLateReplyIsNeverTakenForTheNextCommand_data();
    void aLateReplyIsNeverTakenForTheNextCommand();
    void onlyTheExchangeAfterAFailureWaitsForQuiet();
    void anEndlessReplyEndsAsAFailureWithinItsBound_data();
    void anEndlessReplyEndsAsAFailureWithinItsBound();
    void aLineThatNeverFallsQuietGetsNothingSent();
    void anotherPortDoesNotWaitForTheFirstOnesQuiet();

private:
    // The defaults are the common case: wait for a reply, a 5 s time-out and packet end 1, under
    // which the reply runs through the acknowledgement line; the replies rows show that packet end
    // 0 stops it after the first line.
    QString exchange(const QString& command, bool wait = true, qint16 timeout = 5,
                     qint16 end = 1) {
        return Blocking::serialExchange(*m_link, *m_port, command, wait, timeout, end);
    }

    // Owns everything the four raw pointers below refer to, so the pointers are valid only between
    // init and cleanup.
    std::unique_ptr<ScriptedBench> m_bench;
    VirtualClock* m_clock = nullptr;
    ScriptedLine* m_line = nullptr;
    SerialControl* m_port = nullptr;
    LinkState* m_link = nullptr;
};

void TestSerialExchange::init() {
    m_bench = std::make_unique<ScriptedBench>();
    m_clock = &m_bench->clock;
    m_line = &m_bench->line;
    m_port = &m_bench->serial;
    m_link = &m_bench->link;
}

void TestSerialExchange::cleanup() { m_bench.reset(); }

void TestSerialExchange::replies_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("packetEnd");
    QTest::addColumn<QString>("reply");
    // CR LF arrives but the reply keeps only the CR; every row shows each stored line ending in a
    // single CR.
    QTest::newRow("ack with CR LF") << QList<QByteArray>{"*0\r\n"} << 1 << "*0\r";
    // With packet end 0 the reply stops after its first line, so the acknowledgement that follows
    // is left out of the result.
    QTest::newRow("first line ends a single-line reply")
        << QList<QByteArray>{"1.2345\r*0\r"} << 0 << "1.2345\r";
    QTest::newRow("lines up to the ack") << QList<QByteArray>{"A\r\nB\r\n*0\r\n"} << 1
                                         << "A\rB\r*0\r";
    QTest::newRow("ack line ends a first-line reply too") << QList<QByteArray>{"*6\r"} << 0
                                                          << "*6\r";
    // Pieces arriving mid-word are joined until a CR completes the line.
    QTest::newRow("split across arrivals") << QList<QByteArray>{"Bel", "vor", "axen\r", "*0\r"}
                                           << 1 << "Belvoraxen\r*0\r";
    QTest::newRow("blank lines skipped") << QList<QByteArray>{"\r\n\r\nX\r\n*0\r\n"} << 1
                                         << "X\r*0\r";
    // The line is trimmed with its CR still on, so only leading blanks go.
    QTest::newRow("leading blanks trimmed") << QList<QByteArray>{"  7.5  \r*0\r"} << 1
                                            << "7.5  \r*0\r";
    // The explicit length of 14 keeps the embedded NUL, and each byte must come back as one
    // Latin-1 character.
    QTest::newRow("8-bit and NUL bytes are characters")
        << QList<QByteArray>{QByteArray("10 \xF4 1\xE4" "A\0B\r*0\r", 14)} << 1
        << QString::fromLatin1("10 \xF4 1\xE4" "A\0B\r*0\r", 14);
}

void TestSerialExchange::replies() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, packetEnd);
    QFETCH(QString, reply);
    QList<Chunk> script;
    // Chunks land 10 ms apart, starting at 40 ms: at is bumped before each use, so the first chunk
    // gets 30 + 10.
    int at = 30;
    for (const QByteArray& chunk : chunks) script << Chunk{at += 10, chunk};
    m_line->replyWith(script);
    QCOMPARE(exchange(QStringLiteral("CMD"), true, 5, packetEnd), reply);
    // endsWith and not equality, because the first exchange also opens the port and sends a lone
    // CR ahead of the command.
    QVERIFY(m_line->written().endsWith("CMD\r"));
}

void TestSerialExchange::staleInputBeforeACommandIsReportedAndNothingIsSent() {
    m_line->setResponder([](const QByteArray& command) -> QList<Chunk> {
        if (command == "READ?") return {{20, "1.2345\r*0\r"}};
        if (command == "T") return {{20, "V1\r*0\r"}};
        return {};
    });
    QCOMPARE(exchange(QStringLiteral("READ?"), true, 5, 0), QStringLiteral("1.2345\r"));
    // The acknowledgement still owed to the first line's reply is no stray...
    m_link->step.exchanged(true, 0, 5, QStringLiteral("1.2345\r"), m_clock->monotonicMs());
    QCOMPARE(exchange(QStringLiteral("T")), QStringLiteral("V1\r*0\r"));

    // ...but a line nobody asked for is: the command is not sent, and the session hears of it.
    m_line->setResponder([](const QByteArray& command) -> QList<Chunk> {
        // T's reply is sent twice, 40 ms apart; the second copy arrives after T's exchange has
        // already ended, so nobody asked for it.
        if (command == "T") return {{20, "V1\r*0\r"}, {60, "V1\r*0\r"}};
        if (command == "S1") return {{20, "*0\r"}};
        return {};
    });
    QCOMPARE(exchange(QStringLiteral("T")), QStringLiteral("V1\r*0\r"));
    // Lets the second copy arrive before S1 is tried.
    m_clock->sleep(100);
    // S1 ends as TIMEOUT without being written, and the unasked-for text is held for takeStray.
    QCOMPARE(exchange(QStringLiteral("S1")), QStringLiteral("TIMEOUT"));
    QVERIFY(!m_line->written().endsWith("S1\r"));
    QCOMPARE(m_link->step.takeStray(), QStringLiteral("V1\r*0\r"));
}

void TestSerialExchange::noReplyTimesOutAfterFiveToSevenSeconds() {
    m_port->setPortOpen(true);
    const qint64 start = m_clock->monotonicMs();
    // Nothing is scripted, so the line stays silent and only the default 5 s time-out can end the
    // exchange, measured here on the monotonic clock.
    QCOMPARE(exchange(QStringLiteral("T")), QStringLiteral("TIMEOUT"));
    const qint64 took = m_clock->monotonicMs() - start;
    QVERIFY2(took >= 5000 && took <= 7000, qPrintable(QString::number(took)));
}

void TestSerialExchange::timeoutIsMeasuredAcrossMidnight() {
    // The wall clock is two seconds before midnight; the time-out must still be measured on the
    // monotonic clock, and the last check proves the wall date really rolled over during the wait.
    m_clock->setWallClock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    m_port->setPortOpen(true);
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(exchange(QStringLiteral("T")), QStringLiteral("TIMEOUT"));
    QVERIFY(m_clock->monotonicMs() - start <= 7000);
    QCOMPARE(m_clock->currentDateTime().date(), QDate(2027, 1, 1));
}

void TestSerialExchange::longReplyRestartsTheWaitOnEveryLine() {
    // 30 lines, one every 1.5 s: nine times the 5 s time-out in all, never between lines.
    QList<Chunk> script;
    QString expected;
    for (int i = 1; i <= 30; ++i) {
        // Thirty lines at 1.5 s intervals span 45 s, and the acknowledgement follows at 31 × 1500
        // = 46500 ms.
        script << Chunk{i * 1500, QByteArray::number(i) + "\r\n"};
        expected += QString::number(i) + QLatin1Char('\r');
    }
    script << Chunk{31 * 1500, "*0\r\n"};
    m_line->replyWith(script);
    QCOMPARE(exchange(QStringLiteral("CAL:PRINT 1")), expected + QStringLiteral("*0\r"));
}

void TestSerialExchange::sendOnlyReturnsAtOnce() {
    m_line->replyWith({{10, "*0\r"}});
    m_port->setPortOpen(true);
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(exchange(QStringLiteral("L"), false), QString());
    // Only the 5 ms pacing gap passes: with wait off nothing is read, so the scripted
    // acknowledgement is never collected.
    QCOMPARE(m_clock->monotonicMs() - start, qint64(5));
    QCOMPARE(m_line->written(), QByteArray("L\r"));
}

void TestSerialExchange::firstExchangeOpensThePortAndWakesTheLine() {
    m_line->replyWith({{10, "Belvoraxen,2614\r\n"}});
    QVERIFY(!m_port->PortOpen());
    const qint64 start = m_clock->monotonicMs();
    // A 2 s time-out and packet end 0, so the identity line alone is the whole reply.
    QCOMPARE(exchange(QStringLiteral("*IDN?"), true, 2, 0), QStringLiteral("Belvoraxen,2614\r"));
    QVERIFY(m_port->PortOpen());
    // The lone CR ahead of the command is the wake-up written when an exchange has to open the
    // port itself.
    QCOMPARE(m_line->written(), QByteArray("\r*IDN?\r"));
    // The lone CR, then 200 ms for the line to settle and the pacing gap before the command.
    QCOMPARE(m_line->commandTimes().at(1) - start, qint64(205));
}

void TestSerialExchange::pacingKeepsTheGapBetweenCommands() {
    m_line->replyWith({{10, "*0\r"}});
    m_port->setPortOpen(true);
    exchange(QStringLiteral("A"));
    exchange(QStringLiteral("B"));  // within 0.2 s of A
    // Moves virtual time on with no exchange, putting C well past the 0.2 s window after B.
    m_clock->advance(300);
    exchange(QStringLiteral("C"));
    const QList<qint64> t = m_line->commandTimes();
    QCOMPARE(t.size(), 3);
    // B: A's reply took 10 ms, then 20 ms of pacing. C: 300 ms idle, then 5 ms.
    QCOMPARE(t[1] - t[0], qint64(10 + 20));
    QCOMPARE(t[2] - t[1], qint64(10 + 300 + 5));
}

void TestSerialExchange::aMissingPortSendsNothing() {
    // Port 7 cannot be opened on this bench: the result is an empty string, not TIMEOUT, the port
    // stays closed and nothing is written.
    m_port->setCommPort(7);
    QCOMPARE(exchange(QStringLiteral("T")), QString());
    QVERIFY(!m_port->PortOpen());
    QVERIFY(m_line->written().isEmpty());
}

void TestSerialExchange::aVanishingPortEndsTheExchange() {
    m_line->setResponder([this](const QByteArray&) -> QList<Chunk> {
        MemorySerialPort* port = m_line->port();
        // The unplug is scheduled 300 ms after the command is written.
        m_clock->callAfter(300, nullptr, [port] { port->unplug(); });
        // A partial reply with no line end, so only the loss can end the wait before the 10 s
        // time-out.
        return {{100, "part"}};
    });
    m_port->setPortOpen(true);
    QSignalSpy lost(m_port, &SerialControl::portLost);
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(exchange(QStringLiteral("T"), true, 10), QStringLiteral("TIMEOUT"));
    // Under a second shows the loss ended the wait, not the time-out.
    QVERIFY(m_clock->monotonicMs() - start < 1000);
    QVERIFY(!m_port->PortOpen());
    QCOMPARE(lost.count(), 1);
    // The next exchange opens the port again.
    m_line->replyWith({{10, "*0\r"}});
    QCOMPARE(exchange(QStringLiteral("T")), QStringLiteral("*0\r"));
}

void TestSerialExchange::aLineIsTakenAsSoonAsItArrives() {
    // Polling every 50 ms would make every reply cost a poll; the wait ends with the input.
    m_line->replyWith({{12, "*0\r"}});
    m_port->setPortOpen(true);
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(exchange(QStringLiteral("X")), QStringLiteral("*0\r"));
    // The 5 ms pacing gap plus the 12 ms reply delay, with no extra polling time on top.
    QCOMPARE(m_clock->monotonicMs() - start, qint64(5 + 12));
}

void TestSerialExchange::readSerialReplyKeepsPartialText() {
    m_port->setPortOpen(true);
    m_line->port()->deliver("par");
    const qint64 start = m_clock->monotonicMs();
    // No line end yet: the read waits its full 2 s and returns nothing, but "par" stays buffered.
    QCOMPARE(Blocking::readSerialReply(*m_link, *m_port, 2), QString());
    QCOMPARE(m_clock->monotonicMs() - start, qint64(2000));
    m_line->port()->deliver("tial \r\nrest");
    // The buffered start joins the new bytes; the line is returned without its CR, and its
    // trailing blank is kept.
    QCOMPARE(Blocking::readSerialReply(*m_link, *m_port, 2), QStringLiteral("partial "));
    // No CR yet after the LF: nothing to take, and nothing lost.
    QCOMPARE(Blocking::readSerialReply(*m_link, *m_port, 0), QString());
    QCOMPARE(m_link->serialBuffer.pending(), QStringLiteral("\nrest"));
}

void TestSerialExchange::linkFailureStopsAWaitingRead() {
    m_port->setPortOpen(true);
    // The failure flag is set from a timer 10 ms in; the read has to notice it well inside its 2 s
    // time-out.
    m_clock->callAfter(10, nullptr, [this] { m_link->LinkFailed = true; });
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(Blocking::readSerialReply(*m_link, *m_port, 2), QString());
    QVERIFY(m_clock->monotonicMs() - start <= 50);
}

void TestSerialExchange::longReplyWithoutLineEndTimesOut() {
    QList<Chunk> script;
    // A thousand 100-byte chunks, one per millisecond, with no line end anywhere, so the 3 s
    // time-out has to end the exchange.
    for (int i = 0; i < 1000; ++i) script << Chunk{i, QByteArray(100, 'x')};
    m_line->replyWith(script);
    QCOMPARE(exchange(QStringLiteral("ps"), true, 3), QStringLiteral("TIMEOUT"));
    // What arrived is thrown away before the next command.
    m_line->replyWith({{10, "*0\r"}});
    QCOMPARE(exchange(QStringLiteral("X")), QStringLiteral("*0\r"));
}

void TestSerialExchange::activityIsShownWhileWaiting() {
    Recorder recorder;
    m_link->activity = &recorder;
    m_line->replyWith({{10, "A\r"}, {20, "B\r"}, {30, "*0\r"}});
    exchange(QStringLiteral("X"));
    // One update before any text, then one per completed line with the reply so far; the text
    // shown last lacks the acknowledgement that ended the exchange.
    QCOMPARE(recorder.seen, (QStringList{"", "A\r", "A\rB\r"}));
}

void TestSerialExchange::aLateReplyIsNeverTakenForTheNextCommand_data() {
    QTest::addColumn<QByteArray>("lateReply");
    QTest::addColumn<int>("lateByMs");
    QTest::addColumn<QByteArray>("nextCommand");
    QTest::addColumn<QString>("nextReply");
    // A factor row arriving after its time-out would shift the whole grid by one range.
    QTest::newRow("factor row after its time-out")
        << QByteArray("1.0001\r\n0.9998\r\n*0\r\n") << 2200 << QByteArray("CAL:PRINT 2")
        << QStringLiteral("2.0002\r*0\r");
    // A late acknowledgement would pass for the next write's.
    QTest::newRow("late acknowledgement before a write")
        << QByteArray("*0\r\n") << 2300 << QByteArray("CALIBRATION:SETCAL 2,1,5")
        << QStringLiteral("*9\r");
    // One byte per millisecond from 2100 ms on, so the late reply is still arriving when the next
    // command is due; every row starts after the 2 s time-out of the first exchange.
    QTest::newRow("late reply trickling in at line speed")
        << QByteArray("1.0001\r\n*0\r\n") << 2100 << QByteArray("CAL:PRINT 2")
        << QStringLiteral("2.0002\r*0\r");
}

void TestSerialExchange::aLateReplyIsNeverTakenForTheNextCommand() {
    QFETCH(QByteArray, lateReply);
    QFETCH(int, lateByMs);
    QFETCH(QByteArray, nextCommand);
    QFETCH(QString, nextReply);
    m_line->setResponder([&](const QByteArray& command) -> QList<Chunk> {
        if (command == "CAL:PRINT 1") {
            QList<Chunk> chunks;
            // The late reply is fed one byte per millisecond, starting lateByMs after CAL:PRINT 1
            // is written.
            for (qsizetype i = 0; i < lateReply.size(); ++i)
                chunks << Chunk{lateByMs + int(i), lateReply.mid(i, 1)};
            return chunks;
        }
        // The instrument takes a moment over the next command: the late bytes come first.
        if (command == "CAL:PRINT 2") return {{500, "2.0002\r\n*0\r\n"}};
        // Any other command, here the SETCAL write, is answered with *9, so a stale *0 taken in
        // its place would fail the compare.
        return {{500, "*9\r\n"}};
    });
    m_port->setPortOpen(true);
    QCOMPARE(exchange(QStringLiteral("CAL:PRINT 1"), true, 2), QStringLiteral("TIMEOUT"));
    QCOMPARE(exchange(QString::fromLatin1(nextCommand)), nextReply);
}

void TestSerialExchange::onlyTheExchangeAfterAFailureWaitsForQuiet() {
    m_line->setResponder([](const QByteArray& command) -> QList<Chunk> {
        if (command == "slow") return {{2500, "late\r\n*0\r\n"}};
        return {{10, "*0\r\n"}};
    });
    m_port->setPortOpen(true);
    // The 2 s time-out runs out before the reply at 2.5 s, so the exchange that follows is the one
    // that has to wait for quiet.
    QCOMPARE(exchange(QStringLiteral("slow"), true, 2), QStringLiteral("TIMEOUT"));
    QCOMPARE(exchange(QStringLiteral("A")), QStringLiteral("*0\r"));
    QCOMPARE(exchange(QStringLiteral("B")), QStringLiteral("*0\r"));
    const QList<qint64> t = m_line->commandTimes();
    QCOMPARE(t.size(), 3);
    // A waits until a quiet second has followed the late reply; B only keeps the pacing gap.
    QCOMPARE(t[1] - t[0], qint64(2500 + Communication::QuietBeforeSendMs + 5));
    QCOMPARE(t[2] - t[1], qint64(10 + 20));
}

void TestSerialExchange::anEndlessReplyEndsAsAFailureWithinItsBound_data() {
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("endsWithinMs");
    // Lines that never bring the acknowledgement, each restarting the wait.
    QTest::newRow("lines for 70 s, 2 s time-out") << 100 << QByteArray("1.0\r\n") << 2 << 22000;
    // A fast line: the reply outgrows anything the instrument sends long before the time bound.
    QTest::newRow("a flood of lines") << 1 << QByteArray(1000, 'x') + "\r\n" << 10 << 1000;
    // No line ends at all, at one piece per millisecond; this too must end in TIMEOUT inside a
    // second.
    QTest::newRow("a flood without line ends") << 1 << QByteArray(1000, 'y') << 10 << 1000;
}

void TestSerialExchange::anEndlessReplyEndsAsAFailureWithinItsBound() {
    QFETCH(int, everyMs);
    QFETCH(QByteArray, piece);
    QFETCH(int, timeout);
    QFETCH(int, endsWithinMs);
    m_line->setResponder([&](const QByteArray& command) -> QList<Chunk> {
        if (command != "ps") return {{10, "*0\r\n"}};
        QList<Chunk> stream;
        // Pieces from 10 ms to 70 s after ps, one every everyMs; any other command gets a prompt
        // acknowledgement.
        for (int at = 10; at <= 70000; at += everyMs) stream << Chunk{at, piece};
        return stream;
    });
    m_port->setPortOpen(true);
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(exchange(QStringLiteral("ps"), true, qint16(timeout)), QStringLiteral("TIMEOUT"));
    const qint64 took = m_clock->monotonicMs() - start;
    QVERIFY2(took <= endsWithinMs, qPrintable(QString::number(took)));
    QVERIFY(took <= Communication::exchangeBoundMs(qint16(timeout)));
    // The failed reply's bytes are thrown away, leaving the buffer empty.
    QVERIFY(m_link->serialBuffer.isEmpty());
}

void TestSerialExchange::aLineThatNeverFallsQuietGetsNothingSent() {
    m_line->setResponder([](const QByteArray& command) -> QList<Chunk> {
        if (command != "ps") return {{10, "*0\r\n"}};
        QList<Chunk> stream;
        // A line every 100 ms for 40 s after ps, so the line has no quiet spell within reach of
        // the next exchange.
        for (int at = 10; at <= 40000; at += 100) stream << Chunk{at, "1.0\r\n"};
        return stream;
    });
    m_port->setPortOpen(true);
    QCOMPARE(exchange(QStringLiteral("ps"), true, 2), QStringLiteral("TIMEOUT"));
    const qint64 start = m_clock->monotonicMs();
    QCOMPARE(exchange(QStringLiteral("CAL:PASSWORD 0")), QStringLiteral("TIMEOUT"));
    // The next exchange gives up after exactly MaxSettleMs of waiting for quiet.
    QCOMPARE(m_clock->monotonicMs() - start, qint64(Communication::MaxSettleMs));
    // Only ps ever reached the line; CAL:PASSWORD 0 was never written.
    QCOMPARE(m_line->commands(), QList<QByteArray>{"ps"});
    // Once the stream has stopped, the line is usable again.
    m_clock->advance(15000);
    QCOMPARE(exchange(QStringLiteral("CAL:PASSWORD 0")), QStringLiteral("*0\r"));
}

void TestSerialExchange::anotherPortDoesNotWaitForTheFirstOnesQuiet() {
    m_port->setPortOpen(true);
    QCOMPARE(exchange(QStringLiteral("T"), true, 1), QStringLiteral("TIMEOUT"));
    // A time-out leaves the open port marked unsettled.
    QVERIFY(m_port->unsettled());
    m_port->setPortOpen(false);
    // Changing to port 2 clears the mark, so another port does not inherit the first one's wait
    // for quiet.
    m_port->setCommPort(2);
    QVERIFY(!m_port->unsettled());
}

QTEST_GUILESS_MAIN(TestSerialExchange)
#include "tst_serial_exchange.moc"
