#include "InstrumentLink.h"

#include "GpibLink.h"
#include "LinkState.h"
#include "SerialLink.h"
#include "platform/SerialControl.h"

#include <QScopeGuard>

QString SerialInstrumentLink::exchange(const QString& command, bool waitForAck, qint16 timeout,
                                       qint16 packetEnd) {
    if (!m_control) return QString();
    return Communication::SerialExchange(m_link, *m_control, command, waitForAck, timeout,
                                         packetEnd);
}

QString SerialInstrumentLink::describe() const {
    if (!m_control) return QStringLiteral(".");
    return QStringLiteral("RS232 Port ") + QString::number(m_control->CommPort());
}

QString GpibInstrumentLink::exchange(const QString& command, bool, qint16, qint16) {
    if (!m_link.gpib) return QStringLiteral("False");
    return Communication::GpibExchange(m_link, *m_link.gpib, m_address, command);
}

QString GpibInstrumentLink::describe() const {
    return QStringLiteral("GPIB Address ") + QString::number(m_address);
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
