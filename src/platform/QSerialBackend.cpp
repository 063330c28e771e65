#include "QSerialBackend.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {
// A terminal whose other side went away (a pseudo-terminal's instrument closed, an adapter
// gone) reads as zero bytes for ever, and Qt reports that only as a read error.
bool hungUp(QSerialPort& port) {
#ifdef Q_OS_UNIX
    pollfd watched{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(port);
    return false;
#endif
}
}  // namespace

QSerialBackend::QSerialBackend(const QString& devicePath) : m_path(devicePath) {
    m_port.setPortName(devicePath);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialBackend::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QSerialBackend::onError);
}

QSerialBackend::~QSerialBackend() { close(); }

bool QSerialBackend::open() {
    if (m_port.isOpen()) return false;
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) return false;
    m_lostReported = false;
    // Bytes left in the driver from before the open are not part of any reply of ours.
    m_port.clear();
    return true;
}

void QSerialBackend::close() {
    if (m_port.isOpen()) m_port.close();
}

bool QSerialBackend::isOpen() const { return m_port.isOpen(); }

void QSerialBackend::write(const QByteArray& bytes) {
    if (!m_port.isOpen()) return;
    m_port.write(bytes);
    // The exchange sleeps without running the event loop right after a write, so push the
    // bytes out now rather than when the loop next runs.
    m_port.flush();
}

QByteArray QSerialBackend::readAll() {
    if (!m_port.isOpen()) return {};
    // Look at the device directly too: the read notifier may have stalled.
    m_port.waitForReadyRead(0);
    return m_port.readAll();
}

bool QSerialBackend::hasInput() {
    if (!m_port.isOpen()) return false;
    return m_port.bytesAvailable() > 0 || m_port.waitForReadyRead(0);
}

void QSerialBackend::recover() {
    if (!m_port.isOpen()) return;
    m_port.close();
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (!m_lostReported) {
            m_lostReported = true;
            emit lost(m_port.errorString());
        }
        return;
    }
    m_port.clear();
}

void QSerialBackend::onError(QSerialPort::SerialPortError error) {
    // Timeouts come from waitForReadyRead(0) when nothing is waiting: not a fault.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
    if (!m_port.isOpen() || m_lostReported) return;
    const bool gone = error == QSerialPort::ResourceError ||
                      error == QSerialPort::PermissionError ||
                      (error == QSerialPort::ReadError && hungUp(m_port));
    if (!gone) return;
    m_lostReported = true;
    const QString reason = m_port.errorString();
    // Qt leaves the port open after the device went away; every later read would fail again.
    m_port.close();
    emit lost(reason);
}
