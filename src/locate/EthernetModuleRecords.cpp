/*
 * Every field of a module's record comes from plain text: parseSearchReply splits a search reply
 * at its '/' separators, managementTargets chooses the broadcast addresses a search is sent to
 * (each only once), dhcpColumn names the DHCP state for the list, and proposeAddress picks a host
 * address above the local one on the same network.
 */
#include "EthernetModules.h"

#include <algorithm>

// The search reply, the search targets and the proposed address: the protocol's plain texts,
// tested without a socket.

namespace {
// The record's fixed widths: what is longer is cut, as the record always cut it.
constexpr int OwnerWidth = 8;
constexpr int DeviceWidth = 8;
constexpr int MacWidth = 30;
constexpr int FindReplyWidth = 80;

// Past the end of the text this gives an empty string, so a short reply leaves the status fields
// empty instead of reading out of range.
QString charAt(const QString& text, qsizetype index) {
    return index < text.size() ? QString(text.at(index)) : QString();
}

// The leading digits as a number; none reads as 0.
qint32 leadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qint64 value = 0;
    for (QChar c : trimmed) {
        if (!c.isDigit()) break;
        value = value * 10 + c.digitValue();
        // At most seven digits are read, which keeps the value within qint32; "10001abc" gives
        // 10001.
        if (value > 999999) break;
    }
    return qint32(value);
}
}  // namespace

// The reply must begin with 'A'. The address comes from the sender, not from the text. Each
// missing separator returns the record filled so far. For "A0080A3/10001/xyzMI/p/OWNER/DEV", the
// MAC is 0080A3 and the port 10001. The two status characters are z and I, and the DHCP state is
// M. The field p is skipped, the owner is OWNER and the device is DEV. The device field takes the
// rest of the reply, including any further '/', cut to 8 characters.
std::optional<EthernetModuleRecord> parseSearchReply(const QString& reply,
                                                     const QString& senderAddress) {
    if (!reply.startsWith(QLatin1Char('A'))) return std::nullopt;
    EthernetModuleRecord record;
    record.FindReply = reply.left(FindReplyWidth);
    record.IPAddress = senderAddress.trimmed();

    const qsizetype g1 = reply.indexOf(QLatin1Char('/'));
    if (g1 < 0) return record;
    record.MACAddress = reply.mid(1, g1 - 1).left(MacWidth).trimmed();

    const qsizetype g2 = reply.indexOf(QLatin1Char('/'), g1 + 1);
    if (g2 < 0) return record;
    record.Port = leadingNumber(reply.mid(g1 + 1, g2 - g1 - 1));
    record.StatusCharacter2 = charAt(reply, g2 + 3);
    record.DHCPState = charAt(reply, g2 + 4);
    record.StatusCharacter1 = charAt(reply, g2 + 5);

    const qsizetype g3 = reply.indexOf(QLatin1Char('/'), g2 + 5);
    if (g3 < 0) return record;
    const qsizetype g4 = reply.indexOf(QLatin1Char('/'), g3 + 1);
    if (g4 < 0) return record;
    const qsizetype g5 = reply.indexOf(QLatin1Char('/'), g4 + 1);
    if (g5 < 0) return record;
    record.OwnerName = reply.mid(g4 + 1, g5 - g4 - 1).left(OwnerWidth).trimmed();
    record.DeviceName = reply.mid(g5 + 1).left(DeviceWidth).trimmed();
    return record;
}

// Interfaces that are down, cannot broadcast or are loopback are skipped; the first interface
// claiming a broadcast address keeps it. The configured address comes last, with no interface
// address, so searchModules sends it on the command socket.
QList<ManagementTarget> managementTargets(const QList<NetworkInterfaceInfo>& interfaces,
                                          const QString& configuredBroadcast) {
    QList<ManagementTarget> targets;
    const auto listed = [&targets](const QString& broadcast) {
        return std::any_of(targets.begin(), targets.end(), [&](const ManagementTarget& target) {
            return target.broadcast == broadcast;
        });
    };
    for (const NetworkInterfaceInfo& nic : interfaces) {
        if (!nic.up || !nic.canBroadcast || nic.loopback) continue;
        for (const NetworkAddressEntry& entry : nic.entries) {
            if (entry.broadcast.isEmpty() || !isIPv4Address(entry.broadcast) ||
                listed(entry.broadcast))
                continue;
            targets.append({entry.broadcast, nic.name, entry.ip, entry.netmask});
        }
    }
    const QString configured = configuredBroadcast.trimmed();
    if (isIPv4Address(configured) && !listed(configured)) targets.append({configured, {}, {}, {}});
    return targets;
}

// Any state other than M or I, including the empty one from a short reply, shows as "Failed".
QString dhcpColumn(const QString& state) {
    if (state == QLatin1String("M")) return QStringLiteral("Off");
    if (state == QLatin1String("I")) return QStringLiteral("OK");
    return QStringLiteral("Failed");
}

// Keeps the first three parts and picks a last part from last+1 to last+room. For .250 the room is
// 4, giving .251 to .254; at .254 or above there is no proposal. The double modulo also maps a
// negative random into range.
std::optional<QString> proposeAddress(const QString& localAddress, int random) {
    const QString local = localAddress.trimmed();
    if (!isIPv4Address(local) || local == QLatin1String("0.0.0.0")) return std::nullopt;
    const qsizetype third = local.lastIndexOf(QLatin1Char('.'));
    const int last = local.mid(third + 1).toInt();
    // Room for host addresses above the local one, below the network's broadcast.
    const int room = std::min(10, 254 - last);
    if (room <= 0) return std::nullopt;
    const int offset = ((random % room) + room) % room;
    return local.left(third + 1) + QString::number(last + 1 + offset);
}
