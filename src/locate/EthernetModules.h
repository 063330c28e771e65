#pragma once

#include "drivers/InstrumentSession.h"
#include "link/EthernetLink.h"
#include "platform/Dialogs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

struct Context;

// The module management protocol and the configuration actions of the Ethernet module window,
// without widgets. Management datagrams are plain text without terminator, to the modules'
// management port; a module answers a command only after "W" + its MAC text has addressed it.

// One search reply read into a record: "A", MAC, "/", port, "/", five status characters (the
// fourth the DHCP state), text, "/", text, "/", owner, "/", device. Reading stops at the first
// missing "/", leaving the rest blank. Nothing when the reply does not begin with "A".
std::optional<EthernetModuleRecord> parseSearchReply(const QString& reply,
                                                     const QString& senderAddress);

// Where one search datagram goes: a broadcast address, sent from a socket bound to the
// interface's own address (empty for the search of the "EthernetBroadcast" setting, which goes
// from the management socket).
struct ManagementTarget {
    QString broadcast;
    QString interfaceName;
    QString interfaceAddress;
    QString netmask;
};
// The broadcast of every up, broadcast-capable IPv4 interface (loopback left out), then the
// configured address; each address once.
QList<ManagementTarget> managementTargets(const QList<NetworkInterfaceInfo>& interfaces,
                                          const QString& configuredBroadcast);

// The "DHCP" column: "Off" for "M", "OK" for "I", "Failed" otherwise.
QString dhcpColumn(const QString& state);

// An address in the workstation's own network for "Generate": the local address up to its third
// ".", then its last part + 1 + random (0 to 9), wrapped so that it stays a host address (1 to
// 254). Nothing when the local address is no IPv4 address or leaves no room above it.
std::optional<QString> proposeAddress(const QString& localAddress, int random);

// The module search, the addressed management commands and every action of the window. The
// window shows the list and the active module through the signals. An action that runs inside
// an operation ends at its next step once the operation is asked to stop (its window was
// closed): nothing more goes to the module, no failure is shown for what was left undone, and
// the active module stays what it was before the search.
class EthernetModuleSetup : public QObject {
    Q_OBJECT
public:
    explicit EthernetModuleSetup(Context& ctx, QObject* parent = nullptr);
    ~EthernetModuleSetup() override;

    // Broadcast search; true when at least one module answered with a MAC.
    QCoro::Task<bool> searchModules();
    // One addressed management command: its reply when accepted ("A..."), else "". Only a
    // reply from the selected module's address counts.
    QCoro::Task<QString> sendModuleCommand(QString command);

    // "Find Modules": the search (at most 32 replies), each module's instrument asked who it is
    // (2 s in all), a lone module selected.
    QCoro::Task<> findModules(Operation& op);
    // 1-based, as the list shows them; outside the list it is ignored.
    void selectEthernetModule(int index);

    QCoro::Task<> initialiseModule(Operation& op);
    QCoro::Task<> setupDeviceName(Operation& op);
    // False when it did not get as far as the reboot command (no module selected, login
    // refused, the operation stopped), after saying so where there is something to say.
    QCoro::Task<bool> reboot(Operation& op);
    QCoro::Task<> setIp(Operation& op, QString text);
    QCoro::Task<> setDhcp(Operation& op, bool on);
    QCoro::Task<> flashStatusLeds(Operation& op);
    // "Generate": the proposal, or nothing after saying so.
    std::optional<QString> generateIp(int random);
    // "Get IP": the module's own idea of its address, when it gives a valid one.
    QCoro::Task<std::optional<QString>> getIp(Operation& op);
    // The test line: text + CR to the instrument behind the current module.
    QCoro::Task<QString> testCommunication(Operation& op, QString text);

    const QList<EthernetModuleRecord>& modules() const { return m_modules; }
    QString moduleKey() const { return m_moduleKey; }
    int selectedIndex() const { return m_selected; }
    // Null where the program has no Ethernet link.
    EthernetPort* port() const;

signals:
    // The list was rebuilt from a search (empty when nothing answered).
    void modulesListed();
    // CurrentEthernetModule changed: the active module's labels follow.
    void activeChanged();

private:
    // One management command of a sequence and the box that says the module refused it. With
    // no failure text, whatever the module answers the sequence goes on.
    struct Step {
        QString command;
        QString failure;
        QString title;
        MsgIcon icon = MsgIcon::Exclamation;
        // Only a reply of "A" alone is taken; otherwise any reply beginning with "A".
        bool exactly = false;
    };
    static Step ownerNameStep();
    static Step deviceNameStep();
    // The steps in order, up to the first one refused, whose box is shown. False when one was
    // refused or op was asked to stop.
    QCoro::Task<bool> runSteps(Operation& op, QList<Step> steps);
    bool requireKey();
    // A management command inside op: nothing when op was asked to stop, before the command
    // (which is then not sent) or while it waited for its reply.
    QCoro::Task<std::optional<QString>> command(Operation& op, QString text);
    // "L" answered exactly "A"; nothing when op was asked to stop.
    QCoro::Task<std::optional<bool>> loginExactly(Operation& op);
    // One datagram to the selected module and the first reply from its address (1 s).
    QCoro::Task<QString> askModule(UdpSocket* socket, QString target, QString text);
    // The module reboots meanwhile; a stop request ends the wait early.
    QCoro::Task<> letModuleReboot(Operation& op, int ms);
    QString configuredBroadcast() const;
    UdpSocket* socketFor(const EthernetModuleRecord& module, QString* target);

    Context& m_ctx;
    QList<EthernetModuleRecord> m_modules;
    QString m_moduleKey;
    int m_selected = 0;
    EthernetModuleRecord m_selectedModule;
    // The sockets bound to the interfaces of the last search; management commands to a module
    // found on one go out through it.
    QList<std::pair<ManagementTarget, std::shared_ptr<UdpSocket>>> m_interfaceSockets;
};
