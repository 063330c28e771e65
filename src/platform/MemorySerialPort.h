#pragma once

#include "SerialBackend.h"

#include <QPointer>

class MemorySerialPort;

// The far end of an in-memory serial line: what a simulated instrument or a test fixture
// implements. It sees the program open and close the port and write bytes, and answers through
// the port it was attached to.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    virtual void attach(MemorySerialPort* port) = 0;
    virtual void detach(MemorySerialPort* port) = 0;
    virtual void receive(const QByteArray& bytes) = 0;
};

class MemorySerialPort final : public SerialBackend {
    Q_OBJECT
public:
    // device may be null: a port that exists with nothing plugged in.
    explicit MemorySerialPort(SerialDevice* device, QString name = QStringLiteral("memory"));
    ~MemorySerialPort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    bool hasInput() override { return !m_rx.isEmpty(); }
    QString deviceName() const override { return m_name; }

    // Device side: bytes towards the program; the cable pulled out.
    void deliver(const QByteArray& bytes);
    void unplug();
    void setOpenFails(bool fails) { m_openFails = fails; }

private:
    SerialDevice* m_device;
    QString m_name;
    QByteArray m_rx;
    bool m_open = false;
    bool m_openFails = false;
};
