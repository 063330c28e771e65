#pragma once

#include "common/Finish.h"
#include "link/EthernetLink.h"
#include "link/GpibLink.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "link/UsbLink.h"
#include "platform/Awaiting.h"

// The links' exchanges run to their end on the test's clock, with the drivers' texts for the
// outcome ("TIMEOUT", "False", "" or the reply): what the link tests compare.
namespace Blocking {

inline ExchangeOptions options(bool waitForAck, qint16 timeoutS, qint16 packetEnd) {
    return {.waitForAck = waitForAck, .timeoutS = timeoutS, .end = PacketEnd(packetEnd)};
}

inline QString serialExchange(LinkState& link, SerialControl& port, const QString& command,
                              bool waitForAck, qint16 timeoutS, qint16 packetEnd) {
    const ExchangeOptions how = options(waitForAck, timeoutS, packetEnd);
    return Awaiting::finish(link.clock, Communication::exchangeSerial(link, port, command, how))
        .driverText();
}

inline QString readSerialReply(LinkState& link, SerialControl& port, qint16 waitS) {
    return Awaiting::finish(link.clock, Communication::readSerialLine(link, port, waitS));
}

inline QString ethernetExchange(LinkState& link, EthernetPort& port, const QString& command,
                                bool waitForAck, qint16 timeoutS, qint16 packetEnd) {
    const ExchangeOptions how = options(waitForAck, timeoutS, packetEnd);
    return Awaiting::finish(link.clock,
                            Communication::exchangeEthernet(link, port, command, how))
        .driverText();
}

inline QString gpibExchange(LinkState& link, GpibBus& gpib, qint16 address,
                            const QString& command, qint16 packetEnd) {
    const ExchangeOptions how{.waitForAck = true, .end = PacketEnd(packetEnd)};
    return Awaiting::finish(link.clock,
                            Communication::exchangeGpib(link, gpib, address, command, how))
        .driverText();
}

inline QString usbReadLine(LinkState& link, const UsbDeviceRecord& device) {
    return Awaiting::finish(link.clock, Communication::readUsbLine(link, device));
}

// What was collected (also on failure); status is left alone when no adapter is chosen.
inline QString usbExchange(LinkState& link, const QString& command, UsbStatus& status,
                           qint16 timeoutS, qint16 packetEnd) {
    const UsbExchangeResult result = Awaiting::finish(
        link.clock, Communication::exchangeUsb(link, command, timeoutS, packetEnd));
    if (result.status) status = *result.status;
    return result.text;
}

}  // namespace Blocking

#include "drivers/Instrument.h"
#include "drivers/Reply.h"

// A driver's exchanges run to their end, outside any session: the reply's text as a window
// would read it (line feeds dropped from a command's reply).
namespace Blocking {

inline QString send(Instrument& driver, Clock& clock, const QString& command, bool waitForAck,
                    qint16 timeoutS, qint16 packetEnd) {
    const ExchangeOptions how = options(waitForAck, timeoutS, packetEnd);
    return Reply::fromCommand(Awaiting::finish(clock, driver.exchange(command, how))).text();
}

inline QString identify(Instrument& driver, Clock& clock) {
    return Awaiting::finish(clock, driver.identification()).driverText();
}

inline QString read(Instrument& driver, Clock& clock) {
    return Awaiting::finish(clock, driver.reading()).driverText();
}

}  // namespace Blocking

#include "drivers/InstrumentSession.h"

// An operation's exchanges run to their end, for tests that look at one exchange at a time. A
// refused operation (empty) sends nothing: busy, nothing read, no mode.
namespace Blocking {

inline Reply send(Operation& op, const QString& command, bool waitForAck, qint16 timeoutS,
                  qint16 packetEnd) {
    if (!op) return Reply::busy();
    return Awaiting::finish(op.link().clock,
                            op.exchange(command, options(waitForAck, timeoutS, packetEnd)));
}

inline Reply sendThrough(Operation& op, Instrument& driver, const QString& command, bool waitForAck,
                         qint16 timeoutS, qint16 packetEnd) {
    if (!op) return Reply::busy();
    return Awaiting::finish(
        op.link().clock,
        op.exchangeThrough(driver, command, options(waitForAck, timeoutS, packetEnd)));
}

inline QString identify(Operation& op, Instrument& driver) {
    if (!op) return QString();
    return Awaiting::finish(op.link().clock, op.identification(driver));
}
inline QString read(Operation& op) {
    return op ? Awaiting::finish(op.link().clock, op.reading()) : QString();
}
inline bool settled(Operation& op) {
    return op ? Awaiting::finish(op.link().clock, op.settle()) : true;
}
inline bool enterSetup(Operation& op) {
    return op && Awaiting::finish(op.link().clock, op.enterSetup());
}
inline bool enterCalibration(Operation& op) {
    return op && Awaiting::finish(op.link().clock, op.enterCalibration());
}
inline bool leave(Operation& op) {
    return op && Awaiting::finish(op.link().clock, op.leaveProtected());
}

namespace detail {
inline QCoro::Task<Reply> exchangeThrough(Instrument& driver, QString command,
                                          ExchangeOptions how) {
    co_return Reply::fromCommand(co_await driver.exchange(std::move(command), how));
}
inline ProtectedModes::SendFunction through(Instrument& driver) {
    return [&driver](QString command, ExchangeOptions how) {
        return exchangeThrough(driver, std::move(command), how);
    };
}
}  // namespace detail

// The protected modes straight through a driver, outside any session.
inline bool enterSetupMode(Instrument& driver, LinkState& link) {
    return Awaiting::finish(link.clock,
                            ProtectedModes::enterSetup(detail::through(driver), link.clock));
}
inline bool enterCalibrationMode(Instrument& driver, LinkState& link) {
    return Awaiting::finish(
        link.clock, ProtectedModes::enterCalibration(detail::through(driver), link.clock));
}
inline bool leaveProtectedMode(Instrument& driver, LinkState& link) {
    return Awaiting::finish(
        link.clock, ProtectedModes::leave(detail::through(driver), link.clock));
}

}  // namespace Blocking
