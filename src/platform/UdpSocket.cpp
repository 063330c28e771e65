/*
 * Provides two UdpSocket implementations. QtUdpSocket wraps a QUdpSocket, forwards its readyRead
 * signal, and turns its errors into UdpError values through setError. MemoryUdpSocket registers
 * itself in its MemoryUdpNetwork's list. Its bind checks for port clashes among the registered
 * sockets. Its send logs the datagram in the network's sent list and schedules delivery with a
 * zero-delay callAfter on the network's clock to each matching bound socket. When the network is
 * destroyed it detaches its sockets, so a socket that outlives the network leaves the list alone.
 * systemNetworkInterfaces copies QNetworkInterface data into plain structs holding IPv4 addresses
 * only.
 */
#include "UdpSocket.h"

#include "Clock.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include <deque>

namespace {

class QtUdpSocket final : public UdpSocket {
public:
    explicit QtUdpSocket(QObject* parent) : UdpSocket(parent) {
        // Callers connect to UdpSocket::readyRead, so this socket's own signal is passed through.
        connect(&m_socket, &QUdpSocket::readyRead, this, &UdpSocket::readyRead);
    }

    bool bind(const QString& address, quint16 port) override {
        // A QUdpSocket binds only from the unconnected state, so binding again closes the earlier
        // binding first.
        if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.close();
        const QHostAddress host =
            address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address);
        if (!m_socket.bind(host, port)) return failed();
        return true;
    }

    bool send(const QByteArray& data, const QString& host, quint16 port) override {
        const QHostAddress to(host);
        // QHostAddress parses literal addresses only, so a host name fails here rather than being
        // looked up.
        if (to.isNull()) {
            setError(UdpError::Other, int(QAbstractSocket::HostNotFoundError),
                     QStringLiteral("Invalid address"));
            return false;
        }
        // The first send on an unbound socket binds it to any IPv4 address and a system-chosen
        // port.
        if (m_socket.state() == QAbstractSocket::UnconnectedState &&
            !m_socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
            return failed();
        if (m_socket.writeDatagram(data, to, port) < 0) return failed();
        return true;
    }

    bool hasPendingDatagrams() const override {
        // Reports false while the socket is unbound.
        return m_socket.state() == QAbstractSocket::BoundState && m_socket.hasPendingDatagrams();
    }

    std::optional<Datagram> read() override {
        if (!hasPendingDatagrams()) return std::nullopt;
        const QNetworkDatagram received = m_socket.receiveDatagram();
        if (!received.isValid()) return std::nullopt;
        bool ok = false;
        const quint32 v4 = received.senderAddress().toIPv4Address(&ok);
        return Datagram{received.data(),
                        ok ? QHostAddress(v4).toString() : received.senderAddress().toString(),
                        quint16(received.senderPort())};
    }

    void close() override { m_socket.close(); }
    QString localAddress() const override { return m_socket.localAddress().toString(); }
    quint16 localPort() const override { return m_socket.localPort(); }

private:
    bool failed() {
        // A send refused for want of a route is what the workstation says when the module is
        // outside every network it is on.
        const auto error = m_socket.error();
        // Only QAbstractSocket::NetworkError maps to HostUnreachable; every other error maps to
        // Other.
        setError(error == QAbstractSocket::NetworkError ? UdpError::HostUnreachable
                                                        : UdpError::Other,
                 int(error), m_socket.errorString());
        return false;
    }

    QUdpSocket m_socket;
};

bool isBroadcast(const QString& host) { return host.endsWith(QLatin1String(".255")); }

}  // namespace

std::unique_ptr<UdpSocket> createSystemUdpSocket(QObject* parent) {
    return std::make_unique<QtUdpSocket>(parent);
}

QList<NetworkInterfaceInfo> systemNetworkInterfaces() {
    QList<NetworkInterfaceInfo> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        NetworkInterfaceInfo info;
        info.name = nic.humanReadableName();
        const auto flags = nic.flags();
        // An interface counts as up only when it is both up and running.
        info.up = flags.testFlag(QNetworkInterface::IsUp) &&
                  flags.testFlag(QNetworkInterface::IsRunning);
        info.canBroadcast = flags.testFlag(QNetworkInterface::CanBroadcast);
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            // A null broadcast address is stored as "".
            info.entries.append({entry.ip().toString(), entry.netmask().toString(),
                                 entry.broadcast().isNull() ? QString()
                                                            : entry.broadcast().toString()});
        }
        result.append(info);
    }
    return result;
}

class MemoryUdpSocket final : public UdpSocket {
public:
    MemoryUdpSocket(MemoryUdpNetwork& network, QObject* parent)
        : UdpSocket(parent), m_network(network) {
        // Registration lets bind find clashes and lets send find receivers.
        m_network.m_sockets.append(this);
    }
    ~MemoryUdpSocket() override {
        // Once detached, the network and its list may already be gone, so the list is not touched.
        if (m_attached) m_network.m_sockets.removeAll(this);
    }

    void detach() { m_attached = false; }

    bool bind(const QString& address, quint16 port) override {
        const QString wanted = address.isEmpty() ? QStringLiteral("0.0.0.0") : address;
        // Port 0 never clashes: it takes the next port in the counter, which starts at 40000. A
        // clash needs the same port and either the same address or a wildcard on either side.
        if (port != 0) {
            for (MemoryUdpSocket* other : std::as_const(m_network.m_sockets)) {
                if (other != this && other->m_bound && other->m_port == port &&
                    (other->m_address == wanted || other->m_address == QLatin1String("0.0.0.0") ||
                     wanted == QLatin1String("0.0.0.0"))) {
                    setError(UdpError::Other, 8, QStringLiteral("Address in use"));
                    return false;
                }
            }
        }
        m_address = wanted;
        m_port = port != 0 ? port : m_network.m_nextPort++;
        m_bound = true;
        return true;
    }

    bool send(const QByteArray& data, const QString& host, quint16 port) override {
        // The socket binds before the reachability check, so a refused send still leaves it bound.
        if (!m_bound) bind(QString(), 0);
        // A refused send is not recorded in the sent list.
        if (!m_network.m_unreachable.isEmpty() && host == m_network.m_unreachable) {
            setError(UdpError::HostUnreachable, 7, QStringLiteral("Network unreachable"));
            return false;
        }
        const QString from =
            m_address == QLatin1String("0.0.0.0") ? QStringLiteral("127.0.0.1") : m_address;
        // The datagram is logged even when no socket receives it.
        m_network.m_sent.append({from, m_port, host, port, data});
        for (MemoryUdpSocket* other : std::as_const(m_network.m_sockets)) {
            if (!other->m_bound || other->m_port != port) continue;
            // A socket receives when the datagram is a broadcast, is addressed to its bound
            // address, or the socket is bound to the wildcard.
            const bool reaches = isBroadcast(host) || host == other->m_address ||
                                 other->m_address == QLatin1String("0.0.0.0");
            if (!reaches) continue;
            // The receiver may be destroyed or closed before the clock runs this callback; the
            // QPointer and the m_bound check cover both cases.
            QPointer<MemoryUdpSocket> target(other);
            const Datagram datagram{data, from, m_port};
            m_network.m_clock.callAfter(0, other, [target, datagram] {
                if (!target || !target->m_bound) return;
                target->m_queue.push_back(datagram);
                emit target->readyRead();
            });
        }
        return true;
    }

    bool hasPendingDatagrams() const override { return !m_queue.empty(); }

    std::optional<Datagram> read() override {
        if (m_queue.empty()) return std::nullopt;
        Datagram datagram = m_queue.front();
        m_queue.pop_front();
        return datagram;
    }

    // The socket stays registered. Deliveries still pending on the clock are dropped by the
    // m_bound check.
    void close() override {
        m_bound = false;
        m_queue.clear();
    }
    QString localAddress() const override { return m_address; }
    // The address survives close, but the port reads 0 while the socket is unbound.
    quint16 localPort() const override { return m_bound ? m_port : 0; }

private:
    MemoryUdpNetwork& m_network;
    bool m_attached = true;
    bool m_bound = false;
    QString m_address;
    quint16 m_port = 0;
    std::deque<Datagram> m_queue;
};

MemoryUdpNetwork::~MemoryUdpNetwork() {
    // Sockets can outlive the network; after detaching, their destructors no longer reach into
    // m_sockets.
    for (MemoryUdpSocket* socket : std::as_const(m_sockets)) socket->detach();
}

std::unique_ptr<UdpSocket> MemoryUdpNetwork::createSocket(QObject* parent) {
    return std::make_unique<MemoryUdpSocket>(*this, parent);
}
