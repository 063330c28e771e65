#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class Clock;
class MemoryUdpSocket;

// One datagram as it came in, with where it came from.
struct Datagram {
    QByteArray data;
    QString senderAddress;  // dotted IPv4
    quint16 senderPort = 0;
};

enum class UdpError { None, HostUnreachable, Other };

// The UDP socket the Ethernet link and the module management talk through. The real one is a
// QUdpSocket (QtUdpSocket); tests on virtual time use MemoryUdpNetwork, whose datagrams travel
// on the Clock's time line.
class UdpSocket : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // address "" binds every IPv4 address; port 0 takes whatever the system gives.
    virtual bool bind(const QString& address, quint16 port) = 0;
    // Sends one datagram; an unbound socket binds to any address and port first.
    virtual bool send(const QByteArray& data, const QString& host, quint16 port) = 0;
    virtual bool hasPendingDatagrams() const = 0;
    virtual std::optional<Datagram> read() = 0;
    virtual void close() = 0;
    virtual QString localAddress() const = 0;
    virtual quint16 localPort() const = 0;

    // The error of the last call that failed, with the platform's number and words for it.
    UdpError error() const { return m_error; }
    int errorNumber() const { return m_errorNumber; }
    QString errorText() const { return m_errorText; }

signals:
    void readyRead();

protected:
    void setError(UdpError error, int number = 0, const QString& text = QString()) {
        m_error = error;
        m_errorNumber = number;
        m_errorText = text;
    }

private:
    UdpError m_error = UdpError::None;
    int m_errorNumber = 0;
    QString m_errorText;
};

// A QUdpSocket, broadcast allowed.
std::unique_ptr<UdpSocket> createSystemUdpSocket(QObject* parent = nullptr);

// What the management search needs to know of one network interface of the workstation.
struct NetworkAddressEntry {
    QString ip;
    QString netmask;
    QString broadcast;  // "" when the interface has none
};
struct NetworkInterfaceInfo {
    QString name;
    bool up = false;
    bool canBroadcast = false;
    bool loopback = false;
    QList<NetworkAddressEntry> entries;  // IPv4 only
};

// Every interface of the workstation with its IPv4 addresses (QNetworkInterface).
QList<NetworkInterfaceInfo> systemNetworkInterfaces();

// Sockets that exchange datagrams in memory: delivery is one callAfter(0) away on the clock, so
// tests on VirtualClock see every datagram in order and at once. A datagram to an address ending
// in ".255" reaches every socket bound to that port.
class MemoryUdpNetwork {
public:
    explicit MemoryUdpNetwork(Clock& clock) : m_clock(clock) {}
    ~MemoryUdpNetwork();

    std::unique_ptr<UdpSocket> createSocket(QObject* parent = nullptr);
    // Datagrams to this host fail at the send, as on a route the workstation does not have.
    void setUnreachable(const QString& host) { m_unreachable = host; }

    // Every datagram sent through the network, in order: (to host, to port, data).
    struct Sent {
        QString fromAddress;
        quint16 fromPort;
        QString toHost;
        quint16 toPort;
        QByteArray data;
    };
    const QList<Sent>& sent() const { return m_sent; }
    void clearSent() { m_sent.clear(); }

private:
    friend class MemoryUdpSocket;
    Clock& m_clock;
    QList<MemoryUdpSocket*> m_sockets;
    quint16 m_nextPort = 40000;
    QString m_unreachable;
    QList<Sent> m_sent;
};
