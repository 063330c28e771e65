// The module search on a workstation with several networks, for real: two network namespaces
// made by the test, each joined to this machine by a veth pair on a subnet of its own, each
// with a simulated module (calibrator-sim) listening on every address. The search must send to
// the broadcast of each interface, find both modules, tell which interface each answered on, and
// reach the instrument behind one. Only those two interfaces and loopback are ever sent to.
// Needs root (network namespaces); skipped otherwise.

#include <unistd.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QtTest>

#include "common/Finish.h"
#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "locate/EthernetModules.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/UdpSocket.h"

namespace {

bool run(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

// A /24 under 10.213 that no address or route of this machine touches.
QList<int> freeSubnets(int wanted) {
    QProcess routes;
    routes.start(QStringLiteral("ip"), {"-4", "route", "show", "table", "all"});
    routes.waitForFinished(10000);
    const QString table = QString::fromLatin1(routes.readAllStandardOutput());
    QList<int> free;
    for (int n = 1; n < 255 && free.size() < wanted; ++n) {
        const QString prefix = QStringLiteral("10.213.%1.").arg(n);
        bool used = table.contains(prefix) || table.contains(QStringLiteral("10.213.0.0")) ||
                    table.contains(QStringLiteral("10.0.0.0/8"));
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            used = used || address.toString().startsWith(prefix);
        if (!used) free << n;
    }
    return free;
}

struct Namespace {
    QString name;    // the namespace
    QString host;    // this machine's end of the veth pair
    int subnet = 0;  // 10.213.<subnet>.0/24: .1 here, .2 in the namespace
    QString mac;
    QProcess module;

    QString moduleAddress() const { return QStringLiteral("10.213.%1.2").arg(subnet); }
};

}  // namespace

class TestEthernetNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void findsAModuleOnEachNetworkAndReachesItsInstrument();

private:
    bool makeNamespace(Namespace& ns);
    std::array<Namespace, 2> m_ns;
    quint16 m_managementPort = 0;
};

bool TestEthernetNetns::makeNamespace(Namespace& ns) {
    const QString inside = ns.host.left(ns.host.size() - 1) + QLatin1Char('n');
    const QString here = QStringLiteral("10.213.%1.1/24").arg(ns.subnet);
    const QString there = QStringLiteral("10.213.%1.2/24").arg(ns.subnet);
    return run({"netns", "add", ns.name}) &&
           run({"link", "add", ns.host, "type", "veth", "peer", "name", inside}) &&
           run({"link", "set", inside, "netns", ns.name}) &&
           run({"addr", "add", here, "dev", ns.host}) && run({"link", "set", ns.host, "up"}) &&
           run({"netns", "exec", ns.name, "ip", "addr", "add", there, "dev", inside}) &&
           run({"netns", "exec", ns.name, "ip", "link", "set", inside, "up"}) &&
           run({"netns", "exec", ns.name, "ip", "link", "set", "lo", "up"});
}

void TestEthernetNetns::initTestCase() {
    if (::geteuid() != 0) QSKIP("network namespaces need root");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        QSKIP("no ip command (iproute2)");
    const QList<int> subnets = freeSubnets(2);
    if (subnets.size() < 2) QSKIP("no free 10.213.x.0/24 subnets on this machine");

    const QString tag = QString::number(::getpid() % 100000);
    m_managementPort = quint16(40000 + ::getpid() % 20000);
    for (int i = 0; i < 2; ++i) {
        Namespace& ns = m_ns[i];
        ns.name = QStringLiteral("calsetup-test-%1-%2").arg(tag).arg(i);
        ns.host = QStringLiteral("cs%1%2h").arg(tag).arg(i);
        ns.subnet = subnets.at(i);
        ns.mac = QStringLiteral("0080A3%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        if (!makeNamespace(ns)) QSKIP("this machine does not let the test make network namespaces");
        ns.module.start(QStringLiteral("ip"),
                        {"netns", "exec", ns.name, QStringLiteral(CALSETUP_SIM_PATH), "--family",
                         "2600", "--ethernet", "0.0.0.0", "--management-port",
                         QString::number(m_managementPort), "--mac", ns.mac});
        QVERIFY(ns.module.waitForStarted(10000));
        QByteArray said;
        for (int wait = 0; wait < 100 && !said.contains("module "); ++wait) {
            ns.module.waitForReadyRead(100);
            said += ns.module.readAllStandardOutput();
        }
        QVERIFY2(said.contains("module "), said.constData());
    }
}

void TestEthernetNetns::cleanupTestCase() {
    for (Namespace& ns : m_ns) {
        if (ns.module.state() != QProcess::NotRunning) {
            ns.module.terminate();
            if (!ns.module.waitForFinished(5000)) {
                ns.module.kill();
                ns.module.waitForFinished(5000);
            }
        }
        // Deleting the namespace takes its end of the pair, and with it this machine's end.
        if (!ns.name.isEmpty()) run({"netns", "del", ns.name});
        if (!ns.host.isEmpty() && QNetworkInterface::interfaceFromName(ns.host).isValid())
            run({"link", "del", ns.host});
    }
}

void TestEthernetNetns::findsAModuleOnEachNetworkAndReachesItsInstrument() {
    SystemClock clock;
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    OverlaySerialPortTable ports;
    SerialControl dvm1(ports, clock);
    SerialControl scanner(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1, scanner);
    ctx.CurrentDriver = Instrument::forFamily(ctx.link, QStringLiteral("2600"));
    EthernetPort ethernet(clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket());
    ctx.link.ethernet = &ethernet;
    ethernet.managementPort = m_managementPort;
    // The machine's own interfaces as the program sees them, but only the test's two: the
    // search must not reach any network but these.
    const QStringList ours{m_ns[0].host, m_ns[1].host};
    ethernet.interfaces = [ours] {
        QList<NetworkInterfaceInfo> kept;
        for (const NetworkInterfaceInfo& info : systemNetworkInterfaces()) {
            if (ours.contains(info.name)) kept << info;
        }
        return kept;
    };
    settings.write(QString::fromLatin1(SettingsKeys::EthernetBroadcast),
                   QStringLiteral("127.0.0.1"));
    QCOMPARE(ethernet.interfaces().size(), 2);

    EthernetModuleSetup setup(ctx);
    QVERIFY(Awaiting::finish(clock, setup.searchModules()));
    QCOMPARE(setup.modules().size(), 2);
    for (const Namespace& ns : m_ns) {
        const auto found = std::find_if(setup.modules().begin(), setup.modules().end(),
                                        [&ns](const EthernetModuleRecord& module) {
                                            return module.MACAddress.trimmed() == ns.mac;
                                        });
        QVERIFY2(found != setup.modules().end(), qPrintable(ns.mac));
        QCOMPARE(found->IPAddress.trimmed(), ns.moduleAddress());
        QCOMPARE(found->InterfaceName, ns.host);
        QCOMPARE(found->InterfaceAddress, QStringLiteral("10.213.%1.1").arg(ns.subnet));
        QCOMPARE(found->InterfaceNetmask, QStringLiteral("255.255.255.0"));
        QCOMPARE(found->Port, 10001);
    }

    // The second network's module chosen: its instrument answers through it.
    const int second = setup.modules().at(0).MACAddress.trimmed() == m_ns[1].mac ? 1 : 2;
    setup.selectEthernetModule(second);
    Operation op = ctx.session.begin(this);
    const QString identity = Awaiting::finish(clock, op.identification(*ctx.CurrentDriver));
    QVERIFY2(identity.contains(QStringLiteral("Belvoraxen,2614")), qPrintable(identity));
    QCOMPARE(ethernet.CurrentEthernetModule.IPAddress.trimmed(), m_ns[1].moduleAddress());
}

QTEST_GUILESS_MAIN(TestEthernetNetns)
#include "tst_ethernet_netns.moc"
