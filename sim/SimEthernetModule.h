#pragma once

#include "sim/SimLineEngine.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>

class Clock;
class SimInstrument;
class UdpSocket;
struct Datagram;

// The serial-to-Ethernet module inside an instrument, on two UDP sockets: the management
// protocol (search "X", addressing "W" + MAC, login "L", the serial, name, IP and DHCP
// settings, reboot "E", LED flash "B", "GIP") and the data port, whose datagrams go to the
// instrument over a paced serial side and whose replies come back split over datagrams, a line
// or 64 characters at a time, as a real module packs them.
class SimEthernetModule : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultDataPort = 10001;
    // How long a rebooting module stays deaf.
    static constexpr int RebootMs = 2000;
    // The serial side packs at most this much into one datagram.
    static constexpr int MaxPacket = 64;

    // Binds the management socket to managementPort and the data socket to dataPort (0: any)
    // on address. The instrument and the sockets must outlive the module.
    SimEthernetModule(SimInstrument& instrument, Clock& clock,
                      std::unique_ptr<UdpSocket> management,
                      std::unique_ptr<UdpSocket> data, QObject* parent = nullptr);
    ~SimEthernetModule() override;

    bool start(const QString& address, quint16 managementPort, quint16 dataPort);

    QString address() const { return m_address; }
    quint16 managementPort() const;
    quint16 dataPort() const;
    QString mac() const { return m_mac; }
    void setMac(const QString& mac) { m_mac = mac; }

    // The serial side toward the instrument (9600 baud unless set otherwise).
    SimLineEngine& serialSide() { return m_serial; }

    // Settings as the module holds them.
    QString ownerName() const { return m_owner; }
    QString deviceName() const { return m_device; }
    bool dhcp() const { return m_dhcp; }
    // The address set with "SIP", in force since the last reboot.
    QString ipSetting() const { return m_ipSetting; }
    QString serialSettings() const;
    int reboots() const { return m_reboots; }

    // Management commands starting with this text are refused ("N").
    void refuse(const QString& commandPrefix) { m_refused.insert(commandPrefix); }
    // The login is refused: every command after it too.
    void setLoginRefused(bool refused) { m_loginRefused = refused; }
    // The data port stops answering (power cut in the middle of an exchange).
    void setDataSilent(bool silent) { m_dataSilent = silent; }
    // The management datagrams received, in order: the latest MaxLogEntries of them, and no
    // more than MaxLogCharacters in all, so a long run or a flood of large datagrams cannot grow
    // the simulator without end.
    static constexpr qsizetype MaxLogEntries = 20000;
    static constexpr qsizetype MaxLogCharacters = 2 * 1024 * 1024;
    QStringList managementLog() const { return QStringList(m_log.begin(), m_log.end()); }

private:
    void onManagement();
    void onData();
    QString answer(const QString& command);
    QString searchReply() const;
    void fromSerial(const QByteArray& bytes);
    void flush();

    SimInstrument& m_instrument;
    Clock& m_clock;
    std::unique_ptr<UdpSocket> m_management;
    std::unique_ptr<UdpSocket> m_data;
    SimLineEngine m_serial;
    QString m_address;
    QString m_mac = QStringLiteral("0080A3B1C2D3");
    QString m_owner = QStringLiteral("Factory");
    QString m_device = QStringLiteral("XPort");
    QString m_pendingIp;
    QString m_ipSetting;
    bool m_dhcp = false;
    QString m_baud = QStringLiteral("7");
    QString m_parity = QStringLiteral("0");
    QString m_width = QStringLiteral("1");
    QString m_flow = QStringLiteral("0");
    QString m_softEntry = QStringLiteral("0");
    bool m_addressed = false;
    bool m_loggedIn = false;
    bool m_loginRefused = false;
    bool m_dataSilent = false;
    qint64 m_deafUntil = 0;
    int m_reboots = 0;
    QSet<QString> m_refused;
    std::deque<QString> m_log;
    qsizetype m_logCharacters = 0;
    // The program's end of the data link: replies go where the last command came from.
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    QByteArray m_packet;
    quint64 m_packetGeneration = 0;
};
