#include "EthernetModules.h"

#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <QHash>

#include <algorithm>

namespace {
const QString SetupTitle = QStringLiteral("Ethernet Setup");
const QString NameTitle = QStringLiteral("Set Name");
const QString LoginFailed = QStringLiteral("Login Failed");
const QString DefaultBroadcast = QStringLiteral("255.255.255.255");
constexpr int ReplyWaitMs = 1000;
// The module replies one search takes, and the time it spends in all asking the instruments
// behind them who they are.
constexpr int MaxSearchReplies = 32;
constexpr qint64 IdentityBudgetMs = 2000;
constexpr int PollMs = 50;
// How long each settling wait after a configuration lasts before the module is searched again.
constexpr int InitialiseRebootMs = 5000;
constexpr int SetIpRebootMs = 4000;
constexpr int DhcpRebootMs = 3000;
// Whether a datagram comes from the module at this address (an IPv4 address may reach us
// written as an IPv4-mapped IPv6 one).
bool fromModule(const Datagram& datagram, const QString& moduleAddress) {
    QString sender = datagram.senderAddress.trimmed();
    if (sender.startsWith(QLatin1String("::ffff:"))) sender = sender.mid(7);
    return !moduleAddress.isEmpty() && sender == moduleAddress;
}

void drain(UdpSocket& socket) {
    while (socket.read()) {
    }
}
}  // namespace

// "Initialise Module" and "Setup Device Name" both give the module its owner and device names.
EthernetModuleSetup::Step EthernetModuleSetup::ownerNameStep() {
    return {QStringLiteral("SONBelvorax"), QStringLiteral("Set Owner Name Failed"), NameTitle};
}

EthernetModuleSetup::Step EthernetModuleSetup::deviceNameStep() {
    return {QStringLiteral("SDN4718 DMM"), QStringLiteral("Set Device Name Failed"), NameTitle};
}

EthernetModuleSetup::EthernetModuleSetup(Context& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx) {}

EthernetModuleSetup::~EthernetModuleSetup() = default;

EthernetPort* EthernetModuleSetup::port() const { return m_ctx.link.ethernet; }

QString EthernetModuleSetup::configuredBroadcast() const {
    return m_ctx.settings.read(QString::fromLatin1(SettingsKeys::EthernetBroadcast),
                               DefaultBroadcast);
}

QCoro::Task<bool> EthernetModuleSetup::searchModules() {
    EthernetPort* ethernet = port();
    if (!ethernet) co_return false;
    const QList<NetworkInterfaceInfo> interfaces =
        ethernet->interfaces ? ethernet->interfaces() : QList<NetworkInterfaceInfo>();
    const QList<ManagementTarget> targets = managementTargets(interfaces, configuredBroadcast());

    m_interfaceSockets.clear();
    UdpSocket& command = ethernet->UDPCommand();
    drain(command);
    QList<std::pair<UdpSocket*, ManagementTarget>> listening;
    for (const ManagementTarget& target : targets) {
        UdpSocket* socket = &command;
        if (!target.interfaceAddress.isEmpty()) {
            std::shared_ptr<UdpSocket> own = ethernet->createSocket();
            // An interface that will not take a socket is left out; the others still search.
            if (!own || !own->bind(target.interfaceAddress, 0)) continue;
            m_interfaceSockets.append({target, own});
            socket = own.get();
        }
        if (socket->send(QByteArrayLiteral("X"), target.broadcast, ethernet->managementPort))
            listening.append({socket, target});
    }
    if (listening.isEmpty()) co_return false;

    const auto anyReply = [&listening] {
        return std::any_of(listening.begin(), listening.end(),
                           [](const auto& entry) { return entry.first->hasPendingDatagrams(); });
    };
    ReadyOrTimeout firstReply(m_ctx.clock, ReplyWaitMs, anyReply);
    for (const auto& entry : std::as_const(listening))
        std::move(firstReply).wakeOn(entry.first, &UdpSocket::readyRead);
    const bool replied = co_await std::move(firstReply);
    if (!replied) co_return false;
    // The replies were read at the poll that saw the first one: what the other modules and
    // networks sent within that poll is read with it.
    co_await ClockDelay(m_ctx.clock, PollMs);

    m_modules.clear();
    bool found = false;
    int taken = 0;
    for (const auto& [socket, target] : listening) {
        while (const std::optional<Datagram> datagram = socket->read()) {
            // Only a module's management port answers a search.
            if (datagram->senderPort != ethernet->managementPort) continue;
            // A network (or a sender) flooding the search is not read without end: what comes
            // past the bound is dropped unread.
            if (taken >= MaxSearchReplies) continue;
            std::optional<EthernetModuleRecord> record =
                parseSearchReply(QString::fromLatin1(datagram->data), datagram->senderAddress);
            if (!record) continue;
            ++taken;
            if (!target.interfaceAddress.isEmpty()) {
                record->InterfaceName = target.interfaceName;
                record->InterfaceAddress = target.interfaceAddress;
                record->InterfaceNetmask = target.netmask;
                record->InterfaceBroadcast = target.broadcast;
            } else {
                // Through the configured address: the network is the one the sender is on.
                for (const NetworkInterfaceInfo& nic : interfaces) {
                    for (const NetworkAddressEntry& entry : nic.entries) {
                        if (!record->InterfaceAddress.isEmpty()) break;
                        if (sameSubnet(record->IPAddress, entry.ip, entry.netmask)) {
                            record->InterfaceName = nic.name;
                            record->InterfaceAddress = entry.ip;
                            record->InterfaceNetmask = entry.netmask;
                        }
                    }
                }
            }
            found = found || !record->MACAddress.isEmpty();
            // A module heard on several networks is listed once.
            auto same = std::find_if(m_modules.begin(), m_modules.end(),
                                     [&](const EthernetModuleRecord& known) {
                                         // Without a MAC, the same words from the same address.
                                         if (record->MACAddress.isEmpty())
                                             return known.MACAddress.isEmpty() &&
                                                    known.IPAddress == record->IPAddress &&
                                                    known.FindReply == record->FindReply;
                                         return known.MACAddress == record->MACAddress;
                                     });
            if (same == m_modules.end()) {
                m_modules.append(*record);
            } else if (same->InterfaceBroadcast.isEmpty() &&
                       !record->InterfaceBroadcast.isEmpty()) {
                *same = *record;
            }
        }
    }
    co_return found;
}

UdpSocket* EthernetModuleSetup::socketFor(const EthernetModuleRecord& module, QString* target) {
    for (const auto& [interfaceTarget, socket] : std::as_const(m_interfaceSockets)) {
        if (!module.InterfaceBroadcast.isEmpty() &&
            interfaceTarget.broadcast == module.InterfaceBroadcast &&
            interfaceTarget.interfaceAddress == module.InterfaceAddress) {
            *target = module.InterfaceBroadcast;
            return socket.get();
        }
    }
    *target = configuredBroadcast().trimmed();
    return &port()->UDPCommand();
}

QCoro::Task<QString> EthernetModuleSetup::askModule(UdpSocket* socket, QString target,
                                                    QString text) {
    const quint16 managementPort = port()->managementPort;
    Clock& clock = m_ctx.clock;
    // The request goes out as a broadcast, so every module hears it; only the addressed one's
    // answer counts. Another module's (or a late one of an earlier request from elsewhere)
    // would otherwise be taken for a login or a setting accepted.
    const QString moduleAddress = m_selectedModule.IPAddress.trimmed();
    drain(*socket);
    if (!socket->send(text.toLatin1(), target, managementPort)) co_return QString();
    const qint64 deadline = clock.monotonicMs() + ReplyWaitMs;
    for (;;) {
        while (const std::optional<Datagram> datagram = socket->read()) {
            if (datagram->senderPort == managementPort && !datagram->data.isEmpty() &&
                fromModule(*datagram, moduleAddress))
                co_return QString::fromLatin1(datagram->data);
        }
        const qint64 now = clock.monotonicMs();
        if (now >= deadline) co_return QString();
        co_await ReadyOrTimeout(clock, int(std::min<qint64>(PollMs, deadline - now)), [socket] {
            return socket->hasPendingDatagrams();
        }).wakeOn(socket, &UdpSocket::readyRead);
    }
}

QCoro::Task<QString> EthernetModuleSetup::sendModuleCommand(QString command) {
    if (m_moduleKey.isEmpty()) co_return QString();
    if (!port()) co_return QString();
    QString target;
    UdpSocket* socket = socketFor(m_selectedModule, &target);
    const QString addressing = QStringLiteral("W") + m_moduleKey;
    const QString addressed = co_await askModule(socket, target, addressing);
    if (!addressed.startsWith(QLatin1Char('A'))) co_return QString();
    const QString reply = co_await askModule(socket, target, command);
    co_return reply.startsWith(QLatin1Char('A')) ? reply : QString();
}

QCoro::Task<std::optional<QString>> EthernetModuleSetup::command(Operation& op, QString text) {
    if (op.stopRequested()) co_return std::nullopt;
    const QString reply = co_await sendModuleCommand(text);
    if (op.stopRequested()) co_return std::nullopt;
    co_return reply;
}

QCoro::Task<> EthernetModuleSetup::letModuleReboot(Operation& op, int ms) {
    co_await ReadyOrTimeout(m_ctx.clock, ms, [&op] { return op.stopRequested(); });
}

QCoro::Task<> EthernetModuleSetup::findModules(Operation& op) {
    if (op.stopRequested()) co_return;
    EthernetPort* ethernet = port();
    // What the link was before the search: a search stopped halfway leaves it so.
    const EthernetModuleRecord before =
        ethernet ? ethernet->CurrentEthernetModule : EthernetModuleRecord();
    const bool found = co_await searchModules();
    if (op.stopRequested()) co_return;
    if (!found) {
        m_ctx.dialogs.tell(QStringLiteral("No Devices Found"),
                           QStringLiteral("Locate Ethernet Devices"), MsgIcon::Information);
        m_modules.clear();
        emit modulesListed();
        co_return;
    }
    const std::unique_ptr<Instrument> probe =
        Instrument::forFamily(m_ctx.link, QStringLiteral("2600"));
    probe->useLink(LinkKind::Ethernet);
    // Silent instruments behind many modules would otherwise hold the window 2 s each: the
    // questions share one budget, each given what is left of it in whole seconds, and the
    // modules past it are listed without asking.
    Clock& clock = m_ctx.clock;
    const qint64 deadline = clock.monotonicMs() + IdentityBudgetMs;
    const QString question = QStringLiteral("*IDN?");
    for (EthernetModuleRecord& record : m_modules) {
        if (record.IPAddress.isEmpty()) continue;
        const qint64 left = deadline - clock.monotonicMs();
        if (left < 1000) break;
        ethernet->CurrentEthernetModule = record;
        probe->followEthernetModule();
        const ExchangeOptions options{.waitForAck = true,
                                      .timeoutS = int(std::min<qint64>(left / 1000, 2)),
                                      .end = PacketEnd::FirstLine};
        const Reply reply = co_await op.exchangeThrough(*probe, question, options);
        if (op.stopRequested()) {
            ethernet->CurrentEthernetModule = before;
            co_return;
        }
        QString identity = reply.text();
        identity.remove(QLatin1Char('\r'));
        identity.remove(QLatin1Char('\n'));
        record.Identity = identity;
    }
    // The selection outlives the search: the module the technician chose stays current, and
    // management requests go to where it answered this time.
    m_selected = 0;
    for (qsizetype i = 0; i < m_modules.size(); ++i) {
        if (!m_moduleKey.isEmpty() && m_modules.at(i).MACAddress == m_moduleKey) {
            m_selected = int(i) + 1;
            m_selectedModule = m_modules.at(i);
        }
    }
    ethernet->CurrentEthernetModule = m_selectedModule;
    emit modulesListed();
    if (m_modules.size() == 1) selectEthernetModule(1);
}

void EthernetModuleSetup::selectEthernetModule(int index) {
    if (index < 1 || index > m_modules.size()) return;
    m_selected = index;
    m_selectedModule = m_modules.at(index - 1);
    m_moduleKey = m_selectedModule.MACAddress.trimmed();
    if (EthernetPort* ethernet = port()) ethernet->CurrentEthernetModule = m_selectedModule;
    emit activeChanged();
    Communication::SaveEthernetSettings(m_ctx.settings, m_selectedModule);
    if (m_ctx.CurrentDriver) {
        m_ctx.CurrentDriver->useLink(LinkKind::Ethernet);
        m_ctx.CurrentDriver->followEthernetModule();
    }
}

bool EthernetModuleSetup::requireKey() {
    if (!m_moduleKey.isEmpty()) return true;
    m_ctx.dialogs.tell(QStringLiteral("Select Target Device"), SetupTitle, MsgIcon::Information);
    return false;
}

QCoro::Task<bool> EthernetModuleSetup::runSteps(Operation& op, QList<Step> steps) {
    for (const Step& step : steps) {
        const std::optional<QString> reply = co_await command(op, step.command);
        if (!reply) co_return false;
        const bool accepted = step.exactly ? *reply == QLatin1String("A") : !reply->isEmpty();
        if (!accepted && !step.failure.isEmpty()) {
            m_ctx.dialogs.tell(step.failure, step.title, step.icon);
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> EthernetModuleSetup::initialiseModule(Operation& op) {
    const QList<Step> steps{
        {QStringLiteral("L"), LoginFailed, SetupTitle},
        {QStringLiteral("SBR3"), QStringLiteral("Set Baud Rate Failed"), SetupTitle},
        {QStringLiteral("SPR0"), QStringLiteral("Set Parity Failed"), SetupTitle},
        {QStringLiteral("SBB1"), QStringLiteral("Set Data Width Failed"), SetupTitle},
        {QStringLiteral("SFC0"), QStringLiteral("Set Flow Control Failed"), SetupTitle},
        {QStringLiteral("SSE1"), QStringLiteral("Enable Soft Entry Failed"), SetupTitle},
        ownerNameStep(),
        deviceNameStep(),
    };
    const bool configured = co_await runSteps(op, steps);
    if (!configured) co_return;
    // A reboot whose login failed leaves the new settings unapplied: that failure, already
    // shown, is the outcome, never "OK".
    const bool rebooted = co_await reboot(op);
    if (!rebooted) co_return;
    co_await letModuleReboot(op, InitialiseRebootMs);
    co_await findModules(op);
    if (op.stopRequested()) co_return;
    m_ctx.dialogs.tell(QStringLiteral("Meter-Side Serial Port Setup OK"), SetupTitle,
                       MsgIcon::Information);
}

QCoro::Task<> EthernetModuleSetup::setupDeviceName(Operation& op) {
    const QList<Step> steps{
        {QStringLiteral("L"), LoginFailed, NameTitle, MsgIcon::Exclamation, true},
        ownerNameStep(),
        deviceNameStep(),
    };
    const bool named = co_await runSteps(op, steps);
    if (!named) co_return;
    m_ctx.dialogs.tell(QStringLiteral("Device Name Set OK"), SetupTitle, MsgIcon::Information);
}

QCoro::Task<bool> EthernetModuleSetup::reboot(Operation& op) {
    if (!requireKey()) co_return false;
    // The module goes down on "E" before it can answer, so only a stop fails the reboot.
    const QList<Step> steps{
        {QStringLiteral("L"), LoginFailed, SetupTitle},
        {QStringLiteral("E"), QString(), SetupTitle},
    };
    const bool rebooting = co_await runSteps(op, steps);
    co_return rebooting;
}

QCoro::Task<> EthernetModuleSetup::setIp(Operation& op, QString text) {
    if (!requireKey()) co_return;
    const QString address = text.trimmed();
    // A module told to take an address that is none is lost until someone resets it by hand.
    if (!isIPv4Address(address)) {
        m_ctx.dialogs.tell(QStringLiteral("Invalid IP Address"), SetupTitle, MsgIcon::Exclamation);
        co_return;
    }
    const QList<Step> steps{
        {QStringLiteral("L"), LoginFailed, SetupTitle, MsgIcon::Critical, true},
        {QStringLiteral("SIP") + address, QStringLiteral("Set IP Failed"), SetupTitle,
         MsgIcon::Critical, true},
        {QStringLiteral("E"), QString(), SetupTitle},
    };
    const bool rebooting = co_await runSteps(op, steps);
    if (!rebooting) co_return;
    co_await letModuleReboot(op, SetIpRebootMs);
    co_await findModules(op);
}

QCoro::Task<> EthernetModuleSetup::setDhcp(Operation& op, bool on) {
    if (!requireKey()) co_return;
    const QList<Step> steps{
        {QStringLiteral("L"), LoginFailed, SetupTitle, MsgIcon::Critical, true},
        {on ? QStringLiteral("SDH1") : QStringLiteral("SDH0"), QStringLiteral("Set DHCP Failed"),
         SetupTitle, MsgIcon::Critical, true},
        {QStringLiteral("E"), QString(), SetupTitle},
    };
    const bool rebooting = co_await runSteps(op, steps);
    if (!rebooting) co_return;
    // The module is searched again only once the technician has read that it reboots.
    co_await m_ctx.dialogs.ask(QStringLiteral("DHCP Configuration Set\rDevice Rebooting"),
                               SetupTitle, MsgIcon::Information);
    co_await letModuleReboot(op, DhcpRebootMs);
    co_await findModules(op);
}

QCoro::Task<> EthernetModuleSetup::flashStatusLeds(Operation& op) {
    co_await command(op, QStringLiteral("B"));
}

std::optional<QString> EthernetModuleSetup::generateIp(int random) {
    // The workstation's address on the network the module answered on, else its first one.
    QString local = m_selectedModule.InterfaceAddress;
    if (local.isEmpty() && port() && port()->interfaces) {
        for (const NetworkInterfaceInfo& nic : port()->interfaces()) {
            if (!nic.up || nic.loopback || !local.isEmpty()) continue;
            if (!nic.entries.isEmpty()) local = nic.entries.first().ip;
        }
    }
    if (local.isEmpty() && port()) local = port()->UDPCommand().localAddress();
    const std::optional<QString> proposal = proposeAddress(local, random);
    if (!proposal) m_ctx.dialogs.tell(QStringLiteral("Error Generating IP Address"));
    return proposal;
}

QCoro::Task<std::optional<QString>> EthernetModuleSetup::getIp(Operation& op) {
    if (!requireKey()) co_return std::nullopt;
    const std::optional<QString> login = co_await command(op, QStringLiteral("L"));
    if (!login) co_return std::nullopt;
    const std::optional<QString> answer = co_await command(op, QStringLiteral("GIP"));
    if (!answer) co_return std::nullopt;
    const QString reply = answer->mid(1).trimmed();
    if (!isIPv4Address(reply)) co_return std::nullopt;
    co_return reply;
}

QCoro::Task<QString> EthernetModuleSetup::testCommunication(Operation& op, QString text) {
    if (!port()) co_return QString();
    const std::unique_ptr<Instrument> probe =
        Instrument::forFamily(m_ctx.link, QStringLiteral("2600"));
    probe->useLink(LinkKind::Ethernet);
    probe->followEthernetModule();
    const ExchangeOptions options{
        .waitForAck = true,
        .timeoutS = 2,
        .end = text == QLatin1String("pa") ? PacketEnd::Acknowledgement : PacketEnd::FirstLine};
    const QString line = text + QLatin1Char('\r');
    const Reply reply = co_await op.exchangeThrough(*probe, line, options);
    co_return reply.text();
}
