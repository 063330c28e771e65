/*
 * Runs the main window's single instrument exchanges inside an operation the caller has already
 * begun, so none of these functions starts or ends an operation. Each sends a command through
 * op.exchange or a protected-mode call on op and awaits it. Results and refusal messages are
 * withheld when a stop was requested, or when the reboot's reply reports Stopped or Busy.
 */
#include "MainExchanges.h"

#include "platform/Awaiting.h"
#include "platform/Clock.h"

namespace MainExchanges {

QCoro::Task<std::optional<QString>> readInformation(InstrumentSession::Operation& op,
                                                    Clock& clock) {
    // Without a driver nothing is sent, and the caller leaves the information box empty.
    if (!op.driver()) co_return std::nullopt;
    const Reply reply = co_await op.exchange(
        QStringLiteral("T"),
        {.waitForAck = true, .timeoutS = 5, .end = PacketEnd::Acknowledgement});
    // Checked after the reply arrives, so a stop during the wait discards whatever text came back.
    if (op.stopRequested()) co_return std::nullopt;
    const QString text = reply.text();
    // The text is taken first and the clock delay follows, so the caller only resumes once the
    // pause is over.
    co_await ClockDelay(clock, 50);
    co_return text;
}

QCoro::Task<bool> enterSetup(InstrumentSession::Operation& op) {
    const bool entered = co_await op.enterSetup();
    // The status line's mode says when it was; a refusal needs saying too.
    if (!entered && !op.stopRequested())
        op.showResult(QStringLiteral("Setup password not accepted"));
    co_return entered;
}

QCoro::Task<bool> enterCalibration(InstrumentSession::Operation& op) {
    const bool entered = co_await op.enterCalibration();
    if (!entered && !op.stopRequested())
        op.showResult(QStringLiteral("Calibration password not accepted"));
    co_return entered;
}

QCoro::Task<> leaveSetup(InstrumentSession::Operation& op) {
    // The protected mode is left first and only then is "L" sent; waitForAck is false, so the task
    // does not wait on an acknowledgement.
    co_await op.leaveProtected();
    co_await op.exchange(QStringLiteral("L"),
                         {.waitForAck = false, .timeoutS = 10, .end = PacketEnd::Acknowledgement});
}

QCoro::Task<> reboot(InstrumentSession::Operation& op) {
    // Replies with status Stopped or Busy show nothing; any other status reports the reboot as
    // sent.
    const Reply reply = co_await op.exchange(
        QStringLiteral("SYSTEM:REBOOT"),
        {.waitForAck = false, .timeoutS = 10, .end = PacketEnd::Acknowledgement});
    // The reboot is not acknowledged: all there is to say is that it went out.
    if (reply.status() != Reply::Status::Stopped && reply.status() != Reply::Status::Busy)
        op.showResult(QStringLiteral("Reboot sent: the instrument restarts"));
}

}  // namespace MainExchanges
