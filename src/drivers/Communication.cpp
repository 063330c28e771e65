/*
 * Puts the instrument into setup or calibration mode and takes it out again, and picks a driver
 * class from a family text. Each mode procedure sends one password command through the given send
 * function, waits for an acknowledgement with a fixed timeout, and returns whether the reply was
 * accepted. Pauses on the given clock come before and after the exchange.
 */
#include "Communication.h"

#include "DvmDriver.h"
#include "link/LinkState.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"

namespace Communication {

namespace {
constexpr ExchangeOptions ModeOptions(int timeoutS) {
    return {.waitForAck = true, .timeoutS = timeoutS, .end = PacketEnd::Acknowledgement};
}
}  // namespace

QCoro::Task<bool> enterSetupMode(SendFunction send, Clock& clock) {
    // The pause before the command and the one after are both waited on the injected clock, so
    // tests can run them on a virtual clock.
    co_await ClockDelay(clock, 150);
    const Reply reply = co_await send(QStringLiteral("SYSTEM:PASSWORD 6203518"), ModeOptions(5));
    co_await ClockDelay(clock, 50);
    co_return reply.accepted();
}

QCoro::Task<bool> enterCalibrationMode(SendFunction send, Clock& clock) {
    const Reply reply = co_await send(QStringLiteral("CALIBRATE:PASSWORD 6942"), ModeOptions(10));
    co_await ClockDelay(clock, 50);
    co_return reply.accepted();
}

QCoro::Task<bool> leaveProtectedMode(SendFunction send, Clock& clock) {
    co_await ClockDelay(clock, 150);
    const Reply reply = co_await send(LeaveCommand, ModeOptions(10));
    co_await ClockDelay(clock, 50);
    co_return reply.accepted();
}

// Tests are substring matches in a fixed order, and the first match wins. "Model 2650" gives
// DVM_CAL_2650, while a text with none of the numbers falls back to DVM_4718.
std::unique_ptr<IDVM> CreateDriver(LinkState& link, const QString& family) {
    if (family.contains(QStringLiteral("4700"))) return std::make_unique<DVM_4718>(link);
    if (family.contains(QStringLiteral("2650"))) return std::make_unique<DVM_CAL_2650>(link);
    if (family.contains(QStringLiteral("2600"))) return std::make_unique<DVM_CAL_2600>(link);
    return std::make_unique<DVM_4718>(link);
}

}  // namespace Communication
