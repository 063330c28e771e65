/*
 * Carries instrument commands over UDP to one serial-to-Ethernet module. EthernetInstrumentLink
 * copies its own module into the shared EthernetPort, then exchangeEthernet waits the gap since
 * the last exchange, clears what came earlier, sends the command with a CR and collects datagrams
 * until the reply has its ending shape or the time runs out. readDatagrams is the one filter
 * between the data socket and UdpReceiveBuffer, run both on readyRead and on every poll. Text past
 * a reply's end goes back to the front of that buffer, so the check before the next command sees
 * it. The file also loads and saves the stored module and checks IPv4 addresses and subnets.
 */
#include "EthernetLink.h"

#include "LinkState.h"
#include "SerialLink.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/WireLog.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {
constexpr int PollMs = 50;
// 20 polls per second at 50 ms each.
constexpr int PollsPerSecond = 1000 / PollMs;
constexpr QChar CR = QLatin1Char('\r');
// Host-unreachable is shown as the Windows socket error number (WSAEHOSTUNREACH), ahead of the
// subnet hint, so the text is the same on every workstation a lab uses.
constexpr int HostUnreachableNumber = 10065;

QString key(const char* name) { return QString::fromLatin1(name); }

std::optional<quint32> ipv4Value(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    quint32 value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return std::nullopt;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        }
        const int number = part.toInt();
        if (number > 255) return std::nullopt;
        value = (value << 8) | quint32(number);
    }
    return value;
}

// PacketEndCondition 0: a line has come. 1: the first "*" is followed by a digit and a CR.
bool replyComplete(const QString& reply, qint16 packetEnd) {
    // For end 1, "12.5 *3\r" is complete, while "*\r" and a "*3" with no CR yet are not; only the
    // first "*" is looked at.
    if (packetEnd == 0) return reply.contains(CR);
    // Any other end value never completes, so such a wait always runs to its deadline.
    if (packetEnd != 1) return false;
    const qsizetype star = reply.indexOf(QLatin1Char('*'));
    if (star < 0 || star + 2 >= reply.size()) return false;
    return reply.at(star + 1).isDigit() && reply.at(star + 2) == CR;
}
}  // namespace

bool isIPv4Address(const QString& text) { return ipv4Value(text).has_value(); }

bool sameSubnet(const QString& a, const QString& b, const QString& netmask) {
    const auto first = ipv4Value(a);
    const auto second = ipv4Value(b);
    const auto mask = ipv4Value(netmask);
    if (!first || !second || !mask) return false;
    return (*first & *mask) == (*second & *mask);
}

EthernetPort::EthernetPort(Clock& clock, Dialogs& dialogs, std::unique_ptr<UdpSocket> data,
                           std::unique_ptr<UdpSocket> command, QObject* parent)
    : QObject(parent),
      m_clock(clock),
      m_dialogs(dialogs),
      m_data(std::move(data)),
      m_command(std::move(command)) {
    // Hooked to readyRead so datagrams move into the buffer as they arrive, between exchanges too.
    connect(m_data.get(), &UdpSocket::readyRead, this, &EthernetPort::readDatagrams);
}

EthernetPort::~EthernetPort() = default;

void EthernetPort::readDatagrams() {
    // The sender must match the trimmed address text and the module's data port exactly.
    const QString moduleAddress = CurrentEthernetModule.IPAddress.trimmed();
    while (const std::optional<Datagram> datagram = m_data->read()) {
        const bool fromModule = datagram->senderAddress == moduleAddress &&
                                datagram->senderPort == CurrentEthernetModule.Port;
        const QByteArray& bytes = datagram->data;
        if (!fromModule || bytes.isEmpty() || bytes.size() > MaxDatagramBytes ||
            bytes.contains('\0')) {
            qCDebug(lcWire) << "UDP dropped" << bytes.size() << "bytes from"
                            << datagram->senderAddress << datagram->senderPort;
            continue;
        }
        // Latin-1 turns each byte into one character, so byte and character counts agree.
        UdpReceiveBuffer += QString::fromLatin1(bytes);
    }
}

namespace Communication {

QCoro::Task<> reportSocketError(Dialogs& dialogs, UdpError error, int errorNumber) {
    if (error == UdpError::HostUnreachable) {
        const QString text = QStringLiteral("Error ") + QString::number(HostUnreachableNumber) +
                             CR + QStringLiteral("PC and Meter must be in the same subnet");
        co_await dialogs.ask(text, QString(), MsgIcon::Exclamation);
        co_return;
    }
    const QString text = QStringLiteral("Error ") + QString::number(errorNumber);
    co_await dialogs.ask(text);
}

QCoro::Task<LinkReply> exchangeEthernet(LinkState& link, EthernetPort& port, QString command,
                                        ExchangeOptions options) {
    Clock& clock = link.clock;
    LinkReply result;
    // Set before any early return so that every result says whether a reply was awaited.
    result.waited = options.waitForAck;
    const EthernetModuleRecord& module = port.CurrentEthernetModule;
    const QString host = module.IPAddress.trimmed();
    // The port range is checked here because it is narrowed to quint16 below.
    if (host.isEmpty() || module.Port < 1 || module.Port > 65535) co_return result;
    if (!isIPv4Address(host)) co_return result;
    const quint16 modulePort = quint16(module.Port);

    // The module was found on a network whose mask we know: an address outside it cannot be
    // reached from that interface, which the socket would report as host unreachable.
    if (!module.InterfaceNetmask.isEmpty() &&
        !sameSubnet(host, module.InterfaceAddress, module.InterfaceNetmask)) {
        // Only a module found by a search of this run has a netmask; for one loaded from settings
        // this check is skipped.
        port.linkStatus().setError(LinkStatus::Error::OpenFailed,
                                   QStringLiteral("Ethernet module ") + host +
                                       QStringLiteral(" lies outside the network it was found on"));
        co_await reportSocketError(port.dialogs(), UdpError::HostUnreachable, 0);
        co_return result;
    }

    // Waits the gap gapBeforeSendMs asks for, then stamps the exchange so the next one measures
    // from this send.
    co_await ClockDelay(clock, gapBeforeSendMs(link, clock.monotonicMs()));
    link.LastExchangeTime = clock.monotonicMs();

    // Whatever the module sent before this command is no answer to it. Datagrams from anyone
    // else are dropped unread.
    UdpSocket& socket = port.UDPData();
    // Pending datagrams are pulled in first, so everything already sent counts as waiting text.
    port.readDatagrams();
    const QString waiting = std::exchange(port.UdpReceiveBuffer, QString());
    // When the line step calls the waiting text out of step, the command is not sent at all.
    if (link.step.strayBeforeSend(waiting, clock.monotonicMs())) {
        result.status = LinkReply::Status::OutOfStep;
        co_return result;
    }
    // Otherwise the earlier text is kept as dropped and the exchange goes on.
    link.dropped += waiting;

    // A refused send marks the link closed, records why, and shows the message box before
    // returning.
    if (!socket.send((command + CR).toLatin1(), host, modulePort)) {
        port.linkStatus().setOpen(false);
        port.linkStatus().setError(LinkStatus::Error::WriteFailed,
                                   QStringLiteral("Ethernet module ") + host +
                                       QStringLiteral(": the socket refused the command (error ") +
                                       QString::number(socket.errorNumber()) + QLatin1Char(')'));
        co_await reportSocketError(port.dialogs(), socket.error(), socket.errorNumber());
        co_return result;
    }
    // The link is marked open only after a send went through.
    port.linkStatus().setOpen(true);
    if (!options.waitForAck) {
        result.status = LinkReply::Status::Sent;
        co_return result;
    }

    // Each poll was "sleep 50 ms, then look"; the wait ends as soon as a datagram is in, and
    // the deadline stays what the polls add up to. Every piece of reply restarts it.
    const qint64 pollSpanMs = qint64(std::max(options.timeoutS, 0)) * PollsPerSecond * PollMs;
    const qint64 sentAt = clock.monotonicMs();
    qint64 deadline = sentAt + pollSpanMs;
    // A module that keeps sending never lets the time-out come: its reply ends as a failure
    // after this long, or past this many characters.
    const qint64 streamLimit = sentAt + pollSpanMs * MaxStreamTimeouts;
    const auto packetEnd = qint16(options.end);
    QString reply;
    for (;;) {
        port.readDatagrams();
        if (!port.UdpReceiveBuffer.isEmpty()) {
            reply += port.UdpReceiveBuffer;
            port.UdpReceiveBuffer.clear();
            link.showActivity(reply);
            // Each piece of reply restarts the silence deadline.
            deadline = clock.monotonicMs() + pollSpanMs;
            // An overlong reply leaves the loop and ends as a time-out.
            if (reply.size() > MaxReplyCharacters) break;
        }
        if (replyComplete(reply, packetEnd)) {
            // A datagram may carry more than this reply: the rest waits for the look before
            // the next command instead of passing as part of this answer.
            const qsizetype end = LineStep::replyEnd(reply, packetEnd);
            // Prepending keeps the leftover ahead of anything that reached the buffer later.
            if (end >= 0 && end < reply.size()) {
                port.UdpReceiveBuffer.prepend(reply.mid(end));
                reply.truncate(end);
            }
            link.lastReplyAt = clock.monotonicMs();
            result.status = LinkReply::Status::Complete;
            result.text = reply;
            co_return result;
        }
        const qint64 now = clock.monotonicMs();
        // Either limit ends the wait; the partial reply is not returned.
        if (now >= deadline || now >= streamLimit) break;
        // The port moves each datagram from the module into the receive buffer as it comes;
        // the poll covers a socket whose notifier stalls.
        co_await ReadyOrTimeout(clock, int(std::min(deadline, streamLimit) - now),
                                [&] {
                                    // The wait also ends when the readyRead slot has already moved
                                    // a datagram into the buffer.
                                    return socket.hasPendingDatagrams() ||
                                           !port.UdpReceiveBuffer.isEmpty();
                                },
                                PollMs)
            .wakeOn(&socket, &UdpSocket::readyRead);
    }
    if (!reply.isEmpty()) {
        qCDebug(lcWire) << "UDP" << command << "incomplete after" << reply.size()
                        << "characters";
    }
    // Text is left empty, so a partial reply only shows in the wire log.
    result.status = LinkReply::Status::TimedOut;
    co_return result;
}

// Listens for the whole of quietMs even when data arrives; with quietMs at 0 or below it returns
// just what the buffer already holds.
QCoro::Task<QString> drainEthernet(LinkState& link, EthernetPort& port, int quietMs) {
    Clock& clock = link.clock;
    UdpSocket& socket = port.UDPData();
    const qint64 until = clock.monotonicMs() + quietMs;
    for (qint64 now = clock.monotonicMs(); now < until; now = clock.monotonicMs()) {
        co_await ReadyOrTimeout(clock, int(until - now),
                                [&socket] { return socket.hasPendingDatagrams(); }, PollMs)
            .wakeOn(&socket, &UdpSocket::readyRead);
        port.readDatagrams();
    }
    co_return std::exchange(port.UdpReceiveBuffer, QString());
}

void LoadEthernetSettings(const SettingsStore& settings, EthernetModuleRecord& module) {
    module.IPAddress = settings.read(key(SettingsKeys::Ethernet_IP)).trimmed();
    bool ok = false;
    const int port = settings.read(key(SettingsKeys::Ethernet_Port), QStringLiteral("0"))
                         .trimmed()
                         .toInt(&ok);
    // A missing or non-numeric port becomes 0, which later checks refuse.
    module.Port = ok ? port : 0;
    module.MACAddress = settings.read(key(SettingsKeys::Ethernet_MAC)).trimmed();
}

void SaveEthernetSettings(SettingsStore& settings, const EthernetModuleRecord& module) {
    // The interface is stored as Ethernet along with the module, so the next start takes this
    // link.
    settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("Ethernet"));
    settings.write(key(SettingsKeys::Ethernet_IP), module.IPAddress.trimmed());
    settings.write(key(SettingsKeys::Ethernet_Port), QString::number(module.Port));
    settings.write(key(SettingsKeys::Ethernet_MAC), module.MACAddress.trimmed());
}

}  // namespace Communication

QCoro::Task<LinkReply> EthernetInstrumentLink::send(QString command, ExchangeOptions options) {
    // With no Ethernet port nothing is sent; waited still follows the options.
    if (!m_link.ethernet) co_return LinkReply{.status = LinkReply::Status::NotSent, .text = {},
                                              .waited = options.waitForAck};
    // Copied in on every call because the shared port may have been set to another module since.
    m_link.ethernet->CurrentEthernetModule = m_module;
    co_return co_await Communication::exchangeEthernet(m_link, *m_link.ethernet,
                                                       std::move(command), options);
}

QCoro::Task<QString> EthernetInstrumentLink::drain(int quietMs) {
    if (!m_link.ethernet) co_return QString();
    m_link.ethernet->CurrentEthernetModule = m_module;
    co_return co_await Communication::drainEthernet(m_link, *m_link.ethernet, quietMs);
}

QString EthernetInstrumentLink::condition() const {
    // Empty when the program has no Ethernet port.
    return m_link.ethernet ? conditionOf(m_link.ethernet->linkStatus()) : QString();
}

QString EthernetInstrumentLink::describe() const {
    // The address is padded to the field width but not cut when longer.
    return QStringLiteral("Ethernet \r\n") +
           m_module.IPAddress.leftJustified(IPAddressFieldWidth, QLatin1Char(' '));
}
