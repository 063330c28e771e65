/*
 * Simulates a serial-to-Ethernet module on two UDP sockets. Management datagrams are logged and
 * then answered by answer, which keeps the addressing, login, pending-IP and reboot state. A
 * reboot makes both sockets discard what arrives for RebootMs. Data datagrams feed the instrument
 * through a SimLineEngine. The instrument's replies come back through fromSerial, which packs them
 * into datagrams for the last sender and splits them at each newline, at MaxPacket bytes, or after
 * PackIdleMs of quiet.
 */
#include "sim/SimEthernetModule.h"

#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "sim/SimInstrument.h"

namespace {
const QString Accepted = QStringLiteral("A");
const QString Refused = QStringLiteral("N");
// A line not yet ended goes out after this much quiet on the serial side.
constexpr int PackIdleMs = 12;

// There must be four parts, each one to three characters long and reading 0 to 255. A part of 256
// or "0001" fails.
bool isDottedQuad(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255) return false;
    }
    return true;
}

bool oneDigit(const QString& text) { return text.size() == 1 && text.at(0).isDigit(); }
}  // namespace

SimEthernetModule::SimEthernetModule(SimInstrument& instrument, Clock& clock,
                                     std::unique_ptr<UdpSocket> management,
                                     std::unique_ptr<UdpSocket> data, QObject* parent)
    : QObject(parent),
      m_instrument(instrument),
      m_clock(clock),
      m_management(std::move(management)),
      m_data(std::move(data)),
      m_serial(instrument, clock) {
    m_serial.setBaud(9600);
    // Everything the instrument writes on its serial line reaches fromSerial to be packed into
    // datagrams.
    m_serial.setSink([this](const QByteArray& bytes) { fromSerial(bytes); });
    connect(m_management.get(), &UdpSocket::readyRead, this, &SimEthernetModule::onManagement);
    connect(m_data.get(), &UdpSocket::readyRead, this, &SimEthernetModule::onData);
}

SimEthernetModule::~SimEthernetModule() = default;

bool SimEthernetModule::start(const QString& address, quint16 managementPort, quint16 dataPort) {
    m_address = address;
    // The data socket is bound only if the management bind succeeded. The address is kept either
    // way, and GIP reports it until SIP and a reboot replace it.
    return m_management->bind(address, managementPort) && m_data->bind(address, dataPort);
}

quint16 SimEthernetModule::managementPort() const { return m_management->localPort(); }
quint16 SimEthernetModule::dataPort() const { return m_data->localPort(); }

QString SimEthernetModule::serialSettings() const {
    return QStringLiteral("SBR%1 SPR%2 SBB%3 SFC%4 SSE%5")
        .arg(m_baud, m_parity, m_width, m_flow, m_softEntry);
}

QString SimEthernetModule::searchReply() const {
    // "A", MAC, "/", data port, "/", five status characters (the fourth the DHCP state), the
    // firmware, "/", the link type, "/", owner, "/", device.
    return QStringLiteral("A%1/%2/01S%3%4V6.1/SERIAL/%5/%6")
        .arg(m_mac)
        .arg(dataPort())
        .arg(m_dhcp ? QLatin1Char('I') : QLatin1Char('M'))
        .arg(m_loggedIn ? QLatin1Char('1') : QLatin1Char('0'))
        .arg(m_owner, m_device);
}

void SimEthernetModule::onManagement() {
    while (const std::optional<Datagram> datagram = m_management->read()) {
        const QString command = QString::fromLatin1(datagram->data);
        m_log.push_back(command);
        m_logCharacters += command.size();
        // The oldest entries are dropped until both limits hold. The newest entry always stays,
        // even one that alone exceeds MaxLogCharacters.
        while (m_log.size() > 1 && (qsizetype(m_log.size()) > MaxLogEntries ||
                                    m_logCharacters > MaxLogCharacters)) {
            m_logCharacters -= m_log.front().size();
            m_log.pop_front();
        }
        // A rebooting module still logs what it receives but answers nothing.
        if (m_clock.monotonicMs() < m_deafUntil) continue;
        const QString reply = answer(command);
        if (!reply.isEmpty())
            m_management->send(reply.toLatin1(), datagram->senderAddress, datagram->senderPort);
    }
}

QString SimEthernetModule::answer(const QString& command) {
    if (command == QLatin1String("X")) return searchReply();
    if (command.startsWith(QLatin1Char('W'))) {
        // Only the module whose MAC text it names answers; the others stay silent.
        m_addressed = command.mid(1) == m_mac;
        return m_addressed ? Accepted : QString();
    }
    // Any command other than X or W is ignored unless the datagram just before it was a matching
    // W. A W naming another MAC clears the addressing.
    if (!m_addressed) return QString();
    // The addressing holds for one command: every command comes after its own "W".
    m_addressed = false;
    // Refused prefixes are checked before the login, so even "L" can be refused this way.
    for (const QString& prefix : std::as_const(m_refused)) {
        if (command.startsWith(prefix)) return Refused;
    }
    if (command == QLatin1String("L")) {
        m_loggedIn = !m_loginRefused;
        return m_loggedIn ? Accepted : Refused;
    }
    if (command == QLatin1String("B")) return Accepted;
    if (command == QLatin1String("GIP"))
        return Accepted + (m_ipSetting.isEmpty() ? m_address : m_ipSetting);
    // L, B and GIP work without a login, but every command below needs one.
    if (!m_loggedIn) return Refused;

    // The setting commands have three-character keywords, so the value is whatever follows, as in
    // "SBR5" giving "5".
    const QString value = command.mid(3);
    if (command == QLatin1String("E")) {
        ++m_reboots;
        m_loggedIn = false;
        m_deafUntil = m_clock.monotonicMs() + RebootMs;
        // The address is the module's from the reboot on; on loopback it keeps answering where
        // it is, so the program finds it again.
        if (!m_pendingIp.isEmpty()) m_ipSetting = m_pendingIp;
        m_pendingIp.clear();
        return Accepted;
    }
    QString* setting = nullptr;
    if (command.startsWith(QLatin1String("SBR"))) setting = &m_baud;
    if (command.startsWith(QLatin1String("SPR"))) setting = &m_parity;
    if (command.startsWith(QLatin1String("SBB"))) setting = &m_width;
    if (command.startsWith(QLatin1String("SFC"))) setting = &m_flow;
    if (command.startsWith(QLatin1String("SSE"))) setting = &m_softEntry;
    if (setting) {
        if (!oneDigit(value)) return Refused;
        *setting = value;
        return Accepted;
    }
    if (command.startsWith(QLatin1String("SON")) || command.startsWith(QLatin1String("SDN"))) {
        // Owner and device names must be one to eight characters long.
        if (value.isEmpty() || value.size() > 8) return Refused;
        (command.startsWith(QLatin1String("SON")) ? m_owner : m_device) = value;
        return Accepted;
    }
    if (command.startsWith(QLatin1String("SIP"))) {
        if (!isDottedQuad(value)) return Refused;
        // The new address takes effect only at the reboot "E". A second SIP before the reboot
        // replaces the first.
        m_pendingIp = value;
        return Accepted;
    }
    if (command == QLatin1String("SDH1") || command == QLatin1String("SDH0")) {
        m_dhcp = command.endsWith(QLatin1Char('1'));
        return Accepted;
    }
    return Refused;
}

void SimEthernetModule::onData() {
    while (const std::optional<Datagram> datagram = m_data->read()) {
        if (m_dataSilent || m_clock.monotonicMs() < m_deafUntil) continue;
        // The first datagram always counts as a new peer, because the peer starts with an empty
        // address and port 0.
        if (datagram->senderAddress != m_peerAddress || datagram->senderPort != m_peerPort) {
            // Another program took over the link: what the serial side still sends is not its.
            m_peerAddress = datagram->senderAddress;
            m_peerPort = datagram->senderPort;
            m_serial.restart();
            m_packet.clear();
        }
        m_serial.receive(datagram->data);
    }
}

void SimEthernetModule::fromSerial(const QByteArray& bytes) {
    if (m_dataSilent) return;
    for (char byte : bytes) {
        m_packet.append(byte);
        // A newline or a full MaxPacket sends the packet at once, and the bytes after it start the
        // next packet.
        if (byte == '\n' || m_packet.size() >= MaxPacket) flush();
    }
    if (m_packet.isEmpty()) return;
    // Each call bumps the generation, so only the timer set by the last bytes flushes. The partial
    // packet goes out 12 ms after the serial side falls quiet.
    const quint64 generation = ++m_packetGeneration;
    m_clock.callAfter(PackIdleMs, this, [this, generation] {
        if (generation == m_packetGeneration) flush();
    });
}

void SimEthernetModule::flush() {
    // This bump also voids a quiet timer still pending for the bytes being sent now.
    ++m_packetGeneration;
    // Until a data datagram has named a peer, the bytes stay in the packet.
    if (m_packet.isEmpty() || m_peerPort == 0) return;
    m_data->send(m_packet, m_peerAddress, m_peerPort);
    m_packet.clear();
}
