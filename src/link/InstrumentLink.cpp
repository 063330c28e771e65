/*
 * Carries out one exchange per call for the serial, GPIB and USB links by handing it to the
 * Communication functions and turning the outcome into a LinkReply. The serial link works through
 * a SerialControl held in a QPointer, which may be null; it then sends nothing, drains nothing and
 * names no port. The GPIB and USB links keep an m_busy flag that is set before the await and
 * cleared by a scope guard when the coroutine finishes. While the flag is set, a second send
 * answers Busy without touching the bus or adapter. Links that open for each exchange take their
 * condition text from a LinkStatus through conditionOf.
 */
#include "InstrumentLink.h"

#include "GpibBus.h"
#include "GpibLink.h"
#include "LinkState.h"
#include "SerialLink.h"
#include "platform/SerialControl.h"

#include <QScopeGuard>

// With no input held between exchanges, there is nothing to wait for, so the base drain answers ""
// at once.
QCoro::Task<QString> InstrumentLink::drain(int) { co_return QString(); }

QCoro::Task<LinkReply> SerialInstrumentLink::send(QString command, ExchangeOptions options) {
    // The QPointer is null before setControl and after the control is destroyed; in both cases
    // nothing goes out.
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

// Closed, and any state the switch does not list, give "", which the header treats as nothing to
// worry about.
QString conditionOf(const LinkStatus& status) {
    switch (status.state()) {
    case LinkStatus::State::Open: return QStringLiteral("open");
    case LinkStatus::State::Lost: return QStringLiteral("lost");
    case LinkStatus::State::Closed: break;
    }
    return QString();
}

QString SerialInstrumentLink::condition() const {
    if (!m_control) return QString();
    return m_control->PortOpen() ? QStringLiteral("open") : QStringLiteral("closed");
}

QString GpibInstrumentLink::condition() const {
    return m_link.gpib ? conditionOf(m_link.gpib->linkStatus()) : QString();
}

QString UsbInstrumentLink::condition() const { return conditionOf(m_link.usbStatus); }

QString SerialInstrumentLink::name() const {
    if (!m_control) return QStringLiteral("RS232");
    return QStringLiteral("RS232 ") + m_control->deviceName();
}

QCoro::Task<LinkReply> GpibInstrumentLink::send(QString command, ExchangeOptions options) {
    // With no bus at all, the answer is the same as for a device that cannot be opened.
    if (!m_link.gpib) co_return LinkReply{.status = LinkReply::Status::Unavailable, .text = {},
                                          .waited = options.waitForAck};
    if (m_busy) co_return LinkReply{.status = LinkReply::Status::Busy, .text = {},
                                    .waited = options.waitForAck};
    m_busy = true;
    // The guard runs on every way out of the coroutine, including an exception from the exchange,
    // so a failed exchange never leaves the link Busy for good.
    const auto idle = qScopeGuard([this] { m_busy = false; });
    co_return co_await Communication::exchangeGpib(m_link, *m_link.gpib, m_address,
                                                   std::move(command), options);
}

QString GpibInstrumentLink::describe() const {
    return QStringLiteral("GPIB Address ") + QString::number(m_address);
}

QCoro::Task<QString> UsbInstrumentLink::drain(int quietMs) {
    co_return co_await Communication::drainUsb(m_link, quietMs);
}

QCoro::Task<LinkReply> UsbInstrumentLink::send(QString command, ExchangeOptions options) {
    // Every exchange here waits for a line, a send-only command's for a second (below), so a
    // failure of any reads as a time-out.
    LinkReply reply{.status = LinkReply::Status::NotSent, .text = {}, .waited = true};
    if (m_busy) {
        reply.status = LinkReply::Status::Busy;
        co_return reply;
    }
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    // The exchange works on the link state's current adapter, which other drivers may have changed
    // since this link's last exchange.
    m_link.CurrentUsbDevice = m_device;

    // A send-only command still reads a line for up to a second and drops it, so that what the
    // instrument says to it is off the adapter before the next command.
    const qint16 timeout = options.waitForAck ? qint16(options.timeoutS) : 1;
    // For example, waitForAck false with timeoutS 20 and FirstLine becomes a one-second read that
    // ends at the first line end (0).
    const qint16 end = options.waitForAck ? qint16(options.end) : 0;
    const UsbExchangeResult result =
        co_await Communication::exchangeUsb(m_link, command, timeout, end);
    // No status at all falls back to the NotSent reply set up above.
    if (!result.status) co_return reply;
    switch (*result.status) {
    case UsbStatus::Complete:
        if (options.waitForAck) {
            reply.status = LinkReply::Status::Complete;
            reply.text = result.text;
        } else {
            reply.status = LinkReply::Status::Sent;
        }
        break;
    case UsbStatus::OpenFailed:
        reply.status = m_openFailureIsTimeout ? LinkReply::Status::TimedOut
                                              : LinkReply::Status::NotSent;
        break;
    case UsbStatus::Failed:
        // Input waiting before the write means the line is out of step, not that this command
        // timed out.
        reply.status = result.strayBeforeSend ? LinkReply::Status::OutOfStep
                                              : LinkReply::Status::TimedOut;
        break;
    }
    co_return reply;
}
