#pragma once

#include "SerialBackend.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>

class SettingsStore;

// Serial ports are numbered 1 to 16. On Windows port N is COMN; elsewhere it is the N-th serial
// device the system lists in natural order (ttyS0, ttyS1, ..., ttyUSB0, ..., ttyACM0, ...)
// unless the setting "SerialPortN" names a device path for it.
class SerialPortTable {
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 16;

    virtual ~SerialPortTable() = default;
    // A new, closed line for port n, or nullptr when the port does not exist.
    virtual std::unique_ptr<SerialBackend> create(int port) = 0;
    // The device path of port n ("" when it does not exist).
    virtual QString deviceName(int port) const = 0;
};

// The system's own serial devices, with the per-port overrides of the settings store.
class SystemSerialPortTable final : public SerialPortTable {
public:
    explicit SystemSerialPortTable(const SettingsStore& settings);
    std::unique_ptr<SerialBackend> create(int port) override;
    QString deviceName(int port) const override;

private:
    const SettingsStore& m_settings;
};

// Sorts device names the way a technician counts ports: by family (ttyS, ttyUSB, ttyACM, ...
// in that order, others after), then by the number at the end, numerically.
QStringList naturalPortOrder(QStringList names);

// Port numbers with lines supplied by the caller (simulated instruments, test fixtures); the
// rest fall through to another table, when one is given.
class OverlaySerialPortTable final : public SerialPortTable {
public:
    using Factory = std::function<std::unique_ptr<SerialBackend>()>;
    explicit OverlaySerialPortTable(SerialPortTable* fallback = nullptr) : m_fallback(fallback) {}
    void setPort(int port, QString deviceName, Factory factory);
    void removePort(int port);

    std::unique_ptr<SerialBackend> create(int port) override;
    QString deviceName(int port) const override;

private:
    SerialPortTable* m_fallback;
    QMap<int, QPair<QString, Factory>> m_ports;
};
