#include "QSerialBackend.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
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
    // What Qt has buffered came first; then what the device holds that the read notifier has
    // not taken yet (a notifier can stall), so a reply is never a poll interval late.
    QByteArray bytes = m_port.readAll();
    bytes += takeFromDevice();
    return bytes;
}

bool QSerialBackend::hasInput() {
    if (!m_port.isOpen()) return false;
    if (m_port.bytesAvailable() > 0) return true;
#ifdef Q_OS_UNIX
    pollfd watched{static_cast<int>(m_port.handle()), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
#else
    return false;
#endif
}

QByteArray QSerialBackend::takeFromDevice() {
    QByteArray bytes;
#ifdef Q_OS_UNIX
    // Qt opens the device non-blocking; the poll keeps a read from ever waiting all the same.
    // Bounded: a line streaming faster than this is read on the next look.
    for (int chunks = 0; chunks < 16 && m_port.isOpen(); ++chunks) {
        const int fd = static_cast<int>(m_port.handle());
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, 0) != 1) break;
        if (!(watched.revents & POLLIN)) {
            if (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) reportLost(QString());
            break;
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, qsizetype(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // Readable yet nothing to read, or an error: the other side went away.
        reportLost(got < 0 ? qt_error_string(errno) : QString());
        break;
    }
#endif
    return bytes;
}

void QSerialBackend::reportLost(const QString& reason) {
    if (!m_port.isOpen() || m_lostReported) return;
    m_lostReported = true;
    const QString why = reason.isEmpty() ? QStringLiteral("the device hung up") : reason;
    m_port.close();
    emit lost(why);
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
    // A time-out is no fault of the device.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
    if (!m_port.isOpen() || m_lostReported) return;
    const bool gone = error == QSerialPort::ResourceError ||
                      error == QSerialPort::PermissionError ||
                      (error == QSerialPort::ReadError && hungUp(m_port));
    // Qt leaves the port open after the device went away; every later read would fail again.
    if (gone) reportLost(m_port.errorString());
}
