#include "InstrumentLink.h"

#include "GpibLink.h"
#include "LinkState.h"
#include "SerialLink.h"
#include "platform/SerialControl.h"

#include "platform/Awaiting.h"
#include "platform/Clock.h"

#include <QScopeGuard>

#include <algorithm>

QString SerialInstrumentLink::exchange(const QString& command, bool waitForAck, qint16 timeout,
                                       qint16 packetEnd) {
    if (!m_control) return QString();
    return Communication::SerialExchange(m_link, *m_control, command, waitForAck, timeout,
                                         packetEnd);
}

QString SerialInstrumentLink::drainInput(int quietMs) {
    if (!m_control) return QString();
    return Awaiting::finish(m_link.clock,
                            Communication::drainSerial(m_link, *m_control, quietMs));
}

QString SerialInstrumentLink::describe() const {
    if (!m_control) return QStringLiteral(".");
    return QStringLiteral("RS232 Port ") + QString::number(m_control->CommPort());
}

QString GpibInstrumentLink::exchange(const QString& command, bool, qint16, qint16 packetEnd) {
    if (!m_link.gpib) return QStringLiteral("False");
    return Communication::GpibExchange(m_link, *m_link.gpib, m_address, command, packetEnd);
}

QString GpibInstrumentLink::describe() const {
    return QStringLiteral("GPIB Address ") + QString::number(m_address);
}

QString UsbInstrumentLink::drainInput(int quietMs) {
    // What the last read took past its reply's end was heard too.
    QString drained = std::exchange(m_link.usbLeftover, QString());
    if (!m_link.usb || m_link.usbHeld.handle == 0) return drained;
    FtdiApi& api = *m_link.usb;
    const FtHandle handle = m_link.usbHeld.handle;
    Clock& clock = m_link.clock;
    const qint64 until = clock.monotonicMs() + quietMs;
    for (qint64 now = clock.monotonicMs(); now < until; now = clock.monotonicMs()) {
        quint32 waiting = 0;
        Ftdi::Status status = Ftdi::FT_OK;
        clock.waitFor(int(until - now), [&] {
            status = api.getStatus(handle, waiting);
            return status != Ftdi::FT_OK || waiting > 0;
        });
        if (status != Ftdi::FT_OK) break;
        if (waiting == 0) continue;
        QByteArray chunk;
        if (api.read(handle, std::min(waiting, Communication::UsbReadChunk), chunk) != Ftdi::FT_OK)
            break;
        drained += QString::fromLatin1(chunk);
    }
    return drained;
}

QString UsbInstrumentLink::exchange(const QString& command, bool waitForAck, qint16 timeout,
                                    qint16 packetEnd) {
    if (m_busy) return QStringLiteral("BUSY");
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    m_link.CurrentUsbDevice = m_device;

    UsbStatus status = UsbStatus::Complete;
    QString reply;
    if (waitForAck) {
        reply = Communication::UsbExchange(m_link, command, status, timeout, packetEnd);
    } else {
        Communication::UsbExchange(m_link, command, status, 1, 0);
    }
    if (status == UsbStatus::Failed ||
        (status == UsbStatus::OpenFailed && m_openFailureIsTimeout))
        reply = QStringLiteral("TIMEOUT");
    return reply;
}
