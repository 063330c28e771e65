#include "common/Finish.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "procedures/KvAmpProcedure.h"
#include "procedures/OutputStandby.h"
#include "procedures/PowerCalProcedure.h"
#include "sim/SimProcedures.h"

#include <QtTest>

// An output that a procedure switched on goes to standby when its window closes or the link was
// lost: the procedures against the simulated calibrator on virtual time, without windows.
class TestOutputStandby : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closedWithOutputOnGoesToStandbyFirst_data();
    void closedWithOutputOnGoesToStandbyFirst();
    void closedInStandbySendsNothing_data();
    void closedInStandbySendsNothing();
    void closedWhileAnotherOperationRuns_data();
    void closedWhileAnotherOperationRuns();
    void procedureGoneBeforeItsStandbyWasSent();
    void linkLostThenBackSendsStandbyFirst_data();
    void linkLostThenBackSendsStandbyFirst();
    void linkBackThroughAnotherWindow();
    void closedWhileTheLinkIsDownSendsOnceItIsBack();
    void failedReplyWithOutputOnCountsAsLinkLost();
    void unansweredOutputOnCountsAsOn();
    void confirmedStandbyOwesNothing();

private:
    // A procedure with the three actions the tests need.
    struct Subject {
        std::unique_ptr<AdjustmentProcedure> procedure;
        std::function<void()> outputOn;
        std::function<void()> outputOff;
        // An action that sends output commands, and its first command.
        std::function<void()> setOutput;
        QString firstCommand;
    };
    Subject make(const QString& kind);
    // The commands the instrument received, without the lone CRs that wake the line.
    QStringList sent() {
        QStringList commands = m_sim->instrument().received();
        commands.removeAll(QString());
        return commands;
    }
    void unplug();
    // Lets the time line run until no operation holds the instrument.
    void finish() { finishOperations(m_bench->clock, m_bench->ctx.session); }
    // One exchange of another window's operation, to its end.
    Reply exchange(Operation& op, const QString& command) {
        return Awaiting::finish(m_bench->clock,
                                op.exchange(command, {.waitForAck = true,
                                                      .timeoutS = 10,
                                                      .end = PacketEnd::Acknowledgement}));
    }
    bool outputOn() { return m_sim->instrument().procedures()->output().on; }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    // What another window's operation runs for.
    QObject m_elsewhere;
    QObject m_window;
};

void TestOutputStandby::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
}

void TestOutputStandby::cleanup() { m_bench.reset(); }

TestOutputStandby::Subject TestOutputStandby::make(const QString& kind) {
    Subject subject;
    if (kind == QLatin1String("kV")) {
        auto* kv = new KvAmpProcedure(m_bench->ctx, &m_window);
        subject.procedure.reset(kv);
        subject.outputOn = [this, kv] {
            kv->outputOn();
            finish();
        };
        subject.outputOff = [this, kv] {
            kv->outputOff();
            finish();
        };
        subject.setOutput = [this, kv] {
            kv->zero();
            finish();
        };
        subject.firstCommand = QStringLiteral("O1000");
    } else {
        auto* power = new PowerCalProcedure(m_bench->ctx, &m_window);
        subject.procedure.reset(power);
        subject.outputOn = [this, power] {
            power->outputOn();
            finish();
        };
        subject.outputOff = [this, power] {
            power->standby();
            finish();
        };
        subject.setOutput = [this, power] {
            power->setFullScale();
            finish();
        };
        subject.firstCommand = QStringLiteral("B1");
    }
    return subject;
}

void TestOutputStandby::unplug() {
    MemorySerialPort* port = m_sim->serialLine().attachedPort();
    QVERIFY(port);
    QSignalSpy lost(&m_bench->DVM1Comm, &SerialControl::portLost);
    port->unplug();
    QCOMPARE(lost.count(), 1);
}

namespace {
void bothProcedures() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("kV amplifier") << "kV";
    QTest::newRow("power") << "power";
}
}  // namespace

void TestOutputStandby::closedWithOutputOnGoesToStandbyFirst_data() { bothProcedures(); }

void TestOutputStandby::closedWithOutputOnGoesToStandbyFirst() {
    QFETCH(QString, kind);
    Subject subject = make(kind);
    subject.outputOn();
    QVERIFY(outputOn());
    m_sim->instrument().clearReceived();

    subject.procedure->windowClosed();
    finish();

    QCOMPARE(sent(), QStringList{"S1"});
    QVERIFY(!outputOn());
    QVERIFY(!subject.procedure->outputMayBeOn());
}

void TestOutputStandby::closedInStandbySendsNothing_data() { bothProcedures(); }

void TestOutputStandby::closedInStandbySendsNothing() {
    QFETCH(QString, kind);
    Subject subject = make(kind);
    subject.outputOn();
    subject.outputOff();
    m_sim->instrument().clearReceived();
    subject.procedure->windowClosed();
    subject.procedure.reset();
    QCoreApplication::processEvents();
    finish();
    QCOMPARE(sent(), QStringList());
}

void TestOutputStandby::closedWhileAnotherOperationRuns_data() { bothProcedures(); }

void TestOutputStandby::closedWhileAnotherOperationRuns() {
    QFETCH(QString, kind);
    Subject subject = make(kind);
    subject.outputOn();
    m_sim->instrument().clearReceived();
    {
        Operation other = m_bench->ctx.session.begin(&m_elsewhere);
        QVERIFY(other);
        subject.procedure->windowClosed();
        QCOMPARE(sent(), QStringList());
        QCOMPARE(exchange(other, QStringLiteral("T")).status(), Reply::Status::Accepted);
    }
    // The standby goes before the next command of the operation that holds the instrument.
    QCOMPARE(sent(), (QStringList{"S1", "T"}));
    QVERIFY(!outputOn());
    {
        Operation next = m_bench->ctx.session.begin(&m_elsewhere);
        exchange(next, QStringLiteral("T"));
    }
    QCOMPARE(sent(), (QStringList{"S1", "T", "T"}));
}

void TestOutputStandby::procedureGoneBeforeItsStandbyWasSent() {
    Subject subject = make(QStringLiteral("power"));
    subject.outputOn();
    m_sim->instrument().clearReceived();
    {
        Operation other = m_bench->ctx.session.begin(&m_elsewhere);
        subject.procedure.reset();
    }
    finish();
    QCOMPARE(sent(), QStringList{"S1"});
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_bench->ctx.session.findChildren<OutputStandby*>().isEmpty());
    QCOMPARE(sent(), QStringList{"S1"});
}

void TestOutputStandby::linkLostThenBackSendsStandbyFirst_data() { bothProcedures(); }

void TestOutputStandby::linkLostThenBackSendsStandbyFirst() {
    QFETCH(QString, kind);
    Subject subject = make(kind);
    subject.outputOn();
    unplug();
    m_sim->instrument().clearReceived();

    // The link is back as soon as the port opens again, for the procedure's next command.
    subject.setOutput();

    QVERIFY(sent().size() >= 2);
    QCOMPARE(sent().at(0), QStringLiteral("S1"));
    QCOMPARE(sent().at(1), subject.firstCommand);
    QVERIFY(!outputOn());
    QVERIFY(!subject.procedure->outputMayBeOn());
}

void TestOutputStandby::linkBackThroughAnotherWindow() {
    Subject subject = make(QStringLiteral("kV"));
    subject.outputOn();
    unplug();
    m_sim->instrument().clearReceived();
    {
        // Another window opens the port again with its own command.
        Operation other = m_bench->ctx.session.begin(&m_elsewhere);
        QCOMPARE(exchange(other, QStringLiteral("T")).status(), Reply::Status::Accepted);
    }
    // The standby goes before the other window's first command, not after it.
    QCOMPARE(sent(), (QStringList{"S1", "T"}));
    QVERIFY(!outputOn());
}

void TestOutputStandby::closedWhileTheLinkIsDownSendsOnceItIsBack() {
    Subject subject = make(QStringLiteral("kV"));
    subject.outputOn();
    unplug();
    // The device is gone: the port cannot be opened.
    m_bench->ports.removePort(1);
    m_sim->instrument().clearReceived();
    subject.procedure->windowClosed();
    finish();
    subject.procedure.reset();
    QCoreApplication::processEvents();
    finish();
    QCOMPARE(sent(), QStringList());
    QVERIFY(outputOn());
    QCOMPARE(m_bench->ctx.session.findChildren<OutputStandby*>().size(), 1);

    // Plugged in again; the first operation that opens the port brings the standby.
    m_sim->installOn(m_bench->ports, 1);
    {
        Operation other = m_bench->ctx.session.begin(&m_elsewhere);
        QCOMPARE(exchange(other, QStringLiteral("T")).status(), Reply::Status::Accepted);
    }
    // The standby goes before the other window's first command, not after it.
    QCOMPARE(sent(), (QStringList{"S1", "T"}));
    QVERIFY(!outputOn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_bench->ctx.session.findChildren<OutputStandby*>().isEmpty());
}

void TestOutputStandby::failedReplyWithOutputOnCountsAsLinkLost() {
    Subject subject = make(QStringLiteral("kV"));
    subject.outputOn();
    m_sim->serialLine().setFault(SimFault::Silent);
    subject.setOutput();
    m_sim->serialLine().setFault(SimFault::None);
    m_sim->instrument().clearReceived();

    subject.setOutput();

    // The unanswered command left the line out of step: it is put back in step first.
    QCOMPARE(sent(), (QStringList{"*IDN?", "S1", "O1000"}));
    QVERIFY(!outputOn());
}

void TestOutputStandby::unansweredOutputOnCountsAsOn() {
    Subject subject = make(QStringLiteral("power"));
    m_sim->serialLine().setFault(SimFault::Silent);
    subject.outputOn();
    m_sim->serialLine().setFault(SimFault::None);
    QVERIFY(subject.procedure->outputMayBeOn());
    m_sim->instrument().clearReceived();
    subject.procedure->windowClosed();
    finish();
    QCOMPARE(sent(), QStringList{"S1"});
}

void TestOutputStandby::confirmedStandbyOwesNothing() {
    Subject subject = make(QStringLiteral("kV"));
    subject.outputOn();
    subject.outputOff();
    unplug();
    m_sim->instrument().clearReceived();
    subject.setOutput();
    QCOMPARE(sent(), QStringList{"O1000"});
}

QTEST_GUILESS_MAIN(TestOutputStandby)
#include "tst_outputstandby.moc"
