// Reading factor ranges while the line misbehaves: answers later than their time-out, answers
// sent twice, characters nobody asked for. On every link the simulated instrument can sit
// behind, no range may ever hold another range's numbers: it is read again in step, or left
// empty and named.

#include <QtTest>

#include "common/BlockingExchanges.h"
#include "common/Finish.h"
#include "caldata/CalFactorData.h"
#include "caldata/FactorTables.h"
#include "common/EthernetBench.h"
#include "common/GpibBench.h"
#include "drivers/ExchangeLog.h"
#include "drivers/Instrument.h"
#include "platform/Awaiting.h"
#include "sim/SimFtdiAdapters.h"
#include "sim/SimGpibBus.h"
#include "sim/SimLineEngine.h"

namespace {
enum class Link { Serial, Usb, Ethernet, Gpib };

constexpr int ReadTimeoutMs = 10000;
const QList<int> Ranges{1, 2, 3, 4, 5, 6};

// The instrument behind one link of a bench, with a hook on how its answers go out.
struct LineRig {
    explicit LineRig(Link link) {
        bench.clock.setPumpEvents(false);
        Simulation& sim = bench.instrumentOn(1);
        switch (link) {
            case Link::Serial:
                engine = &sim.serialLine().engine();
                bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
                break;
            case Link::Usb:
                bench.ctx.link.usb = &adapters;
                engine = adapters.engine(sim.installOnUsb(adapters));
                bench.ctx.link.CurrentUsbDevice.SerialNumber = sim.usbSerialNumber();
                bench.ctx.CurrentDriver->useLink(LinkKind::Usb);
                bench.ctx.CurrentDriver->followUsbDevice();
                break;
            case Link::Ethernet: {
                SimEthernetModule& module = bench.moduleAt(QStringLiteral("127.0.0.7"),
                                                           QStringLiteral("00-20-4A-00-00-07"));
                engine = &module.serialSide();
                EthernetModuleRecord record;
                record.IPAddress = QStringLiteral("127.0.0.7");
                record.Port = module.dataPort();
                bench.ethernet.CurrentEthernetModule = record;
                bench.ctx.CurrentDriver->useLink(LinkKind::Ethernet);
                bench.ctx.CurrentDriver->followEthernetModule();
                break;
            }
            case Link::Gpib:
                sim.installOnGpib(bench.bus, 15);
                bench.ctx.CurrentDriver->useLink(LinkKind::Gpib);
                bench.ctx.CurrentDriver->setGpibAddress(15);
                break;
        }
    }
    ~LineRig() { bench.ctx.link.usb = nullptr; }

    CalFactors::LiveRead read(const QList<int>& ranges = Ranges) {
        Operation op = bench.ctx.session.begin(nullptr);
        return Awaiting::finish(bench.clock, CalFactors::readRanges(op, ranges));
    }

    // Ethernet needs the module's bench; GPIB the bus; both sit on the serial bench's context.
    struct Bench : EthernetBench {
        SimGpibBus bus{clock};
        Bench() { ctx.gpib.setLibrary(&bus); }
        ~Bench() { ctx.gpib.setLibrary(nullptr); }
    } bench;
    SimFtdiAdapters adapters{bench.clock};
    SimLineEngine* engine = nullptr;
};

// The shape for the first time the wanted command is heard; every answer after it is sound.
std::function<SimReplyShape(const QString&)> once(const QString& wanted, SimReplyShape shape) {
    auto used = std::make_shared<bool>(false);
    return [=](const QString& command) {
        if (command != wanted || *used) return SimReplyShape();
        *used = true;
        return shape;
    };
}
}  // namespace

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(SimReplyShape)

namespace {
// The links that hold input between two exchanges, where a stray answer can wait.
void streamLinks() {
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Serial;
    QTest::newRow("USB") << Link::Usb;
    QTest::newRow("Ethernet") << Link::Ethernet;
}
}  // namespace

class TestLineStep : public QObject {
    Q_OBJECT
private slots:
    void noRangeHoldsAnotherRangesNumbers_data();
    void noRangeHoldsAnotherRangesNumbers();
    void aDoubledIdentificationNeverBecomesFactors_data();
    void aDoubledIdentificationNeverBecomesFactors();
    void anAcknowledgementOwedToACommandSentWithoutWaitingIsNoStray_data();
    void anAcknowledgementOwedToACommandSentWithoutWaitingIsNoStray();
    void gpibReadsLongRepliesWhole();
};

void TestLineStep::noRangeHoldsAnotherRangesNumbers_data() {
    QTest::addColumn<Link>("link");
    QTest::addColumn<SimReplyShape>("shape");
    QTest::addColumn<QString>("command");  // the one whose answer misbehaves

    const auto late = [](int pastMs) {
        SimReplyShape shape;
        shape.extraDelayMs = ReadTimeoutMs + pastMs;
        return shape;
    };
    SimReplyShape doubled;
    doubled.copies = 2;
    doubled.copyGapMs = 60;
    SimReplyShape stray;
    stray.strayAfter = "4711\r\n-12\r\n*0\r\n";
    stray.strayAfterMs = 5;

    const QList<std::pair<Link, const char*>> links{
        {Link::Serial, "serial"}, {Link::Usb, "USB"}, {Link::Ethernet, "Ethernet"}};
    const QString third = QStringLiteral("CAL:PRINT 3");
    for (const auto& [link, name] : links) {
        QTest::addRow("%s: 2 s past the time-out", name) << link << late(2000) << third;
        QTest::addRow("%s: 5 s past the time-out", name) << link << late(5000) << third;
        QTest::addRow("%s: 15 s past the time-out", name) << link << late(15000) << third;
        QTest::addRow("%s: sent twice", name) << link << doubled << third;
        // Nothing follows the last answer to show it was taken from a doubled one.
        QTest::addRow("%s: the one before the last sent twice", name)
            << link << doubled << QStringLiteral("CAL:PRINT 5");
        QTest::addRow("%s: stray lines after it", name) << link << stray << third;
    }
    // A GPIB device drops an answer nobody read when the next command comes, so only the
    // answer that did not come in time can put it out of step.
    QTest::addRow("GPIB: an answer that never came") << Link::Gpib << late(5000) << third;
}

void TestLineStep::noRangeHoldsAnotherRangesNumbers() {
    QFETCH(Link, link);
    QFETCH(SimReplyShape, shape);
    QFETCH(QString, command);

    LineRig rig(link);
    const CalFactors::LiveRead clean = rig.read();
    QVERIFY(clean.unread.isEmpty());
    // Rows that tell each other apart: a shift could not go unseen.
    for (int a = 0; a < Ranges.size(); ++a)
        for (int b = a + 1; b < Ranges.size(); ++b) QVERIFY(clean.rows[a] != clean.rows[b]);

    if (rig.engine) {
        rig.engine->setReplyShaper(once(command, shape));
    } else {
        rig.bench.bus.loseAnswerOnce(command);
    }
    ExchangeLog& log = rig.bench.ctx.session.log();
    log.clear();
    const CalFactors::LiveRead faulty = rig.read();
    if (rig.engine) {
        // The answer nobody asked for any more shows in the exchange log as dropped, wherever
        // the link or the session let it go, perhaps in pieces. (A GPIB device drops it itself.)
        QStringList dropped;
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (log.at(i).event == ExchangeLog::Event::Dropped) dropped << log.at(i).text;
        }
        QVERIFY2(dropped.join(QString()).contains(QStringLiteral("*0")),
                 qPrintable(dropped.join(u'|')));
    }

    QVERIFY(faulty.complete);
    // Read again in step, never someone else's numbers and never left out.
    QVERIFY2(faulty.unread.isEmpty(), qPrintable(CalFactors::unreadText(faulty.unread)));
    QCOMPARE(faulty.rows, clean.rows);
    // Whatever came late is gone: the next read is whole and in step.
    if (rig.engine) rig.engine->setReplyShaper({});
    rig.bench.clock.sleep(30000);
    const CalFactors::LiveRead after = rig.read();
    QVERIFY(after.unread.isEmpty());
    QCOMPARE(after.rows, clean.rows);
}

void TestLineStep::aDoubledIdentificationNeverBecomesFactors_data() { streamLinks(); }

void TestLineStep::aDoubledIdentificationNeverBecomesFactors() {
    QFETCH(Link, link);
    LineRig rig(link);
    const CalFactors::LiveRead clean = rig.read({1, 2});

    SimReplyShape doubled;
    doubled.copies = 2;
    doubled.copyGapMs = 60;
    // Every identification comes twice, those the line's own checks ask for too.
    rig.engine->setReplyShaper([doubled](const QString& command) {
        return command == QLatin1String("*IDN?") ? doubled : SimReplyShape();
    });
    Operation op = rig.bench.ctx.session.begin(nullptr);
    QVERIFY(Blocking::identify(op, *op.driver()).contains(QStringLiteral("Belvoraxen")));
    const QList<int> firstTwo{1, 2};
    const CalFactors::LiveRead read =
        Awaiting::finish(rig.bench.clock, CalFactors::readRanges(op, firstTwo));
    QVERIFY2(read.unread.isEmpty(), qPrintable(CalFactors::unreadText(read.unread)));
    QCOMPARE(read.rows, clean.rows);
}

void TestLineStep::anAcknowledgementOwedToACommandSentWithoutWaitingIsNoStray_data() {
    streamLinks();
}

void TestLineStep::anAcknowledgementOwedToACommandSentWithoutWaitingIsNoStray() {
    QFETCH(Link, link);
    LineRig rig(link);
    SimReplyShape slowAck;
    slowAck.extraDelayMs = 300;
    rig.engine->setReplyShaper(once(QStringLiteral("L"), slowAck));
    Operation op = rig.bench.ctx.session.begin(nullptr);
    Blocking::send(op, QStringLiteral("L"), false, 0, 0);
    rig.bench.clock.sleep(400);
    const Reply reply = Blocking::send(op, QStringLiteral("CAL:PRINT 1"), true, 10, 1);
    QVERIFY(reply.accepted() || reply.status() == Reply::Status::Accepted);
    QVERIFY(!reply.previousInDoubt());
    QVERIFY(!reply.outOfStep());
}

void TestLineStep::gpibReadsLongRepliesWhole() {
    LineRig rig(Link::Gpib);
    Operation op = rig.bench.ctx.session.begin(nullptr);
    for (int range : {1, 21, 22, 23, 24, 25, 149}) {
        const Reply reply = Blocking::send(op, CalFactors::calPrintCommand(range), true, 10, 1);
        QCOMPARE(reply.status(), Reply::Status::Accepted);
        QVERIFY(reply.text().endsWith(QStringLiteral("*0")));
    }
    const Reply table = Blocking::send(op, QStringLiteral("ps"), true, 10, 1);
    QCOMPARE(table.status(), Reply::Status::Accepted);
    QVERIFY2(table.text().size() > 1000, qPrintable(QString::number(table.text().size())));
}

QTEST_GUILESS_MAIN(TestLineStep)
#include "tst_linestep.moc"
