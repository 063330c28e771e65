/*
 * Checks InstrumentSession and the Operation it hands out: one operation at a time, its owner,
 * exchanges refused while another waits, lost ports, deferred deletion of windows, preambles, stop
 * requests, the mode kept from answers, the status line and progress. Reply::fromText and
 * SessionStatus::modeAfter are checked directly on values. Other tests run exchanges over
 * SessionBench's scripted line through the Blocking helpers, and end an operation by letting it go
 * out of scope, which frees the session for the next begin.
 */
#include "common/BlockingExchanges.h"
#include "common/ScriptedLine.h"
#include "common/SessionBench.h"
#include "drivers/Instrument.h"
#include "drivers/InstrumentSession.h"

#include <QSignalSpy>
#include <QtTest>

using Chunk = ScriptedLine::Chunk;
using Status = Reply::Status;

Q_DECLARE_METATYPE(Reply::Status)

namespace {
// A preamble body: counts its runs, then sends standby and waits up to 5 s for the
// acknowledgement.
QCoro::Task<> countAndSendStandby(int& runs, Operation& op) {
    ++runs;
    co_await op.exchange(QStringLiteral("S1"), {.waitForAck = true, .timeoutS = 5});
}
}  // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void anOperationAskedForMeanwhileIsRefusedAndSendsNothing();
    void anExchangeFromAnEventDuringAWaitIsBusyAndTheWaitingOneKeepsItsReply();
    void aPortLostDuringAnExchangeIsReportedAsSuch();
    void aWindowClosedDuringItsOperationIsDeletedOnceItEnds();
    void aPreambleGoesFirstOncePerOperationWhileItsOwnerLives();
    void aStoppedOperationSendsOnlyWhatLeavesAProtectedMode();
    void theModeFollowsTheAnswerToAModeCommand_data();
    void theModeFollowsTheAnswerToAModeCommand();
    void theStatusSaysLinkModeAndResult();
    void progressReachesTheOwnerOfTheOperation();
};

// A leading * and digit is a code: 0 accepted, any other refused, also on a later line. Other text
// is an answer. "TIMEOUT", "BUSY", "False" and an empty text mark failures. accepted() is true
// only when the first line starts with *0, so factor lines followed by *0 are Accepted without it.
void TestSession::replies_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Status>("status");
    QTest::addColumn<int>("code");  // -1: none
    QTest::addColumn<bool>("accepted");
    QTest::newRow("done") << "*0\r" << Status::Accepted << 0 << true;
    QTest::newRow("done with more after it") << "*0 ok\r" << Status::Accepted << 0 << true;
    QTest::newRow("factor lines, then done") << "1.0\r2.0\r*0\r" << Status::Accepted << 0 << false;
    QTest::newRow("password needed") << "*7\r" << Status::Refused << 7 << false;
    QTest::newRow("value refused after text") << "E\r*9\r" << Status::Refused << 9 << false;
    QTest::newRow("identification") << "Belvoraxen,2614\r" << Status::Answered << -1 << false;
    QTest::newRow("a star without a digit is no code") << "**\r" << Status::Answered << -1 << false;
    QTest::newRow("time-out") << "TIMEOUT" << Status::TimedOut << -1 << false;
    QTest::newRow("busy") << "BUSY" << Status::Busy << -1 << false;
    QTest::newRow("no GPIB device") << "False" << Status::DeviceUnavailable << -1 << false;
    QTest::newRow("nothing") << "" << Status::NoLink << -1 << false;
}

void TestSession::replies() {
    QFETCH(QString, text);
    QFETCH(Status, status);
    QFETCH(int, code);
    QFETCH(bool, accepted);
    const Reply reply = Reply::fromText(text);
    QCOMPARE(reply.status(), status);
    QCOMPARE(reply.code().value_or(-1), code);
    QCOMPARE(reply.accepted(), accepted);
    QCOMPARE(reply.text(), text);
    // failed() is true exactly for the statuses other than Accepted, Refused and Answered.
    QCOMPARE(reply.failed(), status != Status::Accepted && status != Status::Refused &&
                                 status != Status::Answered);
    // A code counts at the start only where it stands there; anywhere, wherever it is.
    if (code >= 0) QVERIFY(reply.contains(Ack(code)));
}

// While one operation is open, begin for another owner gives an empty Operation; exchanges through
// it give Busy and send nothing. busyChanged fires true at the first begin and false when that
// operation ends.
void TestSession::anOperationAskedForMeanwhileIsRefusedAndSendsNothing() {
    SessionBench bench;
    bench.serial.line.replyWith({{10, "*0\r"}});
    QSignalSpy busy(&bench.session, &InstrumentSession::busyChanged);
    QObject first, second;
    {
        Operation op = bench.session.begin(&first);
        QVERIFY(op);
        QVERIFY(bench.session.busy());
        QCOMPARE(bench.session.owner(), &first);
        Operation refused = bench.session.begin(&second);
        QVERIFY(!refused);
        QCOMPARE(Blocking::send(refused, QStringLiteral("CC"), true, 5, 1).status(), Status::Busy);
        QCOMPARE(Blocking::send(op, QStringLiteral("T"), true, 5, 1).status(), Status::Accepted);
    }
    QVERIFY(!bench.session.busy());
    QCOMPARE(bench.serial.line.commands(), QList<QByteArray>{"T"});
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QVERIFY(bench.session.begin(&second));  // free again
}

void TestSession::anExchangeFromAnEventDuringAWaitIsBusyAndTheWaitingOneKeepsItsReply() {
    // A handler run while a reply is awaited must not start a second exchange on the line: it
    // would empty the receive buffer and take the first exchange's reply as its own.
    SessionBench bench;
    bench.serial.line.replyWith({{100, "1.5\r*0\r"}});
    Operation op = bench.session.begin(this);
    Reply nested;
    bool nestedMode = true;
    // Fires 50 ms into the 100 ms wait for the outer reply, from inside that wait.
    bench.serial.clock.callAfter(50, nullptr, [&] {
        nested = Blocking::send(op, QStringLiteral("CC"), true, 5, 1);
        // Entering setup is refused the same way and reports false.
        nestedMode = Blocking::enterSetup(op);
    });
    const Reply reply = Blocking::send(op, QStringLiteral("CAL:PRINT 1"), true, 5, 1);
    QCOMPARE(reply.status(), Status::Accepted);
    QCOMPARE(reply.lines(), (QStringList{"1.5", "*0"}));
    QCOMPARE(nested.status(), Status::Busy);
    QVERIFY(!nestedMode);
    // Only the outer command reached the line.
    QCOMPARE(bench.serial.line.commands(), QList<QByteArray>{"CAL:PRINT 1"});
}

void TestSession::aPortLostDuringAnExchangeIsReportedAsSuch() {
    SessionBench bench;
    ScriptedLine& line = bench.serial.line;
    // Each command schedules an unplug 30 ms later and gets "1.0" with no terminator, so the
    // exchange is still waiting when the port goes.
    line.setResponder([&](const QByteArray&) -> QList<Chunk> {
        MemorySerialPort* port = line.port();
        bench.serial.clock.callAfter(30, nullptr, [port] { port->unplug(); });
        return {{10, "1.0"}};
    });
    Operation op = bench.session.begin(this);
    const Reply lost = Blocking::send(op, QStringLiteral("CAL:PRINT 1"), true, 10, 1);
    QCOMPARE(lost.status(), Status::PortLost);
    QVERIFY(lost.failed());
    // The port stays in MemorySerialPort's unplugged state; the next send must reopen it.
    line.replyWith({{10, "*0\r"}});
    // The next exchange opens the port again; a plain time-out is no loss.
    QCOMPARE(Blocking::send(op, QStringLiteral("T"), true, 5, 1).status(), Status::Accepted);
    line.replyWith({});
    // No reply at all within 1 s is a time-out, not a lost port.
    QCOMPARE(Blocking::send(op, QStringLiteral("T"), true, 1, 1).status(), Status::TimedOut);
}

// deleteWhenIdle deletes an object that owns no running operation at once (through a deferred
// delete) and holds an owner until its operation ends; keep withdraws the request.
void TestSession::aWindowClosedDuringItsOperationIsDeletedOnceItEnds() {
    SessionBench bench;
    QPointer<QObject> running = new QObject;
    QPointer<QObject> idle = new QObject;
    QPointer<QObject> reopened = new QObject;
    {
        Operation op = bench.session.begin(running);
        bench.session.deleteWhenIdle(running);
        bench.session.deleteWhenIdle(idle);
        // Runs the deferred deletes now, so what was deleted can be seen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(running);
        QVERIFY(!idle);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!running);

    {
        Operation op = bench.session.begin(reopened);
        bench.session.deleteWhenIdle(reopened);
        bench.session.keep(reopened);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(reopened);
    delete reopened;
}

// A preamble runs before the first command an operation sends, once per operation, and is dropped
// when the object it was added with is destroyed.
void TestSession::aPreambleGoesFirstOncePerOperationWhileItsOwnerLives() {
    SessionBench bench;
    bench.serial.line.replyWith({{10, "*0\r"}});
    auto owner = std::make_unique<QObject>();
    int runs = 0;
    bench.session.addPreamble(owner.get(),
                              [&runs](Operation& op) { return countAndSendStandby(runs, op); });
    QObject window;
    {
        Operation op = bench.session.begin(&window);
        QCOMPARE(runs, 0);  // nothing sent yet, nothing owed yet
        Blocking::send(op, QStringLiteral("A"), true, 5, 1);
        Blocking::send(op, QStringLiteral("B"), true, 5, 1);
    }
    // The borrowed operation ended nothing: the owner's second command still went out.
    QCOMPARE(bench.serial.line.commands(), (QList<QByteArray>{"S1", "A", "B"}));
    {
        // Begun and ended without sending, so the preamble must not run.
        Operation quiet = bench.session.begin(&window);
    }
    QCOMPARE(runs, 1);  // an operation that sends nothing has nothing to go before
    // Destroying the owner removes the preamble, so the next operation sends C alone.
    owner.reset();
    {
        Operation op = bench.session.begin(&window);
        Blocking::send(op, QStringLiteral("C"), true, 5, 1);
    }
    QCOMPARE(runs, 1);
    QCOMPARE(bench.serial.line.commands().last(), QByteArray("C"));
}

// Only the owner's closing stops an operation; once stopped, commands and entering a mode are
// refused without sending, but leaving a protected mode still goes out.
void TestSession::aStoppedOperationSendsOnlyWhatLeavesAProtectedMode() {
    SessionBench bench;
    bench.serial.line.replyWith({{10, "*0\r"}});
    auto window = std::make_unique<QObject>();
    QObject other;
    {
        Operation op = bench.session.begin(window.get());
        QVERIFY(Blocking::enterSetup(op));
        const qsizetype sentBeforeStop = bench.serial.line.commands().size();
        // Another window cannot stop it; its own closing does.
        bench.session.requestStop(&other);
        QVERIFY(!op.stopRequested());
        bench.session.deleteWhenIdle(window.get());
        QVERIFY(op.stopRequested());

        QCOMPARE(Blocking::send(op, QStringLiteral("A"), true, 5, 1).status(), Status::Stopped);
        QVERIFY(!Blocking::enterCalibration(op));
        QCOMPARE(bench.serial.line.commands().size(), sentBeforeStop);
        QVERIFY(Blocking::leave(op));
        // Exactly one command left the line after the stop, and it was the leave, not A.
        QCOMPARE(bench.serial.line.commands().size(), sentBeforeStop + 1);
        QVERIFY(bench.serial.line.commands().last() != QByteArray("A"));
    }
    // The next operation is not stopped.
    Operation next = bench.session.begin(&other);
    QVERIFY(!next.stopRequested());
    QCOMPARE(Blocking::send(next, QStringLiteral("B"), true, 5, 1).status(), Status::Accepted);
}

using Mode = SessionStatus::Mode;
Q_DECLARE_METATYPE(SessionStatus::Mode)

void TestSession::theModeFollowsTheAnswerToAModeCommand_data() {
    QTest::addColumn<Mode>("before");
    QTest::addColumn<Mode>("wanted");
    QTest::addColumn<Status>("heard");
    QTest::addColumn<Mode>("after");
    QTest::newRow("entered") << Mode::Normal << Mode::Setup << Status::Accepted << Mode::Setup;
    QTest::newRow("left") << Mode::Calibration << Mode::Normal << Status::Accepted << Mode::Normal;
    QTest::newRow("entering refused: as it was")
        << Mode::Normal << Mode::Calibration << Status::Refused << Mode::Normal;
    QTest::newRow("leaving refused: either")
        << Mode::Setup << Mode::Normal << Status::Refused << Mode::Unknown;
    QTest::newRow("no answer to enter: either")
        << Mode::Normal << Mode::Setup << Status::TimedOut << Mode::Unknown;
    QTest::newRow("no answer to leave: either")
        << Mode::Setup << Mode::Normal << Status::TimedOut << Mode::Unknown;
    QTest::newRow("port lost under it") << Mode::Setup << Mode::Normal << Status::PortLost
                                        << Mode::Unknown;
    QTest::newRow("never sent (stopped)")
        << Mode::Setup << Mode::Normal << Status::Stopped << Mode::Setup;
    QTest::newRow("never sent (busy)") << Mode::NotSet << Mode::Setup << Status::Busy
                                       << Mode::NotSet;
}

void TestSession::theModeFollowsTheAnswerToAModeCommand() {
    QFETCH(Mode, before);
    QFETCH(Mode, wanted);
    QFETCH(Status, heard);
    QFETCH(Mode, after);
    QCOMPARE(SessionStatus::modeAfter(before, wanted, heard), after);
}

void TestSession::theStatusSaysLinkModeAndResult() {
    SessionBench bench;
    QByteArray leaveAnswer = "*0\r";
    // leaveAnswer is captured by reference, so clearing it later makes the leave command go
    // unanswered.
    bench.serial.line.setResponder([&leaveAnswer](const QByteArray& command) {
        if (command.startsWith("CAL:PASSWORD 0")) {
            if (leaveAnswer.isEmpty()) return QList<Chunk>{};
            return QList<Chunk>{{10, leaveAnswer}};
        }
        return QList<Chunk>{{10, "*0\r"}};
    });
    const SessionStatus& status = bench.session.status();
    const QString link = QStringLiteral("RS232 ") + bench.serial.serial.deviceName();
    // The link part is read here; the text then shows the port as open.
    bench.session.refreshLink();
    QCOMPARE(status.text(), link + QStringLiteral(" open"));

    QObject window;
    {
        Operation op = bench.session.begin(&window);
        QVERIFY(Blocking::enterSetup(op));
        QCOMPARE(status.text(), link + QStringLiteral(" open · setup mode"));
        QVERIFY(Blocking::leave(op));
        QCOMPARE(status.modeText(), QStringLiteral("normal mode"));
        op.showResult(QStringLiteral("3 written, 1 refused"));
    }
    // Parts join with " · "; the result given by showResult is still shown after the operation has
    // ended.
    QCOMPARE(status.text(), link + QStringLiteral(" open · normal mode · 3 written, 1 refused"));

    // A leave nobody acknowledged leaves the technician in doubt, and the line says so.
    leaveAnswer.clear();
    {
        Operation op = bench.session.begin(&window);
        QVERIFY(Blocking::enterCalibration(op));
        QCOMPARE(status.modeText(), QStringLiteral("calibration mode"));
        // The unanswered leave fails and the mode becomes unknown.
        QVERIFY(!Blocking::leave(op));
    }
    QCOMPARE(status.modeText(), QStringLiteral("mode unknown"));

    // The port closed: the line says so at once.
    bench.serial.serial.setPortOpen(false);
    QVERIFY(status.linkText().endsWith(QStringLiteral(" closed")));
}

// progressed carries the operation's owner and an OperationProgress; a wait reports elapsed
// against allowed seconds.
void TestSession::progressReachesTheOwnerOfTheOperation() {
    SessionBench bench;
    bench.serial.line.replyWith({{10, "*0\r"}});
    QObject window;
    QSignalSpy progressed(&bench.session, &InstrumentSession::progressed);
    Operation op = bench.session.begin(&window);
    op.showProgress(36, 149, QStringLiteral("Reading range 37 of 149"));
    QCOMPARE(progressed.size(), 1);
    QCOMPARE(progressed.at(0).at(0).value<QObject*>(), &window);
    const auto progress = progressed.at(0).at(1).value<OperationProgress>();
    QCOMPARE(progress.done, 36);
    QCOMPARE(progress.total, 149);

    // A long wait tells the time it has run against what it is given.
    op.showWait(QStringLiteral("Backing up"), 120);
    const auto wait = progressed.at(1).at(1).value<OperationProgress>();
    QVERIFY(wait.isWait());
    // 12 400 ms after the wait began shows as 12 s of the 120 s given.
    QCOMPARE(wait.textAt(wait.startedAtMs + 12'400), QStringLiteral("Backing up: 12 s of 120 s"));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
