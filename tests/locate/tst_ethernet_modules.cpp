/*
 * Exercises EthernetModuleSetup's search, selection and module actions, and the reply parser,
 * target list and address proposal helpers, against an EthernetBench whose clock, network,
 * settings and dialogs are simulated. Each test builds its own bench and places SimEthernetModule
 * instances or ad hoc UDP sockets on loopback addresses. It runs an asynchronous call to
 * completion with Awaiting::finish on the bench clock. It then checks the management commands each
 * module logged, the dialogs shown, the stored link settings and the virtual time spent. Module
 * actions take an Operation begun on the bench session, and without a prior findModules they fail,
 * as actionsWithoutSelection checks.
 */
#include <QSignalSpy>
#include <QtTest>

#include "common/Finish.h"
#include "common/EthernetBench.h"
#include "locate/EthernetModules.h"
#include "platform/Awaiting.h"
#include "sim/SimCalFactors.h"

// The module management and the Ethernet module window's actions without a window: on virtual
// time, datagrams in memory, simulated modules on loopback addresses.

namespace {
// Loopback addresses the simulated modules and sockets bind to; findMergesByMacAndSkipsStrays
// requires every search datagram to go to a 127. address.
const QString ModuleA = QStringLiteral("127.0.0.2");
const QString ModuleB = QStringLiteral("127.0.0.3");

// Copy of one shown message box's text, title and icon; boxes() builds a list of them so a test
// can count the dialogs shown.
struct Box {
    QString text;
    QString title;
    MsgIcon icon;
};

QList<Box> boxes(const ScriptedDialogs& dialogs) {
    QList<Box> result;
    for (const MessageBoxRequest& box : dialogs.shown()) result << Box{box.text, box.title, box.icon};
    return result;
}

// A socket on the management port that answers every search with a fixed text.
struct Responder {
    std::unique_ptr<UdpSocket> socket;
    // Binds a bench socket to the given address on the default management port. On each readyRead
    // it drains every queued datagram and replies with answer to the sender, but only for the
    // search datagram "X"; anything else is read and dropped. The connection's context is the
    // socket itself, so it ends with the socket the unique_ptr owns.
    Responder(EthernetBench& bench, const QString& address, const QByteArray& answer)
        : socket(bench.network.createSocket()) {
        socket->bind(address, EthernetPort::DefaultManagementPort);
        UdpSocket* s = socket.get();
        QObject::connect(s, &UdpSocket::readyRead, s, [s, answer] {
            while (auto datagram = s->read()) {
                if (datagram->data == "X")
                    s->send(answer, datagram->senderAddress, datagram->senderPort);
            }
        });
    }
};

// The management commands a module heard after its search, addressing left out.
QStringList commandsAfterSearch(const SimEthernetModule& module) {
    // Keeps the log in order but drops each search "X" and every command starting with 'W', the
    // addressing, so tables list only what an action sent. The log is cumulative: a later action's
    // commands follow the earlier ones.
    QStringList commands;
    for (const QString& command : module.managementLog()) {
        if (command != QLatin1String("X") && !command.startsWith(QLatin1Char('W')))
            commands << command;
    }
    return commands;
}

// The module actions the tables name by number: 0 Initialise Module, 1 Setup Device Name,
// 2 Reboot, 3 Set IP, 4 DHCP on. True unless the action was a reboot that did not happen.
bool runAction(EthernetBench& bench, EthernetModuleSetup& setup, Operation& op, int action) {
    // Only action 2 reports its result; the other cases finish their call and fall through to
    // true, and a number outside 0 to 4 runs nothing and also returns true.
    switch (action) {
        case 0:
            Awaiting::finish(bench.clock, setup.initialiseModule(op));
            break;
        case 1:
            Awaiting::finish(bench.clock, setup.setupDeviceName(op));
            break;
        case 2:
            return Awaiting::finish(bench.clock, setup.reboot(op));
        case 3:
            Awaiting::finish(bench.clock, setup.setIp(op, QStringLiteral("127.0.0.9")));
            break;
        case 4:
            Awaiting::finish(bench.clock, setup.setDhcp(op, true));
            break;
    }
    return true;
}
}  // namespace

// Qt Test slots; each *_data slot fills the table its namesake reads with QFETCH, and every test
// builds its own EthernetBench so no state carries between tests.
class TestEthernetModules : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void targets();
    void generate_data();
    void generate();

    void findMergesByMacAndSkipsStrays();
    void noReplyShowsNoDevices();
    void loneModuleIsSelectedAndIsTheLink();
    void commandsNeedTheirAddressing();
    void initialiseModule();
    void initialiseStopsAtTheFirstRefusal();
    void initialiseReportsAFailedRebootLogin();
    void repliesCountOnlyFromTheAddressedModule_data();
    void repliesCountOnlyFromTheAddressedModule();
    void searchIsBounded();
    void actionsWithoutSelection_data();
    void actionsWithoutSelection();
    void refusalEndsItsSequence_data();
    void refusalEndsItsSequence();
    void setIpSendsOnlyAddresses();
    void dhcp();
    void instrumentBehindModuleAnswersThroughTheSession();
    void closingTheWindowEndsTheAction_data();
    void closingTheWindowEndsTheAction();
};

void TestEthernetModules::parse_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("accepted");
    // In the whole reply, the MAC is the text after the leading 'A' up to the first slash and the
    // port is the second segment. The third segment "01SM0V6.1" yields 'S', 'M' and '0' from its
    // third, fourth and fifth characters. The fourth segment is skipped, and the fifth and sixth
    // give owner and device.
    QTest::addColumn<QStringList>("fields");  // MAC, port, status 2, DHCP, status 1, owner, device
    QTest::newRow("whole reply")
        << "A0080A3B1C2D3/10001/01SM0V6.1/SERIAL/Belvorax/4718 DMM" << true
        << QStringList{"0080A3B1C2D3", "10001", "S", "M", "0", "Belvorax", "4718 DMM"};
    // An eleven-character device name keeps its first eight, "Device N"; the MAC is taken as it
    // stands, dash included.
    QTest::newRow("device cut to eight")
        << "A00-11/30718/xyZI9/a/Owner/Device Name" << true
        << QStringList{"00-11", "30718", "Z", "I", "9", "Owner", "Device N"};
    // Without a slash the reply is still accepted: every text field is empty and the port is 0, so
    // only the sender address is left.
    QTest::newRow("no slash: only the sender") << "A0011" << true
                                               << QStringList{"", "0", "", "", "", "", ""};
    QTest::newRow("stops at the missing names") << "A0011/77/01SI1fw" << true
                                                << QStringList{"0011", "77", "S", "I", "1", "", ""};
    // A port that is not a number becomes 0 without rejecting the reply or shifting the later
    // fields.
    QTest::newRow("port not a number") << "A0011/x9/01SM0/a/b/c" << true
                                       << QStringList{"0011", "0", "S", "M", "0", "b", "c"};
    // A one-character status segment is too short for the three status fields, so they and the
    // names stay empty.
    QTest::newRow("short status") << "A0011/5/0" << true
                                  << QStringList{"0011", "5", "", "", "", "", ""};
    // Only a reply whose first character is 'A' is accepted, and an empty reply is rejected.
    QTest::newRow("not a module's reply") << "X0011/5/01SM0/a/b/c" << false << QStringList{};
    QTest::newRow("empty") << "" << false << QStringList{};
}

void TestEthernetModules::parse() {
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    QFETCH(QStringList, fields);
    // The sender address is passed apart from the text and must come back as IPAddress, with the
    // raw reply kept in FindReply.
    const auto record = parseSearchReply(reply, QStringLiteral("10.0.0.9"));
    QCOMPARE(record.has_value(), accepted);
    if (!record) return;
    QCOMPARE(record->IPAddress, QStringLiteral("10.0.0.9"));
    QCOMPARE(record->FindReply, reply);
    QCOMPARE((QStringList{record->MACAddress, QString::number(record->Port),
                          record->StatusCharacter2, record->DHCPState, record->StatusCharacter1,
                          record->OwnerName, record->DeviceName}),
             fields);
}

void TestEthernetModules::targets() {
    // Each entry gives a name, three flags and a list of address, netmask and broadcast triples.
    // Going by the expected result, only wlan0 and eth1 contribute: the down interface, lo and
    // tun0 give nothing, and eth1 gives one target per address.
    const QList<NetworkInterfaceInfo> interfaces{
        {QStringLiteral("lo"), true, false, true, {{"127.0.0.1", "255.0.0.0", ""}}},
        {QStringLiteral("wlan0"), true, true, false, {{"192.168.1.20", "255.255.255.0", "192.168.1.255"}}},
        {QStringLiteral("eth1"), true, true, false,
         {{"10.1.2.250", "255.255.0.0", "10.1.255.255"}, {"10.9.0.1", "255.255.255.0", "10.9.0.255"}}},
        {QStringLiteral("eth2 down"), false, true, false, {{"172.16.0.1", "255.255.0.0", "172.16.255.255"}}},
        {QStringLiteral("tun0"), true, false, false, {{"10.8.0.2", "255.255.255.255", ""}}},
    };
    const QList<ManagementTarget> targets =
        managementTargets(interfaces, QStringLiteral("255.255.255.255"));
    QStringList seen;
    for (const ManagementTarget& target : targets)
        seen << target.broadcast + QLatin1Char('@') + target.interfaceAddress + QLatin1Char('/') +
                    target.netmask;
    // Interface targets come first, in interface and address order, and the configured address
    // comes last with an empty interface address and netmask.
    QCOMPARE(seen, (QStringList{"192.168.1.255@192.168.1.20/255.255.255.0",
                                "10.1.255.255@10.1.2.250/255.255.0.0",
                                "10.9.0.255@10.9.0.1/255.255.255.0", "255.255.255.255@/"}));
    // The configured address is searched once, even when an interface has it.
    QCOMPARE(managementTargets(interfaces, QStringLiteral("192.168.1.255")).size(), 3);
    // The configured address is trimmed, and with no interfaces it is the first target.
    QCOMPARE(managementTargets({}, QStringLiteral(" 127.0.0.1 ")).at(0).broadcast,
             QStringLiteral("127.0.0.1"));
}

void TestEthernetModules::generate_data() {
    QTest::addColumn<QString>("local");
    QTest::addColumn<int>("random");
    QTest::addColumn<QString>("proposal");
    // random widens the step above the local host: from 20, random 0 proposes 21 and random 9
    // proposes 30.
    QTest::newRow("next address") << "192.168.1.20" << 0 << "192.168.1.21";
    QTest::newRow("up to ten above") << "192.168.1.20" << 9 << "192.168.1.30";
    // From 250, random 9 proposes 252 rather than 260, so the proposal stays below 255; from 254
    // there is no room and nothing is proposed.
    QTest::newRow("near the top it stays a host address") << "10.1.2.250" << 9 << "10.1.2.252";
    QTest::newRow("253 leaves only 254") << "10.1.2.253" << 7 << "10.1.2.254";
    QTest::newRow("254 leaves nothing") << "10.1.2.254" << 0 << "";
    QTest::newRow("no local address") << "0.0.0.0" << 0 << "";
    QTest::newRow("not an address") << "" << 0 << "";
}

void TestEthernetModules::generate() {
    QFETCH(QString, local);
    QFETCH(int, random);
    QFETCH(QString, proposal);
    QCOMPARE(proposeAddress(local, random).value_or(QString()), proposal);
    // For each row without a proposal, generateIp on an interface holding that same local address
    // must return false and show exactly one dialog without an icon.
    if (proposal.isEmpty()) {
        EthernetBench bench;
        EthernetModuleSetup setup(bench.ctx);
        // interfaces is a callable, so assigning it changes what the setup sees the next time it
        // asks.
        bench.ethernet.interfaces = [local] {
            return QList<NetworkInterfaceInfo>{
                {QStringLiteral("eth0"), true, true, false, {{local, "255.255.255.0", ""}}}};
        };
        QVERIFY(!setup.generateIp(random));
        QCOMPARE(bench.dialogs.shown().size(), 1);
        QCOMPARE(bench.dialogs.shown().at(0).text, QStringLiteral("Error Generating IP Address"));
        QCOMPARE(bench.dialogs.shown().at(0).icon, MsgIcon::None);
    }
}

void TestEthernetModules::findMergesByMacAndSkipsStrays() {
    EthernetBench bench;
    bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    // The stray reply does not start with 'A' and is dropped; the bare one is accepted with an
    // empty MAC and no data port.
    Responder stray(bench, QStringLiteral("127.0.0.4"), "Zjunk/1/2/3");
    Responder bare(bench, QStringLiteral("127.0.0.5"), "A0011");
    bench.moduleAt(ModuleB, QStringLiteral("0080A3000002"));
    // The same module heard again through an interface's broadcast is listed once.
    bench.ethernet.interfaces = [] {
        return QList<NetworkInterfaceInfo>{{QStringLiteral("lo-bench"), true, true, false,
                                            {{"127.0.0.1", "255.0.0.0", "127.0.0.255"}}}};
    };
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));

    const QList<EthernetModuleRecord>& modules = setup.modules();
    QStringList listed;
    for (const EthernetModuleRecord& module : modules)
        listed << module.IPAddress + QLatin1Char(' ') + module.MACAddress;
    // The list matches the order the responders were created, stray excluded. The bare record
    // shows its address and a space because its MAC is empty. Each real module appears once,
    // although the interface broadcast reached it too.
    QCOMPARE(listed, (QStringList{"127.0.0.2 0080A3000001", "127.0.0.5 ", "127.0.0.3 0080A3000002"}));
    // The record carries an interface netmask and the data port from the module's reply.
    QCOMPARE(modules.at(0).InterfaceNetmask, QStringLiteral("255.0.0.0"));
    QCOMPARE(modules.at(0).Port, int(SimEthernetModule::DefaultDataPort));
    // Identity is filled from the instrument behind the module's data port.
    QVERIFY(modules.at(0).Identity.startsWith(QStringLiteral("Belvoraxen,")));
    // No data port in its reply: its instrument is not asked.
    QCOMPARE(modules.at(1).Identity, QString());
    // Several modules: none is chosen for the technician.
    QVERIFY(setup.moduleKey().isEmpty());
    QVERIFY(bench.dialogs.shown().isEmpty());
    // Every search datagram "X" must have been sent to a 127. address.
    for (const auto& sent : bench.network.sent()) {
        if (sent.data == "X") QVERIFY(sent.toHost.startsWith(QLatin1String("127.")));
    }
}

void TestEthernetModules::noReplyShowsNoDevices() {
    EthernetBench bench;
    Responder bare(bench, ModuleA, "A0011");
    EthernetModuleSetup setup(bench.ctx);
    // Spy set up before the search; modulesListed is expected once even though the search ends
    // with No Devices Found.
    QSignalSpy listed(&setup, &EthernetModuleSetup::modulesListed);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    // A reply without a MAC alone does not make the search a success.
    QCOMPARE(boxes(bench.dialogs).size(), 1);
    QCOMPARE(bench.dialogs.shown().at(0).text, QStringLiteral("No Devices Found"));
    QCOMPARE(bench.dialogs.shown().at(0).title, QStringLiteral("Locate Ethernet Devices"));
    QCOMPARE(bench.dialogs.shown().at(0).icon, MsgIcon::Information);
    QVERIFY(setup.modules().isEmpty());
    QCOMPARE(listed.size(), 1);
}

void TestEthernetModules::loneModuleIsSelectedAndIsTheLink() {
    EthernetBench bench;
    bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    {
        // The Operation is scoped, so it has ended before the link settings and the driver are
        // checked.
        Operation op = bench.ctx.session.begin(this);
        Awaiting::finish(bench.clock, setup.findModules(op));
    }
    // A single found module is selected by its MAC, written to the four link settings, and makes
    // the current driver an Ethernet link.
    QCOMPARE(setup.moduleKey(), QStringLiteral("0080A3000001"));
    QCOMPARE(bench.settings.read(QStringLiteral("DVM1_Interface")), QStringLiteral("Ethernet"));
    QCOMPARE(bench.settings.read(QStringLiteral("Ethernet_IP")), ModuleA);
    QCOMPARE(bench.settings.read(QStringLiteral("Ethernet_Port")), QStringLiteral("10001"));
    QCOMPARE(bench.settings.read(QStringLiteral("Ethernet_MAC")), QStringLiteral("0080A3000001"));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Ethernet);
    // The description is compared exactly, line breaks and padding included.
    QCOMPARE(bench.ctx.CurrentDriver->description(),
             QStringLiteral("Belvoraxen 2600\r\nEthernet \r\n127.0.0.2           "));
}

void TestEthernetModules::commandsNeedTheirAddressing() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    SimEthernetModule& other = bench.moduleAt(ModuleB, QStringLiteral("0080A3000002"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    // Index 2 selects ModuleB, the second listed module, as the log check below shows.
    setup.selectEthernetModule(2);
    // sendModuleCommand takes no Operation; it returns the selected module's reply text, "A" here.
    QCOMPARE(Awaiting::finish(bench.clock, setup.sendModuleCommand(QStringLiteral("L"))),
             QStringLiteral("A"));
    // The last two commands ModuleB heard are its addressing, W followed by its MAC, and then the
    // command.
    QCOMPARE(other.managementLog().mid(other.managementLog().size() - 2),
             (QStringList{"W0080A3000002", "L"}));
    // The other module heard the addressing, was not named, and stays silent.
    QVERIFY(commandsAfterSearch(module).contains(QStringLiteral("L")));
    // A command the module does not answer gives an empty string.
    QCOMPARE(Awaiting::finish(bench.clock, setup.sendModuleCommand(QStringLiteral("SBR9x"))),
             QString());
}

void TestEthernetModules::initialiseModule() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    module.setMac(QStringLiteral("0080A3000001"));

    // Virtual time taken before the action, so the time the sequence spends can be checked.
    const qint64 before = bench.clock.monotonicMs();
    Awaiting::finish(bench.clock, setup.initialiseModule(op));
    // The expected sequence is a login, five serial settings, owner and device names, a second
    // login and E. The search and addressing commands are filtered out.
    QCOMPARE(commandsAfterSearch(module),
             (QStringList{"L", "SBR3", "SPR0", "SBB1", "SFC0", "SSE1", "SONBelvorax",
                          "SDN4718 DMM", "L", "E"}));
    QCOMPARE(module.reboots(), 1);
    QCOMPARE(module.serialSettings(), QStringLiteral("SBR3 SPR0 SBB1 SFC0 SSE1"));
    // The action spends at least 5000 ms of bench time.
    QVERIFY(bench.clock.monotonicMs() - before >= 5000);
    // Exactly one dialog, the success report, is shown, the search after the reboot included.
    QCOMPARE(boxes(bench.dialogs).size(), 1);
    QCOMPARE(bench.dialogs.shown().at(0).text, QStringLiteral("Meter-Side Serial Port Setup OK"));
    QCOMPARE(bench.dialogs.shown().at(0).title, QStringLiteral("Ethernet Setup"));
    QCOMPARE(bench.dialogs.shown().at(0).icon, MsgIcon::Information);
    // Found again after the reboot, with its new names.
    QCOMPARE(setup.modules().size(), 1);
    QCOMPARE(setup.modules().at(0).OwnerName, QStringLiteral("Belvorax"));
    QCOMPARE(setup.modules().at(0).DeviceName, QStringLiteral("4718 DMM"));
}

void TestEthernetModules::initialiseStopsAtTheFirstRefusal() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    // refuse makes the module refuse every command starting with the given text, here the parity
    // setting.
    module.refuse(QStringLiteral("SPR"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    Awaiting::finish(bench.clock, setup.initialiseModule(op));
    // Nothing after the refused SPR0 is sent, and no reboot follows.
    QCOMPARE(commandsAfterSearch(module), (QStringList{"L", "SBR3", "SPR0"}));
    QCOMPARE(module.reboots(), 0);
    QCOMPARE(bench.dialogs.shown().size(), 1);
    QCOMPARE(bench.dialogs.shown().at(0).text, QStringLiteral("Set Parity Failed"));
    QCOMPARE(bench.dialogs.shown().at(0).title, QStringLiteral("Ethernet Setup"));
    QCOMPARE(bench.dialogs.shown().at(0).icon, MsgIcon::Exclamation);
}

void TestEthernetModules::initialiseReportsAFailedRebootLogin() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    // The settings are taken, then the login of the reboot that would apply them is refused:
    // a listener beside the module hears the broadcast requests too.
    std::unique_ptr<UdpSocket> listener = bench.network.createSocket();
    listener->bind(QStringLiteral("127.0.0.9"), EthernetPort::DefaultManagementPort);
    UdpSocket* heard = listener.get();
    QObject::connect(heard, &UdpSocket::readyRead, heard, [heard, &module] {
        while (auto datagram = heard->read()) {
            // Login refusal is switched on only once the device name command is heard, so the
            // first login succeeds and the second one is refused, and E is never sent.
            if (datagram->data == "SDN4718 DMM") module.setLoginRefused(true);
        }
    });

    Awaiting::finish(bench.clock, setup.initialiseModule(op));

    QCOMPARE(commandsAfterSearch(module),
             (QStringList{"L", "SBR3", "SPR0", "SBB1", "SFC0", "SSE1", "SONBelvorax",
                          "SDN4718 DMM", "L"}));
    QCOMPARE(module.reboots(), 0);
    QCOMPARE(boxes(bench.dialogs).size(), 1);
    QCOMPARE(bench.dialogs.shown().at(0).text, QStringLiteral("Login Failed"));
    QCOMPARE(bench.dialogs.shown().at(0).title, QStringLiteral("Ethernet Setup"));
    QCOMPARE(bench.dialogs.shown().at(0).icon, MsgIcon::Exclamation);
}

void TestEthernetModules::repliesCountOnlyFromTheAddressedModule_data() {
    QTest::addColumn<bool>("moduleSilent");  // else it refuses the login
    QTest::newRow("the module is silent") << true;
    QTest::newRow("the module refuses") << false;
}

void TestEthernetModules::repliesCountOnlyFromTheAddressedModule() {
    QFETCH(bool, moduleSilent);
    EthernetBench bench;
    // Found alone, so it is selected.
    SimEthernetModule& module = bench.moduleAt(ModuleB, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    {
        Operation op = bench.ctx.session.begin(this);
        Awaiting::finish(bench.clock, setup.findModules(op));
    }
    QCOMPARE(setup.moduleKey(), QStringLiteral("0080A3000001"));
    QCOMPARE(Awaiting::finish(bench.clock, setup.sendModuleCommand(QStringLiteral("L"))),
             QStringLiteral("A"));
    // Something else on the network answers every management request it hears with "A".
    std::unique_ptr<UdpSocket> stray = bench.network.createSocket();
    stray->bind(ModuleA, EthernetPort::DefaultManagementPort);
    UdpSocket* s = stray.get();
    QObject::connect(s, &UdpSocket::readyRead, s, [s] {
        while (auto datagram = s->read()) {
            if (datagram->data != "X")
                s->send("A", datagram->senderAddress, datagram->senderPort);
        }
    });
    // A changed MAC means the addressing with the stored key no longer names the module, so it
    // stays silent; otherwise it is still named but refuses the login.
    if (moduleSilent) {
        module.setMac(QStringLiteral("0080A3FFFFFF"));
    } else {
        module.setLoginRefused(true);
    }

    // Either way only the stray, at another address, answers "A", and the command result must be
    // empty.
    QCOMPARE(Awaiting::finish(bench.clock, setup.sendModuleCommand(QStringLiteral("L"))),
             QString());
    Operation op = bench.ctx.session.begin(this);
    // A whole action under the same conditions must report Login Failed rather than take the
    // stray's reply as acceptance.
    Awaiting::finish(bench.clock, setup.setupDeviceName(op));
    QCOMPARE(bench.dialogs.shown().last().text, QStringLiteral("Login Failed"));
}

void TestEthernetModules::searchIsBounded() {
    EthernetBench bench;
    // Forty answers to one search, each naming a data port where no instrument answers.
    std::vector<std::unique_ptr<Responder>> answering;
    for (int i = 0; i < 40; ++i) {
        const QString address = QStringLiteral("127.0.1.%1").arg(i + 1);
        // Each reply has a distinct MAC, 0080A3000110 up to 0080A3000149, and names data port
        // 10001.
        const QByteArray reply =
            "A0080A30001" + QByteArray::number(10 + i) + "/10001/01SM0/a/b/Own/Dev";
        answering.push_back(std::make_unique<Responder>(bench, address, reply));
    }
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    const qint64 before = bench.clock.monotonicMs();

    Awaiting::finish(bench.clock, setup.findModules(op));

    // Only 32 of the 40 replies are kept.
    QCOMPARE(setup.modules().size(), 32);
    QSet<QString> asked;
    // Collects the distinct hosts that were sent an identity question on the default data port.
    for (const auto& sent : bench.network.sent()) {
        if (sent.toPort == SimEthernetModule::DefaultDataPort && sent.data.startsWith("*IDN?"))
            asked.insert(sent.toHost);
    }
    // The silent instruments share one 2 s for the question: the first one takes it all.
    QCOMPARE(asked.size(), 1);
    // The search's own wait (1 s and a poll) and the 2 s of questions, not 2 s per module.
    const qint64 spent = bench.clock.monotonicMs() - before;
    // The whole search must take under 5000 ms of bench time.
    QVERIFY2(spent < 5000, qPrintable(QString::number(spent)));
}

void TestEthernetModules::actionsWithoutSelection_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<MsgIcon>("icon");
    QTest::newRow("Initialise Module: login fails") << 0 << "Login Failed" << "Ethernet Setup"
                                                    << MsgIcon::Exclamation;
    QTest::newRow("Setup Device Name: login fails") << 1 << "Login Failed" << "Set Name"
                                                    << MsgIcon::Exclamation;
    QTest::newRow("Reboot asks for a module") << 2 << "Select Target Device" << "Ethernet Setup"
                                              << MsgIcon::Information;
    QTest::newRow("Set IP asks for a module") << 3 << "Select Target Device" << "Ethernet Setup"
                                              << MsgIcon::Information;
    QTest::newRow("DHCP on asks for a module") << 4 << "Select Target Device" << "Ethernet Setup"
                                               << MsgIcon::Information;
}

void TestEthernetModules::actionsWithoutSelection() {
    QFETCH(int, action);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(MsgIcon, icon);
    EthernetBench bench;
    // A module exists but findModules never runs, so nothing is selected.
    bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    runAction(bench, setup, op, action);
    QCOMPARE(bench.dialogs.shown().size(), 1);
    QCOMPARE(bench.dialogs.shown().at(0).text, text);
    QCOMPARE(bench.dialogs.shown().at(0).title, title);
    QCOMPARE(bench.dialogs.shown().at(0).icon, icon);
    // No action sends anything, the two that report a login failure included.
    QVERIFY(bench.network.sent().isEmpty());
}

void TestEthernetModules::refusalEndsItsSequence_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("refused");  // commands starting with it are refused
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<MsgIcon>("icon");
    // The login and serial settings that Initialise Module sends before the names.
    const QStringList serial{"L", "SBR3", "SPR0", "SBB1", "SFC0", "SSE1"};
    // A refused owner name during Initialise Module is reported under the Set Name title, not
    // Ethernet Setup.
    QTest::newRow("Initialise Module: owner name")
        << 0 << "SON" << serial + QStringList{"SONBelvorax"} << "Set Owner Name Failed"
        << "Set Name" << MsgIcon::Exclamation;
    QTest::newRow("Setup Device Name: login") << 1 << "L" << QStringList{"L"} << "Login Failed"
                                              << "Set Name" << MsgIcon::Exclamation;
    QTest::newRow("Setup Device Name: owner name")
        << 1 << "SON" << QStringList{"L", "SONBelvorax"} << "Set Owner Name Failed" << "Set Name"
        << MsgIcon::Exclamation;
    QTest::newRow("Setup Device Name: device name")
        << 1 << "SDN" << QStringList{"L", "SONBelvorax", "SDN4718 DMM"}
        << "Set Device Name Failed" << "Set Name" << MsgIcon::Exclamation;
    // An empty refused text refuses nothing, which gives the success path of Setup Device Name.
    QTest::newRow("Setup Device Name: nothing refused")
        << 1 << "" << QStringList{"L", "SONBelvorax", "SDN4718 DMM"} << "Device Name Set OK"
        << "Ethernet Setup" << MsgIcon::Information;
    QTest::newRow("Reboot: login") << 2 << "L" << QStringList{"L"} << "Login Failed"
                                   << "Ethernet Setup" << MsgIcon::Exclamation;
    // Set IP and DHCP failures carry the Critical icon, where the other actions use Exclamation.
    QTest::newRow("Set IP: login") << 3 << "L" << QStringList{"L"} << "Login Failed"
                                   << "Ethernet Setup" << MsgIcon::Critical;
    QTest::newRow("DHCP on: login") << 4 << "L" << QStringList{"L"} << "Login Failed"
                                    << "Ethernet Setup" << MsgIcon::Critical;
    QTest::newRow("DHCP on: the setting") << 4 << "SDH" << QStringList{"L", "SDH1"}
                                          << "Set DHCP Failed" << "Ethernet Setup"
                                          << MsgIcon::Critical;
}

void TestEthernetModules::refusalEndsItsSequence() {
    QFETCH(int, action);
    QFETCH(QString, refused);
    QFETCH(QStringList, sent);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(MsgIcon, icon);
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    if (!refused.isEmpty()) module.refuse(refused);
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    // For Reboot, runAction returns the reboot's result, which must be false when the login is
    // refused; for the other actions it is always true and is not checked.
    const bool rebooted = runAction(bench, setup, op, action);
    if (action == 2) QVERIFY(!rebooted);
    // Each refusal ends its sequence at the refused command, and no reboot follows.
    QCOMPARE(commandsAfterSearch(module), sent);
    QCOMPARE(module.reboots(), 0);
    QCOMPARE(boxes(bench.dialogs).size(), 1);
    QCOMPARE(bench.dialogs.shown().at(0).text, text);
    QCOMPARE(bench.dialogs.shown().at(0).title, title);
    QCOMPARE(bench.dialogs.shown().at(0).icon, icon);
}

void TestEthernetModules::setIpSendsOnlyAddresses() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));

    // An octet above 255 is rejected before anything is sent.
    Awaiting::finish(bench.clock, setup.setIp(op, QStringLiteral("10.1.2.260")));
    QVERIFY(commandsAfterSearch(module).isEmpty());
    QCOMPARE(bench.dialogs.shown().at(0).text, QStringLiteral("Invalid IP Address"));

    // Surrounding spaces are trimmed. Success sends a login, SIP with the address, and E, and adds
    // no dialog.
    Awaiting::finish(bench.clock, setup.setIp(op, QStringLiteral("  10.1.2.61 ")));
    QCOMPARE(commandsAfterSearch(module), (QStringList{"L", "SIP10.1.2.61", "E"}));
    QCOMPARE(module.ipSetting(), QStringLiteral("10.1.2.61"));
    QCOMPARE(bench.dialogs.shown().size(), 1);

    // The log still holds the earlier commands, so after this refusal only the dialog is checked.
    module.refuse(QStringLiteral("SIP"));
    Awaiting::finish(bench.clock, setup.setIp(op, QStringLiteral("10.1.2.62")));
    QCOMPARE(bench.dialogs.shown().last().text, QStringLiteral("Set IP Failed"));
    QCOMPARE(bench.dialogs.shown().last().icon, MsgIcon::Critical);
}

void TestEthernetModules::dhcp() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    Operation op = bench.ctx.session.begin(this);
    Awaiting::finish(bench.clock, setup.findModules(op));
    // dhcpColumn turns DHCPState into table text: the simulated module starts Off, shows OK after
    // enabling, and an unknown state such as "x" shows Failed.
    QCOMPARE(dhcpColumn(setup.modules().at(0).DHCPState), QStringLiteral("Off"));

    Awaiting::finish(bench.clock, setup.setDhcp(op, true));
    QCOMPARE(bench.dialogs.shown().size(), 1);
    // The success text separates its two lines with a carriage return.
    QCOMPARE(bench.dialogs.shown().at(0).text,
             QStringLiteral("DHCP Configuration Set\rDevice Rebooting"));
    QVERIFY(module.dhcp());
    // The record shows the new state, so the modules list was refreshed after the setting.
    QCOMPARE(dhcpColumn(setup.modules().at(0).DHCPState), QStringLiteral("OK"));
    QCOMPARE(dhcpColumn(QStringLiteral("x")), QStringLiteral("Failed"));

    // With logins refused, turning DHCP off fails with a Critical Login Failed, and the module
    // keeps DHCP on.
    module.setLoginRefused(true);
    Awaiting::finish(bench.clock, setup.setDhcp(op, false));
    QCOMPARE(bench.dialogs.shown().last().text, QStringLiteral("Login Failed"));
    QCOMPARE(bench.dialogs.shown().last().icon, MsgIcon::Critical);
    QVERIFY(module.dhcp());
}

void TestEthernetModules::instrumentBehindModuleAnswersThroughTheSession() {
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    {
        Operation op = bench.ctx.session.begin(this);
        Awaiting::finish(bench.clock, setup.findModules(op));
    }
    // A fresh Operation, begun after the search's Operation has ended, for data exchanges with the
    // instrument behind the selected module.
    Operation op = bench.ctx.session.begin(this);
    QVERIFY(Awaiting::finish(bench.clock, op.enterSetup()));
    const ExchangeOptions printing{
        .waitForAck = true, .timeoutS = 10, .end = PacketEnd::Acknowledgement};
    // The calibration print comes back accepted with several lines, and its text holds no line
    // feed.
    const Reply factors =
        Awaiting::finish(bench.clock, op.exchange(QStringLiteral("CAL:PRINT 1"), printing));
    QCOMPARE(factors.status(), Reply::Status::Accepted);
    QVERIFY(factors.lines().size() > 1);
    QVERIFY(!factors.text().contains(QLatin1Char('\n')));

    // The module stops answering: the exchange ends at its time-out, the link stays usable.
    const ExchangeOptions shortWait{
        .waitForAck = true, .timeoutS = 2, .end = PacketEnd::Acknowledgement};
    // While the module's data path is silent, the exchange ends TimedOut under its 2 s option.
    // Once it answers again, the same command is accepted, so the time-out left the link usable.
    module.setDataSilent(true);
    QCOMPARE(Awaiting::finish(bench.clock, op.exchange(QStringLiteral("CAL:PRINT 2"), shortWait))
                 .status(),
             Reply::Status::TimedOut);
    module.setDataSilent(false);
    QCOMPARE(Awaiting::finish(bench.clock, op.exchange(QStringLiteral("CAL:PRINT 2"), shortWait))
                 .status(),
             Reply::Status::Accepted);
    // testCommunication over the same Operation returns a non-empty result.
    QCOMPARE(
        Awaiting::finish(bench.clock, setup.testCommunication(op, QStringLiteral("pa"))).isEmpty(),
        false);
}

void TestEthernetModules::closingTheWindowEndsTheAction_data() {
    QTest::addColumn<bool>("initialising");
    QTest::newRow("Find Modules, while the instrument is asked") << false;
    QTest::newRow("Initialise Module, after the baud rate") << true;
}

void TestEthernetModules::closingTheWindowEndsTheAction() {
    QFETCH(bool, initialising);
    EthernetBench bench;
    SimEthernetModule& module = bench.moduleAt(ModuleA, QStringLiteral("0080A3000001"));
    EthernetModuleSetup setup(bench.ctx);
    // Initialise Module needs a found module, so that row first searches under an Operation of the
    // test object, which ends before the window's Operation begins.
    if (initialising) {
        Operation op = bench.ctx.session.begin(this);
        Awaiting::finish(bench.clock, setup.findModules(op));
    }
    const QStringList linkKeys = {QStringLiteral("DVM1_Interface"), QStringLiteral("Ethernet_IP"),
                                  QStringLiteral("Ethernet_Port"), QStringLiteral("Ethernet_MAC")};
    // Reads the four link settings, with an empty string for any that is not stored, so before and
    // after compare even when keys are absent.
    const auto stored = [&] {
        QStringList values;
        for (const QString& name : linkKeys)
            values << (bench.settings.contains(name) ? bench.settings.read(name) : QString());
        return values;
    };
    const QStringList storedBefore = stored();
    const QString linkBefore = bench.ctx.CurrentDriver->description();
    QSignalSpy listed(&setup, &EthernetModuleSetup::modulesListed);
    // Owner of the Operation under test; requestStop with it stands for the technician closing the
    // window.
    QObject window;
    // Whoever else is on the network hears the broadcast requests; here the technician closes
    // the window as one of them goes out.
    std::unique_ptr<UdpSocket> listener = bench.network.createSocket();
    listener->bind(QStringLiteral("127.0.0.9"), EthernetPort::DefaultManagementPort);
    UdpSocket* heard = listener.get();
    QObject::connect(heard, &UdpSocket::readyRead, heard, [&, heard] {
        while (auto datagram = heard->read()) {
            // Stop is requested when the baud rate command is heard, so Initialise Module must end
            // after SBR3.
            if (datagram->data == "SBR3") bench.ctx.session.requestStop(&window);
        }
    });
    // The window is the connection context; stop is also requested when the last instrument the
    // bench created finishes an exchange.
    QObject::connect(bench.instruments.back().get(), &SimInstrument::exchanged, &window,
                     [&] { bench.ctx.session.requestStop(&window); });
    const qint64 before = bench.clock.monotonicMs();
    Operation op = bench.ctx.session.begin(&window);

    if (initialising) {
        Awaiting::finish(bench.clock, setup.initialiseModule(op));
        QCOMPARE(commandsAfterSearch(module), (QStringList{"L", "SBR3"}));
    } else {
        Awaiting::finish(bench.clock, setup.findModules(op));
        // The lone module answered, but a search the technician left does not make it the link.
        QCOMPARE(listed.count(), 0);
        QVERIFY(setup.moduleKey().isEmpty());
        QVERIFY(bench.ctx.link.ethernet->CurrentEthernetModule.IPAddress.isEmpty());
    }

    // In both rows there is no reboot, no dialog, no change to the stored link or the driver, and
    // under 3000 ms of bench time.
    QCOMPARE(module.reboots(), 0);
    QVERIFY(bench.dialogs.shown().isEmpty());
    QCOMPARE(stored(), storedBefore);
    QCOMPARE(bench.ctx.CurrentDriver->description(), linkBefore);
    // Nothing waits out a reboot for a window that is gone.
    QVERIFY2(bench.clock.monotonicMs() - before < 3000,
             qPrintable(QString::number(bench.clock.monotonicMs() - before)));
}

// Generates main, which runs every slot; the moc include supplies the Q_OBJECT code for a class
// defined in this .cpp.
QTEST_MAIN(TestEthernetModules)
#include "tst_ethernet_modules.moc"
