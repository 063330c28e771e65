/*
 * Maps the program's port numbers to serial lines. SystemSerialPortTable uses the path from
 * settings when one is set, else the system's own (COMn on Windows, the n-th device in natural
 * order elsewhere), and makes a QSerialBackend for it. OverlaySerialPortTable puts chosen ports,
 * each with a name and a factory, in front of a fallback table.
 */
#include "SerialPortTable.h"

#include "QSerialBackend.h"
#include "Settings.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

namespace {
// Listed families rank by position (ttyS 0, ttyUSB 1, ttyACM 2); any other family ranks 3, after
// all of them.
int familyRank(const QString& family) {
    static const QStringList order = {QStringLiteral("ttyS"), QStringLiteral("ttyUSB"),
                                      QStringLiteral("ttyACM")};
    const auto at = order.indexOf(family);
    return at < 0 ? static_cast<int>(order.size()) : static_cast<int>(at);
}

struct PortName {
    QString family;
    qlonglong number;
    QString name;
};

// The lazy prefix leaves every trailing digit to the number: "ttyUSB10" gives family "ttyUSB" and
// number 10. A name without trailing digits keeps the whole name as family, with number -1.
PortName splitName(const QString& name) {
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const auto match = trailingNumber.match(name);
    if (!match.hasMatch()) return {name, -1, name};
    return {match.captured(1), match.captured(2).toLongLong(), name};
}

// Port number n of the system: COMn on Windows, the n-th listed device elsewhere.
QString systemPortPath(int port) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
    // Port 1 is the first name in natural order.
    names = naturalPortOrder(names);
    // An empty path tells create there is no such port.
    if (port < 1 || port > names.size()) return QString();
    return QStringLiteral("/dev/") + names.at(port - 1);
#endif
}
}  // namespace

// Orders by family rank, then family name, then number, then full name: ttyS9 comes before
// ttyUSB0, and ttyUSB2 before ttyUSB10.
QStringList naturalPortOrder(QStringList names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const PortName x = splitName(a);
        const PortName y = splitName(b);
        const int rx = familyRank(x.family);
        const int ry = familyRank(y.family);
        if (rx != ry) return rx < ry;
        if (x.family != y.family) return x.family < y.family;
        if (x.number != y.number) return x.number < y.number;
        return x.name < y.name;
    });
    return names;
}

SystemSerialPortTable::SystemSerialPortTable(const SettingsStore& settings)
    : m_settings(settings) {}

QString SystemSerialPortTable::deviceName(int port) const {
    if (port < FirstPort || port > LastPort) return QString();
    // A setting of only spaces counts as none.
    const QString configured = m_settings.read(SettingsKeys::serialPortKey(port)).trimmed();
    if (!configured.isEmpty()) return configured;
    return systemPortPath(port);
}

std::unique_ptr<SerialBackend> SystemSerialPortTable::create(int port) {
    const QString path = deviceName(port);
    if (path.isEmpty()) return nullptr;
    return std::make_unique<QSerialBackend>(path);
}

void OverlaySerialPortTable::setPort(int port, QString deviceName, Factory factory) {
    // Setting a port again replaces its earlier entry.
    m_ports.insert(port, qMakePair(std::move(deviceName), std::move(factory)));
}

void OverlaySerialPortTable::removePort(int port) { m_ports.remove(port); }

std::unique_ptr<SerialBackend> OverlaySerialPortTable::create(int port) {
    const auto it = m_ports.constFind(port);
    // An overlay entry is used even when its factory returns null; only ports without an entry
    // reach the fallback.
    if (it != m_ports.constEnd()) return it->second();
    return m_fallback ? m_fallback->create(port) : nullptr;
}

QString OverlaySerialPortTable::deviceName(int port) const {
    const auto it = m_ports.constFind(port);
    if (it != m_ports.constEnd()) return it->first;
    return m_fallback ? m_fallback->deviceName(port) : QString();
}
