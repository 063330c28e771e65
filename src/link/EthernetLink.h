#pragma once

#include "InstrumentLink.h"
#include "LinkStatus.h"
#include "platform/UdpSocket.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class Dialogs;
class SettingsStore;
struct LinkState;

// One serial-to-Ethernet module. The texts are kept trimmed: the module's records were
// fixed-width and blank-padded, and a padded address is no address.
struct EthernetModuleRecord {
    QString OwnerName;
    QString DeviceName;
    QString IPAddress;
    qint32 Port = 0;
    QString MACAddress;
    QString FindReply;
    QString Identity;
    QString DHCPState;
    QString StatusCharacter1;
    QString StatusCharacter2;
    // The workstation's interface the module answered the search on, and that network's
    // netmask; empty when the module was not found by a search of this run.
    QString InterfaceName;
    QString InterfaceAddress;
    QString InterfaceNetmask;
    QString InterfaceBroadcast;
};

// The width of the IP address field where the address is shown as the record always held it.
inline constexpr int IPAddressFieldWidth = 20;

// The Ethernet link's state: the data socket (UDPData) that carries instrument commands, the
// management socket (UDPCommand) of the module setup, the module the exchange talks to and the
// datagrams received for it. One for the whole program, made by main() over the real or the
// simulated network.
class EthernetPort : public QObject {
    Q_OBJECT
public:
    // The modules listen for management datagrams here.
    static constexpr quint16 DefaultManagementPort = 32767;

    EthernetPort(Clock& clock, Dialogs& dialogs, std::unique_ptr<UdpSocket> data,
                 std::unique_ptr<UdpSocket> command, QObject* parent = nullptr);
    ~EthernetPort() override;

    UdpSocket& UDPData() { return *m_data; }
    UdpSocket& UDPCommand() { return *m_command; }
    Clock& clock() { return m_clock; }
    Dialogs& dialogs() { return m_dialogs; }
    // Open once a command went to the current module; the socket's failures.
    LinkStatus& linkStatus() { return m_status; }

    // Reads every datagram waiting on the data socket. Only what comes from the current
    // module's address and data port joins UdpReceiveBuffer: anything else (another device,
    // a stray reply, an empty, binary or oversized datagram) is dropped and never becomes part
    // of an instrument's reply.
    void readDatagrams();

    EthernetModuleRecord CurrentEthernetModule;
    QString UdpReceiveBuffer;
    // Where the management search and commands go; tests move it off the well-known port.
    quint16 managementPort = DefaultManagementPort;
    // The workstation's network interfaces, asked afresh for each search.
    std::function<QList<NetworkInterfaceInfo>()> interfaces = systemNetworkInterfaces;
    // Makes the further sockets the management needs (one bound to each interface searched).
    std::function<std::unique_ptr<UdpSocket>()> createSocket = [] {
        return createSystemUdpSocket();
    };

private:
    Clock& m_clock;
    Dialogs& m_dialogs;
    std::unique_ptr<UdpSocket> m_data;
    std::unique_ptr<UdpSocket> m_command;
    LinkStatus m_status;
};

// A datagram larger than this is no reply of the module's: its serial side sends far less at
// once.
inline constexpr qsizetype MaxDatagramBytes = 8192;

namespace Communication {

// One command over UDP to the current module and its reply. Not sent when no module is chosen,
// when it lies outside the network it was found on, or when the socket fails (both after saying
// so in a message box); timed out when no complete reply came in time. Every wait is awaited on
// the link's clock, woken by the data socket's datagrams.
QCoro::Task<LinkReply> exchangeEthernet(LinkState& link, EthernetPort& port, QString command,
                                        ExchangeOptions options);
// Takes what the current module sends within quietMs (and what the receive buffer holds).
QCoro::Task<QString> drainEthernet(LinkState& link, EthernetPort& port, int quietMs);

// The stored module: "Ethernet_IP", "Ethernet_Port", "Ethernet_MAC" (defaults "", 0, "").
void LoadEthernetSettings(const SettingsStore& settings, EthernetModuleRecord& module);
// "DVM1_Interface" := "Ethernet", then the IP, port and MAC, trimmed.
void SaveEthernetSettings(SettingsStore& settings, const EthernetModuleRecord& module);

// Shows what a failed socket call says; host unreachable adds the subnet hint.
QCoro::Task<> reportSocketError(Dialogs& dialogs, UdpError error, int errorNumber);

}  // namespace Communication

// Four dot-separated decimal parts from 0 to 255, nothing else.
bool isIPv4Address(const QString& text);
// Both addresses lie in the network that the netmask cuts from them.
bool sameSubnet(const QString& a, const QString& b, const QString& netmask);

// The Ethernet route of a driver: its own copy of the module, made current before each
// exchange.
class EthernetInstrumentLink final : public InstrumentLink {
public:
    explicit EthernetInstrumentLink(LinkState& link) : m_link(link) {}

    LinkKind kind() const override { return LinkKind::Ethernet; }
    QCoro::Task<LinkReply> send(QString command, ExchangeOptions options) override;
    // "Ethernet ", CR LF and the module's address in its 20-character field.
    QString describe() const override;
    QString name() const override { return QStringLiteral("Ethernet ") + m_module.IPAddress; }
    QString condition() const override;
    QCoro::Task<QString> drain(int quietMs) override;

    void setModule(const EthernetModuleRecord& module) { m_module = module; }
    const EthernetModuleRecord& module() const { return m_module; }

private:
    LinkState& m_link;
    EthernetModuleRecord m_module;
};
