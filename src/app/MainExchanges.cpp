#include "MainExchanges.h"

#include "platform/Awaiting.h"
#include "platform/Clock.h"

namespace MainExchanges {

QCoro::Task<std::optional<QString>> readInformation(InstrumentSession::Operation& op,
                                                    Clock& clock) {
    if (!op.driver()) co_return std::nullopt;
    const Reply reply = co_await op.exchange(
        QStringLiteral("T"),
        {.waitForAck = true, .timeoutS = 5, .end = PacketEnd::Acknowledgement});
    if (op.stopRequested()) co_return std::nullopt;
    const QString text = reply.text();
    co_await ClockDelay(clock, 50);
    co_return text;
}

QCoro::Task<bool> enterSetup(InstrumentSession::Operation& op) {
    const bool entered = co_await op.enterSetup();
    co_return entered;
}

QCoro::Task<bool> enterCalibration(InstrumentSession::Operation& op) {
    const bool entered = co_await op.enterCalibration();
    co_return entered;
}

QCoro::Task<> leaveSetup(InstrumentSession::Operation& op) {
    co_await op.leaveProtected();
    co_await op.exchange(QStringLiteral("L"),
                         {.waitForAck = false, .timeoutS = 10, .end = PacketEnd::Acknowledgement});
}

QCoro::Task<> reboot(InstrumentSession::Operation& op) {
    co_await op.exchange(QStringLiteral("SYSTEM:REBOOT"),
                         {.waitForAck = false, .timeoutS = 10, .end = PacketEnd::Acknowledgement});
}

}  // namespace MainExchanges
