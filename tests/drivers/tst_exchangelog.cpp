/*
 * Checks the exchange log the session keeps: one entry per sent command, received reply, dropped
 * late input and end of an exchange, each with its link, wall time and monotonic time. Session
 * tests run through a SessionBench on a scripted line, and eventsOf reduces the log to event name
 * plus text so whole sequences can be compared; times and link names are checked on their own. The
 * remaining tests drive an ExchangeLog directly on a virtual clock to check its capacity and
 * appended signal, the escaping of control characters, and the one-line format also emitted on a
 * debug logging category.
 */
#include "common/BlockingExchanges.h"
#include "common/ScriptedLine.h"
#include "common/SessionBench.h"
#include "drivers/ExchangeLog.h"
#include "drivers/Instrument.h"
#include "drivers/InstrumentSession.h"

#include <QSignalSpy>
#include <QtTest>

using Chunk = ScriptedLine::Chunk;
using Event = ExchangeLog::Event;

// Lets a QList of chunks be a QTest data column.
Q_DECLARE_METATYPE(ScriptedLine::Chunk)

namespace {
// "sent CAL:PRINT 5", "received 1.0\r*0\r", ...: the log as a person reads it, without times.
QStringList eventsOf(const ExchangeLog& log) {
    // Each entry becomes its event's name, one space, and its text exactly as stored, which holds
    // escaped control characters.
    QStringList events;
    for (qsizetype i = 0; i < log.size(); ++i)
        events << ExchangeLog::eventName(log.at(i).event) + u' ' + log.at(i).text;
    return events;
}

// The answer given to *IDN? when the session checks the line with an identification request.
const QByteArray Identity = "Belvoraxen,2614,SIM00001,1.0\r\n";
}  // namespace

class TestExchangeLog : public QObject {
    Q_OBJECT
private slots:
    void anExchangeIsLoggedAsWholeLinesWithItsEnd_data();
    void anExchangeIsLoggedAsWholeLinesWithItsEnd();
    void lateInputIsLoggedAsDroppedBeforeTheNextCommand_data();
    void lateInputIsLoggedAsDroppedBeforeTheNextCommand();
    void theLogKeepsOnlyItsNewestEntries();
    void controlCharactersAreEscaped_data();
    void controlCharactersAreEscaped();
    void anEntryIsOneLineWithItsTimesAndLink();
};

// A whole reply is logged once with its LFs removed and its CRs shown as \r; a partial reply cut
// off by the time-out is logged raw, LF and all. The end entry names the outcome: accepted or
// refused with the code, timed out with the seconds allowed, or stopped.
void TestExchangeLog::anExchangeIsLoggedAsWholeLinesWithItsEnd_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("timeoutS");
    QTest::addColumn<QList<Chunk>>("answer");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("factor read")
        << "CAL:PRINT 5" << 5 << QList<Chunk>{{10, "1.000012\r\n0.999987\r\n*0\r\n"}} << false
        << QStringList{"sent CAL:PRINT 5", "received 1.000012\\r0.999987\\r*0\\r",
                       "end CAL:PRINT 5: accepted *0"};
    QTest::newRow("refusal") << "CAL:SET 5,1,9.9" << 5 << QList<Chunk>{{10, "*9\r\n"}} << false
                             << QStringList{"sent CAL:SET 5,1,9.9", "received *9\\r",
                                            "end CAL:SET 5,1,9.9: refused *9"};
    // Nothing heard means no received entry at all, only the sent one and the end.
    QTest::newRow("time-out, nothing heard")
        << "CAL:PRINT 7" << 1 << QList<Chunk>{} << false
        << QStringList{"sent CAL:PRINT 7",
                       "end CAL:PRINT 7: timed out: no whole reply within 1 s"};
    QTest::newRow("time-out after part of the reply")
        << "CAL:PRINT 7" << 1 << QList<Chunk>{{10, "1.5\r\n"}} << false
        << QStringList{"sent CAL:PRINT 7", "received 1.5\\r\\n",
                       "end CAL:PRINT 7: timed out: no whole reply within 1 s"};
    // A stop requested before sending gives a single end entry and no sent entry.
    QTest::newRow("stopped operation") << "CAL:PRINT 21" << 5 << QList<Chunk>{{10, "*0\r\n"}}
                                       << true
                                       << QStringList{"end CAL:PRINT 21: stopped, nothing sent"};
}

void TestExchangeLog::anExchangeIsLoggedAsWholeLinesWithItsEnd() {
    QFETCH(QString, command);
    QFETCH(int, timeoutS);
    QFETCH(QList<Chunk>, answer);
    QFETCH(bool, stopped);
    QFETCH(QStringList, expected);
    SessionBench bench;
    bench.serial.line.replyWith(answer);
    QSignalSpy appended(&bench.session.log(), &ExchangeLog::appended);
    Operation op = bench.session.begin(this);
    // The stop is asked for before the send, so the operation is already stopped when the command
    // would go out.
    if (stopped) bench.session.requestStop(this);
    Blocking::send(op, command, true, qint16(timeoutS), 1);

    const ExchangeLog& log = bench.session.log();
    QCOMPARE(eventsOf(log), expected);
    // appended fires once for each entry, no more.
    QCOMPARE(appended.count(), expected.size());
    // Every entry carries the driver's link name, which must not be empty for this check to mean
    // anything.
    for (qsizetype i = 0; i < log.size(); ++i) QCOMPARE(log.at(i).link, bench.driver->linkName());
    QVERIFY(!bench.driver->linkName().isEmpty());
    // Only rows whose second entry is a received reply have a pair of times to compare.
    if (log.size() > 2 && log.at(1).event == Event::Received) {
        // The command's time is when it went out, the reply's when it had come.
        QVERIFY(log.at(1).monotonicMs - log.at(0).monotonicMs >= 10);
        // Both times of an entry come from one clock reading: the wall-clock gap equals the
        // monotonic gap to the millisecond.
        QCOMPARE(log.at(0).wallTime.msecsTo(log.at(1).wallTime),
                 log.at(1).monotonicMs - log.at(0).monotonicMs);
    }
}

// Two ways for a reply to arrive when no command awaits it; the late text must be logged as
// dropped, the line checked again, and the next command sent once.
void TestExchangeLog::lateInputIsLoggedAsDroppedBeforeTheNextCommand_data() {
    QTest::addColumn<QList<Chunk>>("firstAnswer");
    QTest::addColumn<QString>("firstEnd");
    // The answer to CAL:PRINT 1 comes after its time-out, or twice: either way it is no answer
    // to CAL:PRINT 2 and shows as dropped before that command goes out.
    QTest::newRow("answer after its time-out")
        << QList<Chunk>{{3000, "1.0\r\n*0\r\n"}}
        << "end CAL:PRINT 1: timed out: no whole reply within 1 s; line out of step";
    QTest::newRow("answer sent twice")
        << QList<Chunk>{{10, "1.0\r\n*0\r\n"}, {40, "1.0\r\n*0\r\n"}}
        << "end CAL:PRINT 1: accepted *0";
}

void TestExchangeLog::lateInputIsLoggedAsDroppedBeforeTheNextCommand() {
    QFETCH(QList<Chunk>, firstAnswer);
    QFETCH(QString, firstEnd);
    SessionBench bench;
    // Captured by reference, so the responder answers CAL:PRINT 1 with this row's chunks; anything
    // unlisted gets a plain *0.
    bench.serial.line.setResponder([&](const QByteArray& command) -> QList<Chunk> {
        if (command == "*IDN?") return {{10, Identity}};
        if (command == "CAL:PRINT 1") return firstAnswer;
        if (command == "CAL:PRINT 2") return {{10, "2.0\r\n*0\r\n"}};
        return {{10, "*0\r\n"}};
    });
    Operation op = bench.session.begin(this);
    // A first exchange that the default branch acknowledges, checked before the exchanges under
    // test.
    QCOMPARE(Blocking::send(op, QStringLiteral("T"), true, 1, 1).status(), Reply::Status::Accepted);
    Blocking::send(op, QStringLiteral("CAL:PRINT 1"), true, 1, 1);
    // CAL:PRINT 1 gives up after about 1 s; moving 2.5 s more takes the clock past 3 s, so the
    // late answer of the first row has arrived before CAL:PRINT 2 goes out.
    bench.serial.clock.advance(2500);
    // Its reply must be its own "2.0", not the stale "1.0" left on the line.
    const Reply second = Blocking::send(op, QStringLiteral("CAL:PRINT 2"), true, 1, 1);
    QCOMPARE(second.lines(), (QStringList{"2.0", "*0"}));

    const QStringList events = eventsOf(bench.session.log());
    // Order required: the first command ended, then the late text dropped (escaped as it sits in
    // the log), then the second command sent.
    const qsizetype firstEnded = events.indexOf(firstEnd);
    qsizetype late = -1;
    for (qsizetype i = 0; i < events.size() && late < 0; ++i) {
        if (events[i].startsWith(QStringLiteral("dropped")) &&
            events[i].contains(QStringLiteral("1.0\\r\\n*0\\r\\n")))
            late = i;
    }
    const qsizetype secondSent = events.indexOf(QStringLiteral("sent CAL:PRINT 2"));
    QVERIFY2(firstEnded >= 0 && late > firstEnded && secondSent > late,
             qPrintable(events.join(u'\n')));
    // The line was put back in step in between, and the second command went out only once.
    QVERIFY2(events.mid(late, secondSent - late).contains(QStringLiteral("sent *IDN?")),
             qPrintable(events.join(u'\n')));
    // The second command is sent once only, not repeated after the line is checked.
    QCOMPARE(events.count(QStringLiteral("sent CAL:PRINT 2")), 1);
    QVERIFY(events.last().startsWith(QStringLiteral("end CAL:PRINT 2: accepted *0")));
}

// A log of capacity 3 given five entries keeps the newest three. appended's second argument tells
// whether an entry was pushed out: false for the first three adds, true for the fourth and fifth.
void TestExchangeLog::theLogKeepsOnlyItsNewestEntries() {
    VirtualClock clock;
    ExchangeLog log(clock, 3);
    QSignalSpy appended(&log, &ExchangeLog::appended);
    for (int i = 1; i <= 5; ++i)
        log.add(Event::Sent, QStringLiteral("GPIB 15"), QString::number(i));
    QCOMPARE(eventsOf(log), (QStringList{"sent 3", "sent 4", "sent 5"}));
    QList<bool> droppedOldest;
    for (const QList<QVariant>& signal : appended) droppedOldest << signal.at(1).toBool();
    QCOMPARE(droppedOldest, (QList<bool>{false, false, false, true, true}));

    // clear empties the log and signals cleared once.
    QSignalSpy cleared(&log, &ExchangeLog::cleared);
    log.clear();
    QCOMPARE(log.size(), 0);
    QCOMPARE(cleared.count(), 1);
    // Built without a capacity, a log takes DefaultCapacity.
    QCOMPARE(ExchangeLog(clock).capacity(), ExchangeLog::DefaultCapacity);
}

// CR, LF and tab take their short escapes; other C0 controls, DEL and C1 controls become \x with
// two lowercase hex digits; a backslash is doubled; printable text, Latin-1 signs included, is
// kept as is.
void TestExchangeLog::controlCharactersAreEscaped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF") << "*0\r\n" << "*0\\r\\n";
    QTest::newRow("tab, NUL, ESC, DEL, C1")
        << QStringLiteral("a\tb") + QChar(0) + QChar(0x1b) + QChar(0x7f) + QChar(0x85)
        << "a\\tb\\x00\\x1b\\x7f\\x85";
    // Else a reply holding a backslash and an r could not be told from a CR.
    QTest::newRow("a backslash is doubled") << "C:\\r" << "C:\\\\r";
    QTest::newRow("plain text and Latin-1 stay") << "2V DC ±µ" << "2V DC ±µ";
}

void TestExchangeLog::controlCharactersAreEscaped() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ExchangeLog::readable(text), shown);
}

void TestExchangeLog::anEntryIsOneLineWithItsTimesAndLink() {
    VirtualClock clock;
    // 12 345 ms of monotonic time show in the line as "12.345s".
    clock.advance(12345);
    ExchangeLog log(clock);
    // Turns on the category's debug output for this test only; the scope guard clears the rules
    // again on any exit.
    QLoggingCategory::setFilterRules(QStringLiteral("calsetup.wire.debug=true"));
    const auto off = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const QString wall =
        clock.currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString line =
        wall + QStringLiteral(" 12.345s [RS232 /dev/ttyUSB0] received 1.0\\r*0\\r");
    // The logging category carries the same line as the log, when the entry is made.
    QTest::ignoreMessage(QtDebugMsg, line.toUtf8().constData());
    log.add(Event::Received, QStringLiteral("RS232 /dev/ttyUSB0"), QStringLiteral("1.0\r*0\r"));
    // The format is wall time to the millisecond, monotonic seconds, the link in brackets, the
    // event name and the escaped text.
    QCOMPARE(ExchangeLog::format(log.at(0)), line);
}

QTEST_GUILESS_MAIN(TestExchangeLog)
#include "tst_exchangelog.moc"
