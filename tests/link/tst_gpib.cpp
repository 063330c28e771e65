/*
 * Drives the GPIB wrappers against two kinds of library: a simulated bus carrying a simulated
 * calibrator, and a library that records the thread of each call it receives. Exchanges run
 * through Blocking::gpibExchange, through the async open, write, read and offline calls finished
 * with Awaiting::finish, or through a GpibInstrumentLink. Each test builds its own bench, so the
 * bus log, the shown dialogs and the program-end count start empty every time. The checks cover
 * per-thread registration and its failure messages, and the 16-bit descriptor and status values.
 * They also cover single-byte text, each exchange outcome with its exact call order, virtual
 * elapsed time, link signals, and the thread on which library calls run.
 */
#include "common/Finish.h"
#include "common/BlockingExchanges.h"
#include <QtTest>
#include <atomic>
#include <memory>

#include "common/ScriptedDialogs.h"
#include "link/GpibLink.h"
#include "link/InstrumentLink.h"
#include "link/LinkState.h"
#include "link/GpibBus.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "sim/SimGpibBus.h"
#include "sim/SimInstrument.h"

namespace {
// The expected whole reply to "*IDN?" from the calibrator, ending in the single line feed that
// exchanges hand back.
const QString Identification = QStringLiteral("Belvoraxen,2614,SIM00001,2.14\n");

// The GPIB wrappers over a simulated bus with a 2614 calibrator at address 15.
struct Bench {
    // Wires the wrappers to the simulated bus on the bench's virtual clock, counts program ends
    // instead of ending anything, and puts the calibrator at address 15.
    Bench() {
        clock.setPumpEvents(false);
        gpib.setLibrary(&bus, &clock);
        // Registration failures are expected to call this exactly once; a successful run leaves
        // the count at 0.
        gpib.setProgramEnd([this] { ++programEnds; });
        bus.attach(instrument, 15);
    }

    // packetEnd 0 ends a reply at its line end; the acknowledgement test passes 1 to read on until
    // the "*0" acknowledgement.
    QString exchange(qint16 address, const QString& command, qint16 packetEnd = 0) {
        return Blocking::gpibExchange(link, gpib, address, command, packetEnd);
    }

    // Declared first because the instrument, the bus and the link state take it by reference, and
    // members are built in declaration order.
    VirtualClock clock;
    ScriptedDialogs dialogs;
    SimInstrument instrument{SimFamily::Cal2600, clock};
    SimGpibBus bus{clock};
    LinkState link{clock};
    // Messages from a failed registration go to these scripted dialogs, which record them instead
    // of showing them.
    GpibBus gpib{dialogs};
    int programEnds = 0;
};

// A library as the wrappers meet a board's: it keeps its status per calling thread, as the real
// libraries do, and notes the thread of every call, the status reads included. The device
// answers every command with "REPLY:" and the command, as one message. Its reads can be held
// until the test lets them go, as a read waits for a slow device.
class ThreadBoundLibrary final : public GpibLibrary {
public:
    // The flag is only returned from callsMayBlock; the thread tests show that true moves every
    // call onto a thread of its own, while false keeps calls on the awaiting thread.
    explicit ThreadBoundLibrary(bool mayBlock) : m_mayBlock(mayBlock) {}

    // The value RegisterGpibGlobalsForThread returns; the default 0 is the success case, as in the
    // "0 registers once" row.
    void answerRegistration(qint32 result) { m_registration = result; }
    // From then on every ibrd waits on the semaphore, for up to 5000 ms, before it answers.
    void holdReads() { m_holdReads = true; }
    bool readIsHeld() const { return m_readHeld; }
    // Adds one permit. A permit given while no read waits is kept, and it lets the next held read
    // through at once.
    void releaseRead() { m_release.release(); }
    // Whether every held read was let go by the test, rather than giving up after seconds.
    bool heldReadsWereReleased() const { return m_releasedInTime; }
    QList<QThread*> callThreads() const {
        const QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    QList<QByteArray> writes() const {
        const QMutexLocker lock(&m_mutex);
        return m_writes;
    }
    int unregisterCalls() const { return m_unregisterCalls; }

    bool callsMayBlock() const override { return m_mayBlock; }
    // Every open succeeds with descriptor 1, whatever the address.
    qint32 ibdev(qint32, qint32, qint32, qint32, qint32, qint32) override {
        done(Gpib::CMPL);
        return 1;
    }
    // A listener is always reported, so the listener check never fails here.
    qint32 ibln(qint32, qint32, qint32, qint16* listen) override {
        *listen = 1;
        return done(Gpib::CMPL);
    }
    qint32 ibclr(qint32) override { return done(Gpib::CMPL); }
    // The answer is replaced, not appended: a write drops any unread rest of the previous answer.
    // ibcnt becomes the byte count, so "V?" gives 2.
    qint32 ibwrt(qint32, const QByteArray& data) override {
        {
            const QMutexLocker lock(&m_mutex);
            m_writes << data;
            m_answer = "REPLY:" + data + '\n';
        }
        return done(Gpib::CMPL, qint32(data.size()));
    }
    // Copies as much of the pending answer as the caller's buffer holds, removes it, and sets END
    // only when nothing is left. For example, a 30-character buffer and "REPLY:V?\n" give a count
    // of 9 with END. The buffer keeps its size, so the bytes past the count keep the caller's
    // filler.
    qint32 ibrd(qint32, QByteArray& buffer) override {
        if (m_holdReads) {
            // Visible to the test's timer on the other thread, so it releases only a read that is
            // really waiting.
            m_readHeld = true;
            // On a time-out the read still answers; only the flag records that the release came
            // too late.
            if (!m_release.tryAcquire(1, 5000)) m_releasedInTime = false;
            m_readHeld = false;
        }
        qsizetype count = 0;
        bool end = false;
        {
            const QMutexLocker lock(&m_mutex);
            count = std::min(buffer.size(), m_answer.size());
            buffer.replace(0, count, m_answer.left(count));
            m_answer.remove(0, count);
            end = m_answer.isEmpty();
        }
        return done(Gpib::CMPL | (end ? Gpib::END : 0), qint32(count));
    }
    qint32 ibonl(qint32, qint32) override { return done(Gpib::CMPL); }
    // Registration is noted too, so callThreads shows which thread registered.
    qint32 RegisterGpibGlobalsForThread(qint32*, qint32*, qint32*, qint32*) override {
        note();
        return m_registration;
    }
    qint32 UnregisterGpibGlobalsForThread() override {
        note();
        ++m_unregisterCalls;
        return 0;
    }
    // Each status read returns the entry of the calling thread only; a thread that has made no
    // call reads zeros. A status read on a different thread from its call would therefore miss the
    // call's result.
    qint32 ThreadIbsta() const override { return threadStatus().sta; }
    qint32 ThreadIberr() const override { return threadStatus().err; }
    qint32 ThreadIbcnt() const override { return threadStatus().cnt; }
    // The same count serves both the short and the long count.
    qint32 ThreadIbcntl() const override { return threadStatus().cnt; }

private:
    struct Status {
        qint32 sta = 0;
        qint32 err = 0;
        qint32 cnt = 0;
    };
    // Records the thread of each call and each status read; it is const so the const status reads
    // can call it, hence the mutable list and mutex.
    void note() const {
        const QMutexLocker lock(&m_mutex);
        m_threads << QThread::currentThread();
    }
    // Stores the result for the calling thread with error 0 and hands back the status word as the
    // call's return value.
    qint32 done(qint32 sta, qint32 cnt = 0) {
        note();
        const QMutexLocker lock(&m_mutex);
        m_status[QThread::currentThread()] = Status{sta, 0, cnt};
        return sta;
    }
    Status threadStatus() const {
        note();
        const QMutexLocker lock(&m_mutex);
        return m_status.value(QThread::currentThread());
    }

    const bool m_mayBlock;
    qint32 m_registration = 0;
    bool m_holdReads = false;
    // Atomic because the read thread sets these while the test thread reads them without the
    // mutex.
    std::atomic<bool> m_readHeld = false;
    std::atomic<bool> m_releasedInTime = true;
    std::atomic<int> m_unregisterCalls = 0;
    // Starts with no permits, so a held read waits until releaseRead or the time-out.
    QSemaphore m_release;
    mutable QMutex m_mutex;
    mutable QList<QThread*> m_threads;
    QHash<QThread*, Status> m_status;
    QList<QByteArray> m_writes;
    QByteArray m_answer;
};

// Gathers the descriptor passed to each offline call, in log order, so a test can see exactly what
// value reached the library.
QList<qint32> offlineCalls(const SimGpibBus& bus) {
    QList<qint32> descriptors;
    for (const SimGpibBus::Call& call : bus.calls()) {
        if (call.call == SimGpibCall::Ibonl) descriptors << call.ud;
    }
    return descriptors;
}
}  // namespace

// One row of exchange_data per case; the switch in exchange() sets up the matching fault before
// the measured exchange.
enum class ExchangeCase {
    Answers,
    NoBoard,
    BusError,
    Locked,
    OpenFails,
    NobodyAtAddress,
    FirstWriteFails,
    FirstWriteFailsThenBusError,
    Silent,
    VanishesAfterWrite,
    LongReply,
    ReplyOfExactly128,
    AfterAnEarlierTimeOut,
};
Q_DECLARE_METATYPE(ExchangeCase)

class TestGpib : public QObject {
    Q_OBJECT
private slots:
    void registration_data();
    void registration();
    void laterCallsDoNotRegisterAgain();
    void descriptorBits_data();
    void descriptorBits();
    void statusValues();
    void textIsSingleByte();
    void noLibraryMeansNoBoard();

    void exchange_data();
    void exchange();
    void exchangeCallSequence();
    void aReplyIsReadUntilItsAcknowledgementAndOneThatDidNotEndIsClearedAway();

    void libraryCallsRunWhereTheLibrarySays_data();
    void libraryCallsRunWhereTheLibrarySays();
    void theAwaitingThreadKeepsItsEventsWhileACallBlocks();
    void aRefusedRegistrationIsShownByTheAwaitingThread();
};

// results are the registration answers the bus gives in turn. Traced through the rows: 1
// unregisters and registers again, and the scripted 0 then succeeds, giving 2 registrations, 1
// unregistration and no message. 2 and 3 unregister once and show their message. Other values show
// the unknown-error message without unregistering. An empty message marks success.
void TestGpib::registration_data() {
    QTest::addColumn<QList<qint32>>("results");
    QTest::addColumn<int>("registers");
    QTest::addColumn<int>("unregisters");
    QTest::addColumn<QString>("message");
    QTest::newRow("0 registers once") << QList<qint32>{0} << 1 << 0 << QString();
    QTest::newRow("1 re-registers silently") << QList<qint32>{1, 0} << 2 << 1 << QString();
    QTest::newRow("2 not multi-threaded")
        << QList<qint32>{2} << 1 << 1
        << "Operating System is not multi-threaded. Quitting the Program!";
    QTest::newRow("3 no room for the thread's variables")
        << QList<qint32>{3} << 1 << 1
        << "Unable to register GPIB thread globals. Quitting the Program!";
    QTest::newRow("4 unknown")
        << QList<qint32>{4} << 1 << 0
        << "Unknown Error for Registering GPIB Globals!!! Quitting the Program!";
    QTest::newRow("-1 unknown")
        << QList<qint32>{-1} << 1 << 0
        << "Unknown Error for Registering GPIB Globals!!! Quitting the Program!";
}

// The first exchange triggers registration. On failure the exchange returns "False" after one
// critical box and one program end, and the bus sees no call at all.
void TestGpib::registration() {
    QFETCH(QList<qint32>, results);
    QFETCH(int, registers);
    QFETCH(int, unregisters);
    QFETCH(QString, message);
    Bench bench;
    bench.bus.scriptRegistration(results);

    const QString reply = bench.exchange(15, QStringLiteral("*IDN?"));

    QCOMPARE(bench.bus.registerCalls(), registers);
    QCOMPARE(bench.bus.unregisterCalls(), unregisters);
    if (message.isEmpty()) {
        QVERIFY(bench.dialogs.shown().isEmpty());
        QVERIFY(bench.gpib.registered());
        QVERIFY(!bench.gpib.ended());
        QCOMPARE(bench.programEnds, 0);
        QCOMPARE(reply, Identification);
        return;
    }
    QCOMPARE(bench.dialogs.shown().size(), 1);
    const MessageBoxRequest box = bench.dialogs.shown().first();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("Calibrator Setup"));
    QCOMPARE(box.icon, MsgIcon::Critical);
    QCOMPARE(box.buttons, MsgButtons::Ok);
    QCOMPARE(bench.programEnds, 1);
    QVERIFY(bench.gpib.ended());
    // Nothing reaches the bus once the program is ending, and no second message follows.
    QVERIFY(bench.bus.calls().isEmpty());
    QCOMPARE(reply, QStringLiteral("False"));
    // A later exchange neither registers again nor shows a second box once the program is ending.
    bench.exchange(15, QStringLiteral("*IDN?"));
    QCOMPARE(bench.bus.registerCalls(), registers);
    QCOMPARE(bench.dialogs.shown().size(), 1);
    QCOMPARE(bench.programEnds, 1);
}

// Each exchange makes four bus calls (open, write, read, offline), so at least 8 shows that both
// exchanges reached the bus while registration happened once.
void TestGpib::laterCallsDoNotRegisterAgain() {
    Bench bench;
    bench.exchange(15, QStringLiteral("*IDN?"));
    bench.exchange(15, QStringLiteral("*IDN?"));
    QCOMPARE(bench.bus.registerCalls(), 1);
    QVERIFY(bench.bus.calls().size() >= 8);
}

// raw is what the library's open returns; the descriptor keeps only the low 16 bits as a signed
// value. For example, 0x8005 is 32773, and 32773 - 65536 = -32763, while 0x10003 keeps 3.
void TestGpib::descriptorBits_data() {
    QTest::addColumn<qint32>("raw");
    QTest::addColumn<qint16>("descriptor");
    QTest::newRow("0xFFFF is the failure -1") << qint32(0xFFFF) << qint16(-1);
    QTest::newRow("bit 15 makes it negative") << qint32(0x8005) << qint16(-32763);
    QTest::newRow("largest positive") << qint32(0x7FFF) << qint16(32767);
    QTest::newRow("bits above 15 are dropped") << qint32(0x10003) << qint16(3);
}

// Opens at address 15 with the scripted raw value, then passes the result straight to the offline
// call to see what the library receives.
void TestGpib::descriptorBits() {
    QFETCH(qint32, raw);
    QFETCH(qint16, descriptor);
    Bench bench;
    bench.bus.setNextDescriptor(raw);

    const qint16 got = Awaiting::finish(bench.clock, Communication::openGpibDeviceAsync(bench.gpib, 15));
    QCOMPARE(got, descriptor);
    // Passed back sign-extended: -1 stays -1, it does not become 65535.
    Awaiting::finish(bench.clock, bench.gpib.ibonlAsync(got, 0));
    QCOMPARE(offlineCalls(bench.bus), QList<qint32>{qint32(descriptor)});
}

// The silent device accepts the write ("*IDN?" counts 5 bytes), but the 30-character read times
// out with no bytes.
void TestGpib::statusValues() {
    Bench bench;
    bench.bus.setDeviceFault(15, SimGpibBus::DeviceFault::Silent);
    const qint16 device = Awaiting::finish(bench.clock, Communication::openGpibDeviceAsync(bench.gpib, 15));
    Awaiting::finish(bench.clock, bench.gpib.ibwrtAsync(device, QStringLiteral("*IDN?")));
    QCOMPARE(bench.gpib.status().ibcnt, qint16(5));
    Awaiting::finish(bench.clock, bench.gpib.ibrdAsync(device, QString(30, QLatin1Char(' '))));
    // ERR | TIMO | CMPL in 16 bits: the status word is negative.
    QCOMPARE(bench.gpib.status().ibsta, qint16(quint16(0xC100)));
    QCOMPARE(bench.gpib.status().iberr, qint16(6));
    QCOMPARE(bench.gpib.status().ibcnt, qint16(0));

    // The library still holds the 6, but the call went through.
    Awaiting::finish(bench.clock, bench.gpib.ibonlAsync(device, 0));
    QCOMPARE(bench.bus.ThreadIberr(), 6);
    // The wrapper reports error 0 after a call whose status word carries no error bit, even though
    // the library's value from the earlier read is still there.
    QCOMPARE(bench.gpib.status().iberr, qint16(0));
    QCOMPARE(bench.gpib.status().ibsta, qint16(0x100));
}

// Text goes to the bus one byte per character: µ is written as the single byte 0xB5 and reaches
// the instrument as µ again. The reply's CR LF comes back as a lone line feed.
void TestGpib::textIsSingleByte() {
    Bench bench;
    QString heard;
    bench.instrument.addCommand(QStringLiteral("UNIT?"), [&heard](const QString& args) {
        heard = args;
        return QStringLiteral("\u00B0C\r\n");
    });
    const QString reply = bench.exchange(15, QStringLiteral("UNIT? \u00B5"));
    QCOMPARE(bench.bus.writesTo(15), QList<QByteArray>{QByteArray("UNIT? \xB5")});
    QCOMPARE(heard, QStringLiteral("\u00B5"));
    QCOMPARE(reply, QStringLiteral("\u00B0C\n"));
}

// No setLibrary call: every call fails without touching a bus and without any dialog, since no
// registration is attempted.
void TestGpib::noLibraryMeansNoBoard() {
    VirtualClock clock;
    ScriptedDialogs dialogs;
    LinkState link{clock};
    GpibBus gpib{dialogs};

    QCOMPARE(Blocking::gpibExchange(link, gpib, 15, QStringLiteral("*IDN?"), 0),
             QStringLiteral("False"));
    QCOMPARE(gpib.iberr(), qint16(7));
    // The listener check reports nobody and leaves the same no-board error.
    QCOMPARE(Awaiting::finish(clock, gpib.iblnAsync(0, 15, 0)), qint16(0));
    QCOMPARE(gpib.iberr(), qint16(7));
    QVERIFY(dialogs.shown().isEmpty());
    // The link says why, for the window that shows the link.
    QCOMPARE(gpib.linkStatus().error(), LinkStatus::Error::NotInstalled);
    QCOMPARE(gpib.linkStatus().errorString(), QStringLiteral("GPIB Interface Not Installed"));
    QVERIFY(!gpib.linkStatus().isOpen());
}

// Per row: the address used, the expected reply, the number of writes to that address, and the
// virtual milliseconds the exchange takes. A normal exchange takes 25 ms, the gap between write
// and read. A silent or vanishing device adds the 10000 ms read time-out. A failing board gives
// "False" with no write. Nobody at the address gives an empty reply after the listener check. A
// failed first write followed by a found listener writes a second time.
void TestGpib::exchange_data() {
    QTest::addColumn<ExchangeCase>("situation");
    QTest::addColumn<qint16>("address");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("elapsedMs");

    const QString idn = QStringLiteral("*IDN?");
    QTest::newRow("instrument answers")
        << ExchangeCase::Answers << qint16(15) << idn << Identification << 1 << 25;
    QTest::newRow("no board (7)") << ExchangeCase::NoBoard << qint16(15) << idn << "False" << 0
                                  << 0;
    QTest::newRow("bus error (14)")
        << ExchangeCase::BusError << qint16(15) << idn << "False" << 0 << 0;
    QTest::newRow("board locked (21)")
        << ExchangeCase::Locked << qint16(15) << idn << "False" << 0 << 0;
    QTest::newRow("device cannot be opened (-1)")
        << ExchangeCase::OpenFails << qint16(15) << idn << "False" << 0 << 0;
    QTest::newRow("nobody at the address")
        << ExchangeCase::NobodyAtAddress << qint16(9) << idn << "" << 1 << 0;
    QTest::newRow("first write fails, a listener is there")
        << ExchangeCase::FirstWriteFails << qint16(15) << idn << Identification << 2 << 25;
    QTest::newRow("first write fails, bus error on the listener check")
        << ExchangeCase::FirstWriteFailsThenBusError << qint16(15) << idn << "" << 1 << 0;
    QTest::newRow("listener never answers")
        << ExchangeCase::Silent << qint16(15) << idn << "" << 1 << 25 + 10000;
    QTest::newRow("device vanishes between write and read")
        << ExchangeCase::VanishesAfterWrite << qint16(15) << idn << "" << 1 << 25 + 10000;
    QTest::newRow("reply of 200 characters is read whole, in two reads")
        << ExchangeCase::LongReply << qint16(15) << "LONG?"
        << QString(200, QLatin1Char('x')) + QLatin1Char('\n') << 1 << 25;
    QTest::newRow("reply of 128 characters keeps its line feed")
        << ExchangeCase::ReplyOfExactly128 << qint16(15) << "LONG?"
        << QString(128, QLatin1Char('x')) + QLatin1Char('\n') << 1 << 25;
    QTest::newRow("an earlier read time-out does not fail the next exchange")
        << ExchangeCase::AfterAnEarlierTimeOut << qint16(15) << idn << Identification << 1 << 25;
}

void TestGpib::exchange() {
    QFETCH(ExchangeCase, situation);
    QFETCH(qint16, address);
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(int, writes);
    QFETCH(int, elapsedMs);
    Bench bench;
    SimGpibBus& bus = bench.bus;
    int replyLength = 0;
    // replyLength is captured by reference, so the switch below can set it after the command is
    // registered. The instrument's CR LF comes back as a single line feed.
    bench.instrument.addCommand(QStringLiteral("LONG?"), [&replyLength](const QString&) {
        return QString(replyLength, QLatin1Char('x')) + QStringLiteral("\r\n");
    });

    switch (situation) {
        case ExchangeCase::Answers:
        case ExchangeCase::NobodyAtAddress:
            break;
        case ExchangeCase::NoBoard:
            bus.setBoardError(Gpib::ENEB);
            break;
        case ExchangeCase::BusError:
            bus.setBoardError(Gpib::EBUS);
            break;
        case ExchangeCase::Locked:
            bus.setBoardError(Gpib::ELCK);
            break;
        case ExchangeCase::OpenFails:
            bus.setOpenFails(true);
            break;
        case ExchangeCase::FirstWriteFails:
            bus.failCalls(SimGpibCall::Ibwrt, Gpib::EABO);
            break;
        case ExchangeCase::FirstWriteFailsThenBusError:
            bus.failCalls(SimGpibCall::Ibwrt, Gpib::EABO);
            bus.failCalls(SimGpibCall::Ibln, Gpib::EBUS);
            break;
        case ExchangeCase::Silent:
            bus.setDeviceFault(15, SimGpibBus::DeviceFault::Silent);
            break;
        case ExchangeCase::VanishesAfterWrite:
            bus.setDeviceFault(15, SimGpibBus::DeviceFault::VanishAfterWrite);
            break;
        case ExchangeCase::LongReply:
            replyLength = 200;
            break;
        case ExchangeCase::ReplyOfExactly128:
            replyLength = 128;
            break;
        // A silent second instrument at 16 times out first and leaves the library's thread error
        // at EABO. It is detached before the block ends, because it is a local object, and the log
        // is cleared so that only the measured exchange counts.
        case ExchangeCase::AfterAnEarlierTimeOut: {
            SimInstrument quiet(SimFamily::Ref4718, bench.clock);
            bus.attach(quiet, 16);
            bus.setDeviceFault(16, SimGpibBus::DeviceFault::Silent);
            QCOMPARE(bench.exchange(16, QStringLiteral("*IDN?")), QString());
            QCOMPARE(bus.ThreadIberr(), Gpib::EABO);
            bus.detach(quiet);
            bus.clearLog();
            break;
        }
    }
    // Set beforehand because every row, failing ones included, expects the exchange to clear it.
    bench.link.LinkFailed = true;
    const qint64 start = bench.clock.monotonicMs();
    // The spies are made after the setup, so the earlier time-out exchange in
    // AfterAnEarlierTimeOut adds no signals.
    QSignalSpy openChanged(&bench.gpib.linkStatus(), &LinkStatus::openChanged);
    QSignalSpy errors(&bench.gpib.linkStatus(), &LinkStatus::errorOccurred);

    QCOMPARE(bench.exchange(address, command), reply);

    // The device is open for the exchange and closed after it; a board that fails says so.
    const bool boardFails = situation == ExchangeCase::NoBoard ||
                            situation == ExchangeCase::BusError ||
                            situation == ExchangeCase::Locked ||
                            situation == ExchangeCase::OpenFails;
    // A device that opens and then closes gives two openChanged signals. A failing board never
    // opens and reports one error.
    QCOMPARE(openChanged.count(), boardFails ? 0 : 2);
    QCOMPARE(errors.count(), boardFails ? 1 : 0);
    QVERIFY(!bench.gpib.linkStatus().isOpen());
    if (boardFails) {
        QCOMPARE(bench.gpib.linkStatus().error(), LinkStatus::Error::OpenFailed);
        QVERIFY(bench.gpib.linkStatus().errorString().startsWith(
            QStringLiteral("GPIB Address 15 could not be opened (error ")));
    }

    // Exact equality works because the clock is virtual: only the exchange's own waits move it.
    QCOMPARE(bench.clock.monotonicMs() - start, qint64(elapsedMs));
    QCOMPARE(bus.writesTo(address).size(), writes);
    // Each write, the retry included, carries the command unchanged as Latin-1 bytes.
    for (const QByteArray& written : bus.writesTo(address)) QCOMPARE(written, command.toLatin1());
    // Every case, failing ones included, takes its descriptor offline again.
    QCOMPARE(bus.openDescriptors(), 0);
    QVERIFY(!bench.link.LinkFailed);
}

void TestGpib::exchangeCallSequence() {
    // Board 0, secondary 0, 10 s time-out, EOI on, reads end at LF. The listener check comes
    // only after a failed write, and one read is all there is.
    Bench bench;
    bench.exchange(15, QStringLiteral("*IDN?"));
    QCOMPARE(bench.bus.callKinds(), (QList<SimGpibCall>{SimGpibCall::Ibdev, SimGpibCall::Ibwrt,
                                                        SimGpibCall::Ibrd, SimGpibCall::Ibonl}));
    const SimGpibBus::Call open = bench.bus.calls().first();
    QCOMPARE(open.address, 15);
    // The open's arguments as the bus logs them, in call order.
    QCOMPARE(open.data, QByteArray("0,15,0,13,1,1034"));

    bench.bus.clearLog();
    // Nobody is at address 9, so the write fails, the listener check follows, and no read is made.
    bench.exchange(9, QStringLiteral("*IDN?"));
    QCOMPARE(bench.bus.callKinds(), (QList<SimGpibCall>{SimGpibCall::Ibdev, SimGpibCall::Ibwrt,
                                                        SimGpibCall::Ibln, SimGpibCall::Ibonl}));
}

void TestGpib::aReplyIsReadUntilItsAcknowledgementAndOneThatDidNotEndIsClearedAway() {
    Bench bench;
    // A factor list of range 25 is longer than one read.
    const QString factors = bench.exchange(15, QStringLiteral("CAL:PRINT 25"), 1);
    QVERIFY2(factors.size() > Communication::GpibReplyLength, qPrintable(factors));
    QVERIFY(factors.trimmed().endsWith(QStringLiteral("*0")));

    // An answer cut off before its end: the read waits for the rest, which never comes.
    bench.instrument.addCommand(QStringLiteral("HALF?"), [](const QString&) {
        return QStringLiteral("12345\r\n");
    });
    bench.bus.cutAnswersAfter(3);
    // With packetEnd 1 a cut-off reply yields "TIMEOUT"; with 0, as in the silent exchange rows, a
    // time-out yields an empty string.
    QCOMPARE(bench.exchange(15, QStringLiteral("HALF?"), 1), QStringLiteral("TIMEOUT"));
    bench.bus.clearLog();
    // The unfinished reply leaves the device to be cleared: the next exchange clears it before its
    // write.
    bench.exchange(15, QStringLiteral("*IDN?"));
    QCOMPARE(bench.bus.callKinds(),
             (QList<SimGpibCall>{SimGpibCall::Ibdev, SimGpibCall::Ibclr, SimGpibCall::Ibwrt,
                                 SimGpibCall::Ibrd, SimGpibCall::Ibonl}));
    // Cleared once: the exchange after that goes straight to its command.
    bench.bus.clearLog();
    bench.exchange(15, QStringLiteral("*IDN?"));
    QCOMPARE(bench.bus.callKinds().count(SimGpibCall::Ibclr), 0);
}

void TestGpib::libraryCallsRunWhereTheLibrarySays_data() {
    QTest::addColumn<bool>("mayBlock");
    QTest::newRow("a library that may block runs on a thread of its own") << true;
    QTest::newRow("an in-process library runs on the awaiting thread") << false;
}

// Whichever thread is chosen, the recorded threads must be one and the same for registration,
// every call and every status read, because the library keeps its status per thread.
void TestGpib::libraryCallsRunWhereTheLibrarySays() {
    QFETCH(bool, mayBlock);
    VirtualClock clock;
    clock.setPumpEvents(false);
    ScriptedDialogs dialogs;
    LinkState link{clock};
    GpibBus gpib{dialogs};
    ThreadBoundLibrary library(mayBlock);
    gpib.setLibrary(&library, &clock);

    QCOMPARE(Blocking::gpibExchange(link, gpib, 15, QStringLiteral("*IDN?"), 0),
             QStringLiteral("REPLY:*IDN?\n"));
    // The gap between write and read is the clock's, wherever the calls run.
    QCOMPARE(clock.monotonicMs(), qint64(25));

    // The searches' calls go the same way, and read the status their own call left.
    const qint16 device = Awaiting::finish(clock, Communication::openGpibDeviceAsync(gpib, 15));
    Awaiting::finish(clock, gpib.ibwrtAsync(device, QStringLiteral("V?")));
    // 2 is the byte count of "V?", read from the status of the thread that made the write.
    QCOMPARE(gpib.status().ibcnt, qint16(2));
    const QString piece =
        Awaiting::finish(clock, gpib.ibrdAsync(device, QString(30, QLatin1Char(' '))));
    // Only the first ibcnt characters are the reply; the rest of the 30-character buffer is still
    // filler.
    QCOMPARE(piece.left(gpib.status().ibcnt), QStringLiteral("REPLY:V?\n"));
    QVERIFY(quint16(gpib.status().ibsta) & Gpib::END);
    Awaiting::finish(clock, gpib.ibonlAsync(device, 0));

    // Registration, every call and every status read on one thread, for the whole run.
    const QList<QThread*> threads = library.callThreads();
    // More than 10 entries shows that the exchange, the later calls and their status reads were
    // all noted.
    QVERIFY(threads.size() > 10);
    QCOMPARE(threads.count(threads.first()), threads.size());
    QCOMPARE(threads.first() == QThread::currentThread(), !mayBlock);
}

// Uses the link rather than the blocking helper, so the test thread stays free to await and to run
// its timer.
void TestGpib::theAwaitingThreadKeepsItsEventsWhileACallBlocks() {
    VirtualClock clock;
    clock.setPumpEvents(false);
    ScriptedDialogs dialogs;
    LinkState state{clock};
    GpibBus gpib{dialogs};
    ThreadBoundLibrary library(true);
    library.holdReads();
    gpib.setLibrary(&library, &clock);
    state.gpib = &gpib;
    GpibInstrumentLink link(state);
    link.setAddress(15);

    // The held read is let go by a timer of this thread: the exchange ends only if this
    // thread keeps handling its events while the library's call blocks.
    QTimer releaser;
    connect(&releaser, &QTimer::timeout, [&library] {
        if (library.readIsHeld()) library.releaseRead();
    });
    releaser.start(5);

    const ExchangeOptions options{.waitForAck = true, .timeoutS = 5, .end = PacketEnd::FirstLine};
    const QString identify = QStringLiteral("*IDN?");
    const QString reset = QStringLiteral("*RST");
    // Not awaited yet: the send has started and stays suspended while its read is held, so the
    // link counts as busy.
    QCoro::Task<LinkReply> first = link.send(identify, options);
    // Asked for while the first waits for the bus: turned away, nothing written.
    const LinkReply second = Awaiting::finish(clock, link.send(reset, options));
    QCOMPARE(second.status, LinkReply::Status::Busy);

    const LinkReply reply = Awaiting::finish(clock, std::move(first));
    QCOMPARE(reply.status, LinkReply::Status::Complete);
    QCOMPARE(reply.text, QStringLiteral("REPLY:*IDN?\n"));
    QVERIFY(library.heldReadsWereReleased());
    QCOMPARE(library.writes(), QList<QByteArray>{QByteArray("*IDN?")});

    // Free again once the exchange is over.
    library.releaseRead();
    QCOMPARE(Awaiting::finish(clock, link.send(reset, options)).text,
             QStringLiteral("REPLY:*RST\n"));
}

// Registration is refused with 3 on a library that runs on its own thread. The box and the program
// end must still happen on the awaiting thread.
void TestGpib::aRefusedRegistrationIsShownByTheAwaitingThread() {
    VirtualClock clock;
    ScriptedDialogs dialogs;
    LinkState link{clock};
    GpibBus gpib{dialogs};
    ThreadBoundLibrary library(true);
    library.answerRegistration(3);
    gpib.setLibrary(&library, &clock);
    QThread* endedOn = nullptr;
    gpib.setProgramEnd([&endedOn] { endedOn = QThread::currentThread(); });

    QCOMPARE(Blocking::gpibExchange(link, gpib, 15, QStringLiteral("*IDN?"), 0),
             QStringLiteral("False"));

    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().text,
             QStringLiteral("Unable to register GPIB thread globals. Quitting the Program!"));
    QCOMPARE(endedOn, QThread::currentThread());
    // Registered and unregistered on the library's thread, and nothing else asked of it.
    QCOMPARE(library.unregisterCalls(), 1);
    const QList<QThread*> threads = library.callThreads();
    // Two calls in all, register and unregister, both on the library's thread and neither on the
    // test thread.
    QCOMPARE(threads.size(), 2);
    QCOMPARE(threads.at(0), threads.at(1));
    QVERIFY(threads.at(0) != QThread::currentThread());
    QVERIFY(library.writes().isEmpty());
}

QTEST_GUILESS_MAIN(TestGpib)
#include "tst_gpib.moc"
