#include "InstrumentLink.h"

#include "GpibLink.h"
#include "LinkState.h"
#include "SerialLink.h"
#include "platform/SerialControl.h"

#include "platform/Awaiting.h"
#include "platform/Clock.h"

#include <QScopeGuard>

#include <algorithm>

QCoro::Task<QString> InstrumentLink::drain(int) { co_return QString(); }

QCoro::Task<LinkReply> SerialInstrumentLink::send(QString command, ExchangeOptions options) {
    if (!m_control) co_return LinkReply{.status = LinkReply::Status::NotSent, .text = {},
                                        .waited = options.waitForAck};
    co_return co_await Communication::exchangeSerial(m_link, *m_control, command, options);
}

QCoro::Task<QString> SerialInstrumentLink::drain(int quietMs) {
    if (!m_control) co_return QString();
    co_return co_await Communication::drainSerial(m_link, *m_control, quietMs);
}

QString SerialInstrumentLink::describe() const {
    if (!m_control) return QStringLiteral(".");
    return QStringLiteral("RS232 Port ") + QString::number(m_control->CommPort());
}

QCoro::Task<LinkReply> GpibInstrumentLink::send(QString command, ExchangeOptions options) {
    if (!m_link.gpib) co_return LinkReply{.status = LinkReply::Status::Unavailable, .text = {},
                                          .waited = options.waitForAck};
    if (m_busy) co_return LinkReply{.status = LinkReply::Status::Busy, .text = {},
                                    .waited = options.waitForAck};
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    co_return co_await Communication::exchangeGpib(m_link, *m_link.gpib, m_address,
                                                   std::move(command), options);
}

QString GpibInstrumentLink::describe() const {
    return QStringLiteral("GPIB Address ") + QString::number(m_address);
}

QCoro::Task<QString> UsbInstrumentLink::drain(int quietMs) {
    // What the last read took past its reply's end was heard too.
    QString drained = std::exchange(m_link.usbLeftover, QString());
    if (!m_link.usb || m_link.usbHeld.handle == 0) co_return drained;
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
    co_return drained;
}

QCoro::Task<LinkReply> UsbInstrumentLink::send(QString command, ExchangeOptions options) {
    const bool waitForAck = options.waitForAck;
    const qint16 timeout = qint16(options.timeoutS);
    const qint16 packetEnd = qint16(options.end);
    if (m_busy) co_return LinkReply{.status = LinkReply::Status::Busy, .text = {},
                                    .waited = waitForAck};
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
    co_return LinkReply::fromDriverText(reply, waitForAck);
}
