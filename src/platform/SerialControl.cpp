#include "SerialControl.h"

#include "Awaiting.h"
#include "Clock.h"
#include "SerialBackend.h"
#include "SerialPortTable.h"

#include "WireLog.h"

Q_LOGGING_CATEGORY(lcWire, "calsetup.wire", QtWarningMsg)

SerialControl::SerialControl(SerialPortTable& ports, Clock& clock, QObject* parent)
    : QObject(parent), m_ports(ports), m_clock(clock) {}

SerialControl::~SerialControl() = default;

bool SerialControl::setCommPort(int port) {
    if (PortOpen()) return false;
    // Another port is another device: what the old one may still send is no concern of it.
    if (port != m_port) m_unsettled = false;
    m_port = port;
    return true;
}

bool SerialControl::PortOpen() const { return m_line && m_line->isOpen(); }

bool SerialControl::setPortOpen(bool open) {
    if (!open) {
        const bool wasOpen = PortOpen();
        m_line.reset();
        if (wasOpen) emit openChanged(false);
        return true;
    }
    if (PortOpen()) return false;  // the control refuses to open an open port
    m_line = m_ports.create(m_port);
    if (!m_line || !m_line->open()) {
        m_line.reset();
        return false;
    }
    connect(m_line.get(), &SerialBackend::lost, this, &SerialControl::onLost);
    connect(m_line.get(), &SerialBackend::readyRead, this, &SerialControl::readyRead);
    emit openChanged(true);
    return true;
}

bool SerialControl::Output(const QString& text) {
    if (!PortOpen()) return false;
    const QByteArray bytes = text.toLatin1();
    m_line->write(bytes);
    return true;
}

QString SerialControl::Input() {
    if (!PortOpen()) return QString();
    const QByteArray bytes = m_line->readAll();
    return QString::fromLatin1(bytes);
}

bool SerialControl::hasInput() { return PortOpen() && m_line->hasInput(); }

QCoro::Task<bool> SerialControl::inputWithin(int ms) {
    co_await ReadyOrTimeout(m_clock, ms, [this] { return !PortOpen() || m_line->hasInput(); })
        .wakeOn(this, &SerialControl::readyRead)
        // A loss wakes the wait after those who listened before it have heard of the loss.
        .wakeOn(this, &SerialControl::portLost);
    co_return hasInput();
}

void SerialControl::recover() {
    if (PortOpen()) m_line->recover();
}

QString SerialControl::deviceName() const {
    return m_line ? m_line->deviceName() : m_ports.deviceName(m_port);
}

void SerialControl::onLost(const QString& reason) {
    qCWarning(lcWire) << "COM" << m_port << "lost:" << reason;
    // The line is already closed; drop it later, since its own signal is running now.
    if (m_line) m_line.release()->deleteLater();
    emit openChanged(false);
    emit portLost(m_port, reason);
}
