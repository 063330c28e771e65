/*
 * Checks the simulated GPIB bus with one simulated instrument attached. It covers how a read stops
 * (at the end-of-string byte, at EOI or at a full buffer), what happens to answers nobody reads,
 * writes to an empty address, timeouts, and the address command moving the instrument. The Bus
 * fixture builds a virtual clock, an instrument and a bus, attaches the instrument at address 15,
 * and wraps the open, read and listener calls the tests share. Each test builds its own fixture,
 * so no bus state carries over between tests. After each call, status, error and byte count are
 * read back through ThreadIbsta, ThreadIberr and ThreadIbcnt.
 */
#include <QtTest>

#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "platform/MemorySerialPort.h"
#include "platform/SerialPortTable.h"
#include "sim/SimGpibBus.h"
#include "sim/SimInstrument.h"
#include "sim/SimSerialLine.h"
#include "sim/Simulation.h"

namespace {
// End-of-string word for reads: the REOS flag ORed with the line-feed byte in the low bits, so a
// read ends once it has taken a line feed.
constexpr qint32 ReadToLineFeed = Gpib::REOS | 0x0A;

// Test fixture shared by most tests: one instrument on one bus, both driven by the same virtual
// clock.
struct Bus {
    Bus() {
        clock.setPumpEvents(false);
        // The tests in this file open the instrument at primary address 15.
        bus.attach(instrument, 15);
    }
    // Opens a descriptor on board 0 at the given primary address, with no secondary address, the
    // given timeout code and end-of-string word; later calls take the returned descriptor.
    qint32 open(qint32 address, qint32 eos = ReadToLineFeed, qint32 tmo = Gpib::T10s) {
        return bus.ibdev(0, address, 0, tmo, 1, eos);
    }
    // Reads into a space-filled buffer and trims it to the count the bus reports. For example, a
    // length of 128 with a 5-byte answer returns 5 bytes, and a timed-out read returns an empty
    // array.
    QByteArray read(qint32 ud, int length) {
        QByteArray buffer(length, ' ');
        bus.ibrd(ud, buffer);
        return buffer.left(bus.ThreadIbcnt());
    }
    // ibln writes a nonzero value into listen when a device answers at the address; starting at 0
    // means an unwritten value reads as nobody there.
    bool listens(qint32 address) {
        qint16 listen = 0;
        bus.ibln(0, address, 0, &listen);
        return listen != 0;
    }

    // Declared first so it is built before, and destroyed after, the instrument and bus that take
    // it by reference.
    VirtualClock clock;
    SimInstrument instrument{SimFamily::Cal2600, clock};
    SimGpibBus bus{clock};
};
}  // namespace

class TestSimGpib : public QObject {
    Q_OBJECT
private slots:
    void readsStop_data();
    void readsStop();
    void unreadAnswersAreDropped();
    void nobodyListening();
    void timeOutTakesTheDevicesTime_data();
    void timeOutTakesTheDevicesTime();
    void addressCommandMovesTheInstrument_data();
    void addressCommandMovesTheInstrument();
    void addressCommandOverTheSerialLine();
    void registrationRemembersItself();
    void simulationSitsAtAddress15();
};

// Each row gives the end-of-string word, the buffer length, the first read, whether END is set
// after it, and, if not empty, what a second read of the same length returns.
void TestSimGpib::readsStop_data() {
    QTest::addColumn<qint32>("eos");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("end");
    QTest::addColumn<QByteArray>("second");
    // The answer the instrument gives to T: fields separated by carriage returns, then an
    // acknowledgement and a line feed.
    const QByteArray info = "2.14\rSIM00001\r2614\r07/12/26\r15:30:00\r*0\n";
    QTest::newRow("whole reply up to the line feed")
        << ReadToLineFeed << 128 << info << true << QByteArray();
    // Ten bytes fit, so the first read holds bytes 0 to 9 without END, and the next read continues
    // at byte 10 with the next ten.
    QTest::newRow("buffer shorter than the reply")
        << ReadToLineFeed << 10 << info.left(10) << false << info.mid(10, 10);
    // With a carriage return as the end-of-string byte, the read stops after the first 5-byte
    // field, and the next read returns only the second field.
    QTest::newRow("end-of-string byte of its own")
        << qint32(Gpib::REOS | '\r') << 128 << QByteArray("2.14\r") << true
        << QByteArray("SIM00001\r");
    // An eos word of 0 sets no stop byte, so only EOI at the end of the message ends the read, and
    // END is set.
    QTest::newRow("no end-of-string: EOI ends it")
        << qint32(0) << 128 << info << true << QByteArray();
}

void TestSimGpib::readsStop() {
    QFETCH(qint32, eos);
    QFETCH(int, length);
    QFETCH(QByteArray, first);
    QFETCH(bool, end);
    QFETCH(QByteArray, second);
    Bus bench;
    const qint32 ud = bench.open(15, eos);
    // T asks for the information answer the rows describe.
    bench.bus.ibwrt(ud, "T");
    QCOMPARE(bench.read(ud, length), first);
    QCOMPARE(bool(bench.bus.ThreadIbsta() & Gpib::END), end);
    QVERIFY(!(bench.bus.ThreadIbsta() & Gpib::ERR));
    // Rows with an empty second read end here; the others check that the unread rest of the answer
    // is still waiting.
    if (second.isEmpty()) return;
    QCOMPARE(bench.read(ud, length), second);
}

void TestSimGpib::unreadAnswersAreDropped() {
    Bus bench;
    const qint32 ud = bench.open(15);
    bench.bus.ibwrt(ud, "*IDN?\n");
    // ibclr clears the device and drops the pending answer, so the next read finds nothing and
    // ends with ERR.
    bench.bus.ibclr(ud);
    bench.read(ud, 30);
    QVERIFY(bench.bus.ThreadIbsta() & Gpib::ERR);

    // Two queries with no read between: the answer starts like the T answer, so the identity
    // answer was dropped.
    bench.bus.ibwrt(ud, "*IDN?\n");
    bench.bus.ibwrt(ud, "T");
    QVERIFY(bench.read(ud, 128).startsWith("2.14\r"));
}

void TestSimGpib::nobodyListening() {
    Bus bench;
    QVERIFY(bench.listens(15));
    QVERIFY(!bench.listens(16));
    // Opening at an empty address still succeeds; only the write fails, with ENOL, and nothing
    // reaches the instrument.
    const qint32 ud = bench.open(16);
    QVERIFY(ud > 0);
    bench.bus.ibwrt(ud, "*IDN?");
    QCOMPARE(bench.bus.ThreadIberr(), Gpib::ENOL);
    QVERIFY(bench.instrument.received().isEmpty());
    // Taking the descriptor offline with ibonl 0 releases it, leaving no descriptor open.
    bench.bus.ibonl(ud, 0);
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

void TestSimGpib::timeOutTakesTheDevicesTime_data() {
    QTest::addColumn<qint32>("code");
    QTest::addColumn<int>("ms");
    // Timeout codes as ibdev takes them, each with the milliseconds the bus reports: 13 gives
    // 10000, 11 gives 1000 and 10 gives 300.
    QTest::newRow("T10s") << qint32(13) << 10000;
    QTest::newRow("T1s") << qint32(11) << 1000;
    QTest::newRow("T300ms") << qint32(10) << 300;
}

void TestSimGpib::timeOutTakesTheDevicesTime() {
    QFETCH(qint32, code);
    QFETCH(int, ms);
    Bus bench;
    const qint32 ud = bench.open(15, ReadToLineFeed, code);
    // The bus answers at once and says how long a real one would have waited; the wrappers
    // wait that long on the clock.
    const qint64 start = bench.clock.monotonicMs();
    // With no query written, the read has nothing to return and times out: the result is empty and
    // the virtual clock hasn't moved.
    QCOMPARE(bench.read(ud, 30), QByteArray());
    QCOMPARE(bench.clock.monotonicMs() - start, qint64(0));
    // takeWaitMs hands over the pending wait once and resets it, so a second call gives 0.
    QCOMPARE(bench.bus.takeWaitMs(), ms);
    QCOMPARE(bench.bus.takeWaitMs(), 0);
    // The failed read sets both ERR and TIMO, with EABO as its error.
    QCOMPARE(bench.bus.ThreadIbsta() & (Gpib::ERR | Gpib::TIMO), Gpib::ERR | Gpib::TIMO);
    QCOMPARE(bench.bus.ThreadIberr(), Gpib::EABO);
}

void TestSimGpib::addressCommandMovesTheInstrument_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<int>("address");
    // Leading zero: 05 is read as address 5.
    QTest::newRow("two digits") << QByteArray("SYST:COMM:GPIB:ADDR 05\n") << QByteArray("*0\n")
                                << 5;
    QTest::newRow("same address") << QByteArray("SYST:COMM:GPIB:ADDR 15\n") << QByteArray("*0\n")
                                  << 15;
    // 30 is the highest address taken, and the command works without a trailing line feed.
    QTest::newRow("highest address")
        << QByteArray("SYST:COMM:GPIB:ADDR 30") << QByteArray("*0\n") << 30;
    // 31 is refused with *5 and a non-number with *9; in both cases the instrument stays at 15.
    QTest::newRow("beyond the bus")
        << QByteArray("SYST:COMM:GPIB:ADDR 31\n") << QByteArray("*5\n") << 15;
    QTest::newRow("no number") << QByteArray("SYST:COMM:GPIB:ADDR x\n") << QByteArray("*9\n") << 15;
}

void TestSimGpib::addressCommandMovesTheInstrument() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, ack);
    QFETCH(int, address);
    Bus bench;
    const qint32 ud = bench.open(15);
    bench.bus.ibwrt(ud, command);
    // The acknowledgement still comes from the old address.
    QCOMPARE(bench.read(ud, 30), ack);
    QCOMPARE(bench.bus.addressOf(bench.instrument), address);
    // Nothing else is attached, so 15 answers only when the instrument stayed there.
    QCOMPARE(bench.listens(15), address == 15);
    QVERIFY(bench.listens(address));
}

// The command is handled by the instrument directly rather than written over the bus; its reply
// ends in a carriage return and line feed, unlike the bus acknowledgement in the previous test.
void TestSimGpib::addressCommandOverTheSerialLine() {
    VirtualClock clock;
    clock.setPumpEvents(false);
    Simulation simulation(SimFamily::Cal2600, clock);
    SimGpibBus bus(clock);
    // installOnGpib attaches the simulation's instrument to the bus, so the address change is
    // visible on the bus.
    simulation.installOnGpib(bus);
    QCOMPARE(simulation.instrument().handle(QStringLiteral("SYST:COMM:GPIB:ADDR 07")),
             QStringLiteral("*0\r\n"));
    qint16 listen = 0;
    bus.ibln(0, 7, 0, &listen);
    QCOMPARE(listen, qint16(1));
    QCOMPARE(bus.addressOf(simulation.instrument()), 7);
}

void TestSimGpib::registrationRemembersItself() {
    Bus bench;
    // The first registration returns 0 and a repeat returns 1; after unregistering, registering
    // again returns 0.
    QCOMPARE(bench.bus.RegisterGpibGlobalsForThread(nullptr, nullptr, nullptr, nullptr), 0);
    QCOMPARE(bench.bus.RegisterGpibGlobalsForThread(nullptr, nullptr, nullptr, nullptr), 1);
    bench.bus.UnregisterGpibGlobalsForThread();
    QCOMPARE(bench.bus.RegisterGpibGlobalsForThread(nullptr, nullptr, nullptr, nullptr), 0);
}

void TestSimGpib::simulationSitsAtAddress15() {
    VirtualClock clock;
    clock.setPumpEvents(false);
    SimGpibBus bus(clock);
    {
        // The simulation sits at 15 by default and is destroyed at the end of this block.
        Simulation simulation(SimFamily::Ref4718, clock);
        simulation.installOnGpib(bus);
        QCOMPARE(bus.addressOf(simulation.instrument()), 15);
    }
    // The instrument is gone; the bus no longer hears anybody there.
    qint16 listen = 1;
    // listen starts at 1, so the check passes only if ibln writes 0.
    bus.ibln(0, 15, 0, &listen);
    QCOMPARE(listen, qint16(0));
}

// Runs without a GUI application, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestSimGpib)
#include "tst_sim_gpib.moc"
