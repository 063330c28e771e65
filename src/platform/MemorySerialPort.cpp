/*
 * Links the program to a SerialDevice in memory: open attaches the port to the device and write
 * hands it bytes, while the device pushes bytes back through deliver, which queues them until
 * readAll takes them.
 */
#include "MemorySerialPort.h"

MemorySerialPort::MemorySerialPort(SerialDevice* device, QString name)
    : m_device(device), m_name(std::move(name)) {}

MemorySerialPort::~MemorySerialPort() { close(); }

bool MemorySerialPort::open() {
    // A second open fails, and setOpenFails makes every open fail.
    if (m_open || m_openFails) return false;
    m_open = true;
    m_rx.clear();
    if (m_device) m_device->attach(this);
    return true;
}

void MemorySerialPort::close() {
    if (!m_open) return;
    m_open = false;
    if (m_device) m_device->detach(this);
}

void MemorySerialPort::write(const QByteArray& bytes) {
    if (m_open && m_device) m_device->receive(bytes);
}

QByteArray MemorySerialPort::readAll() {
    QByteArray bytes;
    bytes.swap(m_rx);
    return bytes;
}

void MemorySerialPort::deliver(const QByteArray& bytes) {
    if (!m_open || bytes.isEmpty()) return;
    m_rx += bytes;
    emit readyRead();
}

void MemorySerialPort::unplug() {
    if (!m_open) return;
    // Closing detaches the device before lost is emitted, so listeners already see a closed port.
    close();
    emit lost(QStringLiteral("device removed"));
}
