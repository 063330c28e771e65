/*
 * Exercises the Ethernet exchange with a test-owned UDP socket playing the module. It records
 * every datagram it hears and answers from a script. LoopbackBench uses real sockets and the
 * system clock, so delivery is asynchronous; MemoryBench uses in-memory datagrams and a virtual
 * clock, so reply statuses and exact elapsed times can be compared. Both point the port's current
 * module at their module socket, and a second "stranger" socket sends from a different origin to
 * check that foreign datagrams never join a reply. Separate tests cover unreachable and
 * out-of-subnet modules, draining, settings storage and address parsing.
 */
#include "common/Finish.h"
#include "common/BlockingExchanges.h"
#include <QtTest>

#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "link/EthernetLink.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"

// The Ethernet exchange on real UDP over 127.0.0.1, with the real clock, and on datagrams in
// memory, with virtual time: a test's own socket plays the module.

namespace {
const QString Loopback = QStringLiteral("127.0.0.1");

// Each answer goes back to the sender address and port of the datagram heard, so it reaches
// whichever local port the port's socket was given.
struct LoopbackBench {
    SystemClock clock;
    ScriptedDialogs dialogs;
    LinkState link{clock};
    // The port gets two system sockets and the dialogs double, so any message box it raises is
    // recorded instead of shown.
    EthernetPort port{clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket()};
    std::unique_ptr<UdpSocket> module = createSystemUdpSocket();
    std::unique_ptr<UdpSocket> stranger = createSystemUdpSocket();
    QList<QByteArray> heard;
    // What the module sends for each command it hears, in pieces, each its own datagram;
    // a piece of "@stranger:" goes from another socket instead.
    QList<QByteArray> answer;

    LoopbackBench() {
        link.ethernet = &port;
        // Port 0 lets the system choose a free port; without loopback UDP no test here can run, so
        // the process aborts.
        if (!module->bind(Loopback, 0) || !stranger->bind(Loopback, 0))
            qFatal("no UDP on loopback");
        port.CurrentEthernetModule.IPAddress = Loopback;
        port.CurrentEthernetModule.Port = module->localPort();
        QObject::connect(module.get(), &UdpSocket::readyRead, module.get(), [this] {
            while (auto datagram = module->read()) {
                heard << datagram->data;
                for (const QByteArray& piece : std::as_const(answer)) {
                    if (piece.startsWith("@stranger:")) {
                        // mid(10) strips the ten-character "@stranger:" prefix, and the rest goes
                        // to the same destination but from the stranger's socket.
                        stranger->send(piece.mid(10), datagram->senderAddress,
                                       datagram->senderPort);
                    } else {
                        module->send(piece, datagram->senderAddress, datagram->senderPort);
                    }
                }
            }
        });
    }

    // Runs one blocking exchange and returns the driver text: the reply, "TIMEOUT", or an empty
    // string.
    QString exchange(const QString& command, bool waitForAck, qint16 timeout, qint16 packetEnd) {
        return Blocking::ethernetExchange(link, port, command, waitForAck, timeout,
                                               packetEnd);
    }
};

// The same on virtual time: the module's pieces go out at set times after it hears a command.
struct MemoryBench {
    VirtualClock clock;
    ScriptedDialogs dialogs;
    LinkState link{clock};
    MemoryUdpNetwork network{clock};
    EthernetPort port{clock, dialogs, network.createSocket(), network.createSocket()};
    std::unique_ptr<UdpSocket> module = network.createSocket();
    std::unique_ptr<UdpSocket> stranger = network.createSocket();
    QList<QByteArray> heard;
    // (ms after the command was heard, datagram)
    QList<std::pair<int, QByteArray>> answer;

    static inline const QString ModuleAddress = QStringLiteral("127.0.0.7");
    static constexpr quint16 ModulePort = 10001;

    MemoryBench() {
        clock.setPumpEvents(false);
        link.ethernet = &port;
        module->bind(ModuleAddress, ModulePort);
        stranger->bind(QStringLiteral("127.0.0.8"), ModulePort);
        // Bound before the first command, so that the module can send ahead of it.
        port.UDPData().bind(QString(), 0);
        port.CurrentEthernetModule.IPAddress = ModuleAddress;
        port.CurrentEthernetModule.Port = ModulePort;
        QObject::connect(module.get(), &UdpSocket::readyRead, module.get(), [this] {
            while (auto datagram = module->read()) {
                heard << datagram->data;
                for (const auto& timed : std::as_const(answer)) {
                    // clang 14 cannot capture a structured binding: a copy is captured.
                    const auto piece = timed.second;
                    clock.callAfter(timed.first, module.get(),
                                    [this, piece, to = *datagram] {
                                        module->send(piece, to.senderAddress, to.senderPort);
                                    });
                }
            }
        });
    }

    // Schedules a datagram the port never asked for, atMs from now, to the port's data socket. The
    // sending socket is captured by reference, so it must outlive the timer, as the bench's own
    // sockets do.
    void sendUnasked(UdpSocket& from, int atMs, const QByteArray& data) {
        clock.callAfter(atMs, &from, [this, &from, data] {
            from.send(data, QStringLiteral("127.0.0.1"), port.UDPData().localPort());
        });
    }
};
}  // namespace

// Registered so the status can serve as a data column type.
Q_DECLARE_METATYPE(LinkReply::Status)

class TestEthernet : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void sendOnlyReturnsAtOnce();
    void noModuleSendsNothing_data();
    void noModuleSendsNothing();
    void silentModuleTimesOut();
    void moduleStopsMidReply();
    void staleDatagramIsReportedAndNotTakenForTheNextReply();
    void endlessReplyEndsAsFailure();
    void unreachableModuleSaysSo();
    void outsideItsNetworkNothingIsSent();
    void statusAndTimeFromTheTransport_data();
    void statusAndTimeFromTheTransport();
    void drainTakesWhatTheModuleSendsWithinTheQuietTime();
    void settingsRoundTrip();
    void addresses_data();
    void addresses();
};

void TestEthernet::reply_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("packetEnd");
    QTest::addColumn<QString>("expected");
    QTest::newRow("acknowledgement split: star, then digit and CR")
        << QList<QByteArray>{"*", "0\r"} << 1 << "*0\r";
    QTest::newRow("lines in several datagrams, ends at the acknowledgement")
        << QList<QByteArray>{"1.0,2.0\r\n", "3.0\r\n", "*0\r\n"} << 1 << "1.0,2.0\r\n3.0\r\n*0\r\n";
    // End condition 0 ends the reply at its first complete line.
    QTest::newRow("first line ends condition 0") << QList<QByteArray>{"Belvoraxen,2614\r\n"} << 0
                                                 << "Belvoraxen,2614\r\n";
    QTest::newRow("another sender's datagram is never part of the reply")
        << QList<QByteArray>{"@stranger:*9\r", "*0\r"} << 1 << "*0\r";
    QTest::newRow("empty, binary and oversized datagrams are dropped")
        << QList<QByteArray>{"", QByteArray("\x00\x01*5\r", 5), QByteArray(9000, 'x'), "*0\r"}
        << 1 << "*0\r";
}

void TestEthernet::reply() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, packetEnd);
    QFETCH(QString, expected);
    LoopbackBench bench;
    bench.answer = pieces;
    QCOMPARE(bench.exchange(QStringLiteral("CAL:PRINT 1"), true, 2, qint16(packetEnd)), expected);
    // The command goes out as one datagram with a carriage return appended.
    QCOMPARE(bench.heard, QList<QByteArray>{"CAL:PRINT 1\r"});
}

void TestEthernet::sendOnlyReturnsAtOnce() {
    LoopbackBench bench;
    bench.answer = {"*0\r"};
    QCOMPARE(bench.exchange(QStringLiteral("L"), false, 10, 1), QString());
    // Real sockets deliver asynchronously, so the module's side is polled until the command shows
    // up.
    QTRY_COMPARE(bench.heard, QList<QByteArray>{"L\r"});
}

void TestEthernet::noModuleSendsNothing_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("port absent: 0") << Loopback << 0;
    // A port of -1 leaves the bench's module port as set; only the address is spoiled.
    QTest::newRow("no address") << QString() << -1;
    QTest::newRow("address is no address") << QStringLiteral("127.0.0.1 x") << -1;
}

void TestEthernet::noModuleSendsNothing() {
    QFETCH(QString, address);
    QFETCH(int, port);
    LoopbackBench bench;
    bench.port.CurrentEthernetModule.IPAddress = address;
    if (port >= 0) bench.port.CurrentEthernetModule.Port = port;
    QCOMPARE(bench.exchange(QStringLiteral("*IDN?"), true, 2, 0), QString());
    // Gives any datagram that did go out time to arrive before asserting that none did.
    QTest::qWait(50);
    QVERIFY(bench.heard.isEmpty());
    // A missing or malformed module is silently skipped: no dialog is raised.
    QVERIFY(bench.dialogs.shown().isEmpty());
}

void TestEthernet::silentModuleTimesOut() {
    LoopbackBench bench;
    QCOMPARE(bench.exchange(QStringLiteral("*IDN?"), true, 1, 0), QStringLiteral("TIMEOUT"));
    // Even with no answer the command was sent exactly once.
    QCOMPARE(bench.heard.size(), 1);
}

void TestEthernet::moduleStopsMidReply() {
    LoopbackBench bench;
    bench.answer = {"1.0\r\n", "2.0\r\n"};
    // Lines without an acknowledgement end in "TIMEOUT" after the one-second time-out.
    QCOMPARE(bench.exchange(QStringLiteral("CAL:PRINT 3"), true, 1, 1), QStringLiteral("TIMEOUT"));
    // The next exchange works as if nothing had happened.
    bench.answer = {"*0\r"};
    // The earlier partial reply leaves nothing behind that spoils the next exchange.
    QCOMPARE(bench.exchange(QStringLiteral("S1"), true, 1, 1), QStringLiteral("*0\r"));
}

void TestEthernet::staleDatagramIsReportedAndNotTakenForTheNextReply() {
    LoopbackBench bench;
    // The data socket binds on its first send; this one is only to give it a port.
    bench.answer = {};
    bench.exchange(QStringLiteral("T"), false, 1, 1);
    // Unasked input that lands between exchanges.
    bench.module->send("12\r*7\r", Loopback, bench.port.UDPData().localPort());
    QTest::qWait(50);
    bench.answer = {"*0\r"};
    // Taken as the answer it would have been; instead nothing is sent and the session hears.
    QCOMPARE(bench.exchange(QStringLiteral("S1"), true, 1, 1), QStringLiteral("TIMEOUT"));
    // The stray text is kept in full for the session to collect.
    QCOMPARE(bench.link.step.takeStray(), QStringLiteral("12\r*7\r"));
    // Once the stray has been taken, the same command succeeds.
    QCOMPARE(bench.exchange(QStringLiteral("S1"), true, 1, 1), QStringLiteral("*0\r"));
}

void TestEthernet::endlessReplyEndsAsFailure() {
    LoopbackBench bench;
    // Each command brings far more than any reply may hold, and never an acknowledgement.
    const QByteArray line(MaxDatagramBytes - 2, 'n');
    for (int i = 0; i < 40; ++i) bench.answer << line + "\r\n";
    QCOMPARE(bench.exchange(QStringLiteral("ps"), true, 1, 1), QStringLiteral("TIMEOUT"));
}

void TestEthernet::unreachableModuleSaysSo() {
    VirtualClock clock;
    ScriptedDialogs dialogs;
    LinkState link(clock);
    MemoryUdpNetwork network(clock);
    EthernetPort port(clock, dialogs, network.createSocket(), network.createSocket());
    // Sending to this address fails in the simulated network.
    network.setUnreachable(QStringLiteral("10.9.9.9"));
    port.CurrentEthernetModule.IPAddress = QStringLiteral("10.9.9.9");
    port.CurrentEthernetModule.Port = 10001;
    QCOMPARE(Blocking::ethernetExchange(link, port, QStringLiteral("T"), true, 2, 1),
             QString());
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().at(0).text,
             QStringLiteral("Error 10065\rPC and Meter must be in the same subnet"));
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Calibrator Setup"));
    QCOMPARE(dialogs.shown().at(0).icon, MsgIcon::Exclamation);
    // The failure is recorded on the port's link status as a write failure, and the link stays
    // closed.
    QCOMPARE(port.linkStatus().error(), LinkStatus::Error::WriteFailed);
    QVERIFY(!port.linkStatus().isOpen());
}

void TestEthernet::outsideItsNetworkNothingIsSent() {
    VirtualClock clock;
    ScriptedDialogs dialogs;
    LinkState link(clock);
    MemoryUdpNetwork network(clock);
    EthernetPort port(clock, dialogs, network.createSocket(), network.createSocket());
    EthernetModuleRecord& module = port.CurrentEthernetModule;
    module.IPAddress = QStringLiteral("192.168.1.123");
    module.Port = 10001;
    module.InterfaceAddress = QStringLiteral("10.1.2.250");
    module.InterfaceNetmask = QStringLiteral("255.255.255.0");
    QCOMPARE(Blocking::ethernetExchange(link, port, QStringLiteral("T"), true, 2, 1),
             QString());
    // The check happens before any send: the simulated network saw no datagram at all.
    QVERIFY(network.sent().isEmpty());
    QCOMPARE(dialogs.shown().size(), 1);
    QVERIFY(dialogs.shown().at(0).text.endsWith(
        QStringLiteral("\rPC and Meter must be in the same subnet")));
    // Unlike an unreachable module, this counts as an open failure.
    QCOMPARE(port.linkStatus().error(), LinkStatus::Error::OpenFailed);
    QCOMPARE(port.linkStatus().errorString(),
             QStringLiteral("Ethernet module 192.168.1.123 lies outside the network it was found on"));
    QVERIFY(!port.linkStatus().isOpen());

    // In the network of its interface it is asked: the link is open from the first command.
    QSignalSpy openChanged(&port.linkStatus(), &LinkStatus::openChanged);
    module.InterfaceNetmask = QStringLiteral("255.0.0.0");
    module.IPAddress = QStringLiteral("10.200.0.7");
    QCOMPARE(Blocking::ethernetExchange(link, port, QStringLiteral("T"), true, 1, 1),
             QStringLiteral("TIMEOUT"));
    QCOMPARE(network.sent().size(), 1);
    // The single datagram opens the link exactly once, even though no answer comes.
    QCOMPARE(openChanged.count(), 1);
    QVERIFY(port.linkStatus().isOpen());
}

void TestEthernet::statusAndTimeFromTheTransport_data() {
    using Pieces = QList<std::pair<int, QByteArray>>;
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("waiting");  // sent by the module before the command
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<bool>("waitForAck");
    QTest::addColumn<int>("end");
    QTest::addColumn<LinkReply::Status>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("heard");
    // Virtual time from the command's write to the exchange's end: a datagram ends the wait
    // when it comes, not at the next poll.
    QTest::addColumn<int>("doneAfterMs");

    const QString module = MemoryBench::ModuleAddress;
    QTest::newRow("reply in two datagrams ends with its acknowledgement")
        << module << QByteArray() << Pieces{{3, "1.0\r\n"}, {7, "*0\r\n"}} << true << 1
        << LinkReply::Status::Complete << "1.0\r\n*0\r\n" << true << 7;
    QTest::newRow("first line ends condition 0")
        << module << QByteArray() << Pieces{{12, "Belvoraxen,2614\r\n"}} << true << 0
        << LinkReply::Status::Complete << "Belvoraxen,2614\r\n" << true << 12;
    // The one-second time-out restarts at each piece. The second piece comes 800 ms after the
    // first, within the limit, so the reply completes at 1600.
    QTest::newRow("each piece restarts the time-out")
        << module << QByteArray() << Pieces{{800, "1.0\r\n"}, {1600, "*0\r"}} << true << 1
        << LinkReply::Status::Complete << "1.0\r\n*0\r" << true << 1600;
    QTest::newRow("silent module: the full time-out") << module << QByteArray() << Pieces{}
                                                      << true << 1 << LinkReply::Status::TimedOut
                                                      << QString() << true << 1000;
    // The last piece at 800 ms plus the full 1000 ms time-out gives 1800.
    QTest::newRow("stopped mid-reply: a time-out after the last piece")
        << module << QByteArray() << Pieces{{800, "1.0\r\n"}} << true << 1
        << LinkReply::Status::TimedOut << QString() << true << 1800;
    QTest::newRow("send-only: nothing awaited")
        << module << QByteArray() << Pieces{{3, "*0\r"}} << false << 1
        << LinkReply::Status::Sent << QString() << true << 0;
    // The module's unasked input is found before the write, so the command is never sent and
    // doneAfterMs goes unchecked.
    QTest::newRow("input waiting before the command: nothing sent")
        << module << QByteArray("12\r*7\r") << Pieces{{3, "*0\r"}} << true << 1
        << LinkReply::Status::OutOfStep << QString() << false << 0;
    QTest::newRow("no module chosen: nothing sent")
        << QString() << QByteArray() << Pieces{{3, "*0\r"}} << true << 1
        << LinkReply::Status::NotSent << QString() << false << 0;
}

void TestEthernet::statusAndTimeFromTheTransport() {
    using Pieces = QList<std::pair<int, QByteArray>>;
    QFETCH(QString, address);
    QFETCH(QByteArray, waiting);
    QFETCH(Pieces, pieces);
    QFETCH(bool, waitForAck);
    QFETCH(int, end);
    QFETCH(LinkReply::Status, status);
    QFETCH(QString, text);
    QFETCH(bool, heard);
    QFETCH(int, doneAfterMs);

    MemoryBench bench;
    bench.answer = pieces;
    bench.port.CurrentEthernetModule.IPAddress = address;
    if (!waiting.isEmpty()) {
        // Scheduled at time zero and delivered by advancing one millisecond, so it is waiting
        // before the command is written.
        bench.sendUnasked(*bench.module, 0, waiting);
        bench.clock.advance(1);
    }
    const LinkReply reply = Awaiting::finish(
        bench.clock,
        Communication::exchangeEthernet(
            bench.link, bench.port, QStringLiteral("CAL:PRINT 1"),
            {.waitForAck = waitForAck, .timeoutS = 1, .end = PacketEnd(end)}));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.text, text);
    // The reply records whether it waited, which follows the caller's choice in every row.
    QCOMPARE(reply.waited, waitForAck);
    const qint64 doneAt = bench.clock.monotonicMs();
    // What is on its way arrives.
    bench.clock.advance(0);
    QCOMPARE(bench.heard.isEmpty(), !heard);
    // LastExchangeTime marks the write, so the difference is the time the exchange spent waiting.
    if (heard) QCOMPARE(doneAt - bench.link.LastExchangeTime, qint64(doneAfterMs));
    // No row of this table raises a dialog.
    QVERIFY(bench.dialogs.shown().isEmpty());
}

void TestEthernet::drainTakesWhatTheModuleSendsWithinTheQuietTime() {
    MemoryBench bench;
    // Module datagrams at 10 and 30 ms, a stranger's at 20 ms, and a late one at 150 ms.
    bench.sendUnasked(*bench.module, 10, "12\r\n");
    bench.sendUnasked(*bench.stranger, 20, "*9\r\n");
    bench.sendUnasked(*bench.module, 30, "*0\r\n");
    bench.sendUnasked(*bench.module, 150, "later\r\n");
    bench.port.UdpReceiveBuffer = QStringLiteral("held ");
    const qint64 start = bench.clock.monotonicMs();
    QCOMPARE(Awaiting::finish(bench.clock,
                              Communication::drainEthernet(bench.link, bench.port, 100)),
             QStringLiteral("held 12\r\n*0\r\n"));
    // The drain takes exactly 100 ms from its start and does not restart on the datagram at 30 ms;
    // a restart would have ended at 130.
    QCOMPARE(bench.clock.monotonicMs() - start, qint64(100));
    // Draining consumes the receive buffer along with what it returns.
    QVERIFY(bench.port.UdpReceiveBuffer.isEmpty());
}

void TestEthernet::settingsRoundTrip() {
    MemorySettingsStore settings;
    EthernetModuleRecord empty;
    Communication::LoadEthernetSettings(settings, empty);
    // An empty store loads as port 0 and no address.
    QCOMPARE(empty.Port, 0);
    QVERIFY(empty.IPAddress.isEmpty());

    EthernetModuleRecord module;
    module.IPAddress = QStringLiteral("192.168.1.50          ");
    module.Port = 10001;
    module.MACAddress = QStringLiteral("0080A3B1C2D3                  ");
    // Saving trims the trailing blanks of the address and of the MAC text.
    Communication::SaveEthernetSettings(settings, module);
    QCOMPARE(settings.read(QStringLiteral("DVM1_Interface")), QStringLiteral("Ethernet"));
    QCOMPARE(settings.read(QStringLiteral("Ethernet_IP")), QStringLiteral("192.168.1.50"));
    QCOMPARE(settings.read(QStringLiteral("Ethernet_Port")), QStringLiteral("10001"));
    QCOMPARE(settings.read(QStringLiteral("Ethernet_MAC")), QStringLiteral("0080A3B1C2D3"));

    // Padded texts stored by an earlier version read as the addresses they name.
    settings.write(QStringLiteral("Ethernet_IP"), QStringLiteral("10.0.0.7            "));
    // A leading blank also loads fine: " 30718" reads as port 30718.
    settings.write(QStringLiteral("Ethernet_Port"), QStringLiteral(" 30718"));
    EthernetModuleRecord loaded;
    Communication::LoadEthernetSettings(settings, loaded);
    QCOMPARE(loaded.IPAddress, QStringLiteral("10.0.0.7"));
    QCOMPARE(loaded.Port, 30718);
    // The MAC saved earlier survives, since only the address and port keys were rewritten.
    QCOMPARE(loaded.MACAddress, QStringLiteral("0080A3B1C2D3"));
}

void TestEthernet::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Four decimal parts from 0 to 255 are accepted; blanks, signs, empty parts, fewer parts and
    // host names are refused.
    QTest::newRow("dotted quad") << "192.168.1.123" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("part above 255") << "10.1.2.260" << false;
    QTest::newRow("three parts") << "10.1.2" << false;
    QTest::newRow("blank inside") << "10.1. 2.3" << false;
    QTest::newRow("sign") << "10.1.+2.3" << false;
    QTest::newRow("empty part") << "10..2.3" << false;
    QTest::newRow("name") << "module.local" << false;
}

void TestEthernet::addresses() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Checks the text alone, with no lookup or socket involved.
    QCOMPARE(isIPv4Address(text), valid);
}

// Generates main() with a QCoreApplication; the socket signals rely on its event loop.
QTEST_GUILESS_MAIN(TestEthernet)
#include "tst_ethernet.moc"
