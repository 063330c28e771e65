#include "SerialLink.h"

#include "LinkState.h"
#include "Utility.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/WireLog.h"

#include <algorithm>


namespace Communication {

namespace {
constexpr int PollMs = 50;
constexpr int PollsPerSecond = 1000 / PollMs;
constexpr int LineWaitSeconds = 2;
constexpr int LongestPacingMs = 20;
constexpr QChar CR = QLatin1Char('\r');

// Drops whatever the line still sends after a failed exchange. True once it has been quiet for
// QuietBeforeSendMs; false when it keeps talking past MaxSettleMs or goes away.
QCoro::Task<bool> settleLine(LinkState& link, SerialControl& port) {
    Clock& clock = link.clock;
    const qint64 giveUpAt = clock.monotonicMs() + MaxSettleMs;
    qint64 quietSince = clock.monotonicMs();
    qint64 dropped = link.serialBuffer.size();
    link.dropped += link.serialBuffer.pending();
    link.serialBuffer.clear();
    while (port.PortOpen()) {
        const qint64 now = clock.monotonicMs();
        if (now - quietSince >= QuietBeforeSendMs) {
            if (dropped > 0) {
                qCDebug(lcWire) << "COM" << port.CommPort() << "dropped" << dropped
                                << "late characters before the next command";
            }
            port.setUnsettled(false);
            co_return true;
        }
        if (now >= giveUpAt) break;
        const int wait = static_cast<int>(
            std::min(quietSince + QuietBeforeSendMs - now, giveUpAt - now));
        const bool input = co_await port.inputWithin(wait);
        if (!input) continue;
        const QString late = port.Input();
        if (late.isEmpty()) {
            // Readable but nothing to read: give the port's loss report a poll to arrive
            // rather than spin on it.
            co_await ClockDelay(clock, PollMs);
            continue;
        }
        dropped += late.size();
        link.dropped += late;
        quietSince = clock.monotonicMs();
    }
    qCWarning(lcWire) << "COM" << port.CommPort() << "still talking after" << MaxSettleMs
                      << "ms; nothing sent";
    co_return false;
}
}  // namespace

qint64 exchangeBoundMs(qint16 timeout) {
    const qint64 timeoutMs = qint64(std::max<qint16>(timeout, 0)) * 1000;
    return MaxSettleMs + OpenSettleMs + LongestPacingMs + timeoutMs * MaxStreamTimeouts +
           LineWaitSeconds * 1000;
}

int pacingGapMs(qint64 sinceLastWriteMs) { return sinceLastWriteMs < 200 ? 20 : 5; }

int gapBeforeSendMs(const LinkState& link, qint64 nowMs) {
    const qint64 sinceReply = nowMs - link.lastReplyAt;
    return int(std::max<qint64>(pacingGapMs(nowMs - link.LastExchangeTime),
                                std::clamp<qint64>(LookAfterReplyMs - sinceReply, 0,
                                                   LookAfterReplyMs)));
}

QCoro::Task<QString> readSerialLine(LinkState& link, SerialControl& port, int waitS) {
    Clock& clock = link.clock;
    ReceiveBuffer& buffer = link.serialBuffer;
    // A poll of the line was "sleep 50 ms, then look"; waiting for input instead answers as soon
    // as a line is in, while the deadline stays what the polls add up to.
    const qint64 deadline =
        clock.monotonicMs() + qint64(std::max(waitS, 0)) * PollsPerSecond * PollMs;
    while (!buffer.hasLineEnd() && clock.monotonicMs() < deadline) {
        if (!port.PortOpen()) co_return QString();
        co_await port.inputWithin(
            static_cast<int>(std::min<qint64>(PollMs, deadline - clock.monotonicMs())));
        buffer.append(port.Input());
        if (link.LinkFailed) co_return QString();
        // Noise without line ends: the exchange ends it as a failure.
        if (buffer.size() > MaxReplyCharacters) co_return QString();
    }
    if (!buffer.hasLineEnd()) co_return QString();

    QString line = trimBlanks(buffer.takeLine());
    line.remove(CR);
    line.remove(QLatin1Char('\n'));
    co_return line;
}

QCoro::Task<LinkReply> exchangeSerial(LinkState& link, SerialControl& port, QString command,
                                      ExchangeOptions options) {
    Clock& clock = link.clock;
    LinkReply result;
    result.waited = options.waitForAck;

    if (!port.PortOpen()) {
        // A freshly opened line may hold a half-typed command on the instrument's side: a lone
        // CR ends it before the real command goes out.
        if (port.setPortOpen(true)) port.Output(QString(CR));
        co_await ClockDelay(clock, OpenSettleMs);
    }
    if (!port.PortOpen()) co_return result;
    if (port.unsettled()) {
        const bool quiet = co_await settleLine(link, port);
        if (!quiet) {
            result.status = LinkReply::Status::OutOfStep;
            co_return result;
        }
    }

    co_await ClockDelay(clock, gapBeforeSendMs(link, clock.monotonicMs()));

    // Whatever waits now came before this command was written: it is no answer to it.
    const QString waiting = link.serialBuffer.pending() + port.Input();
    link.serialBuffer.clear();
    link.LinkFailed = false;
    if (link.step.strayBeforeSend(waiting, clock.monotonicMs())) {
        result.status = LinkReply::Status::OutOfStep;
        co_return result;
    }
    link.dropped += waiting;

    port.Output(command + CR);
    link.LastExchangeTime = clock.monotonicMs();

    if (!options.waitForAck) {
        result.status = LinkReply::Status::Sent;
        co_return result;
    }

    const qint64 sentAt = clock.monotonicMs();
    qint64 start = sentAt;
    const qint64 timeoutMs = qint64(options.timeoutS) * 1000;
    const qint64 streamLimitMs = timeoutMs * MaxStreamTimeouts;
    QString reply;
    bool complete = false;
    for (;;) {
        const qint64 now = clock.monotonicMs();
        const bool overflowing = reply.size() + link.serialBuffer.size() > MaxReplyCharacters;
        if (now >= start + timeoutMs || !port.PortOpen() || overflowing ||
            now - sentAt >= streamLimitMs) {
            if (!complete) {
                if (overflowing || now - sentAt >= streamLimitMs) {
                    qCWarning(lcWire) << "COM" << port.CommPort() << command
                                      << "reply ended as a failure after" << now - sentAt
                                      << "ms and" << reply.size() + link.serialBuffer.size()
                                      << "characters";
                }
                link.partialReply = reply + link.serialBuffer.pending();
                link.serialBuffer.clear();
                port.setUnsettled(true);
                port.recover();
                result.status = LinkReply::Status::TimedOut;
                co_return result;
            }
            break;
        }
        if (complete) break;

        const QString line = co_await readSerialLine(link, port, LineWaitSeconds);
        link.showActivity(reply);

        if (line.contains(QLatin1Char('*'))) {
            reply += line + CR;
            complete = true;
        } else if (!line.isEmpty()) {
            // Every line restarts the wait: a long table dump needs only that the gap between
            // lines stays under the time-out.
            start = clock.monotonicMs();
            reply += line + CR;
            if (options.end == PacketEnd::FirstLine) complete = true;
        }
        if (complete) link.lastReplyAt = clock.monotonicMs();
    }
    result.status = LinkReply::Status::Complete;
    result.text = reply;
    co_return result;
}

QCoro::Task<QString> drainSerial(LinkState& link, SerialControl& port, int quietMs) {
    if (!port.PortOpen()) co_return QString();
    QString drained = link.serialBuffer.pending();
    link.serialBuffer.clear();
    Clock& clock = link.clock;
    const qint64 until = clock.monotonicMs() + quietMs;
    for (qint64 now = clock.monotonicMs(); now < until && port.PortOpen();
         now = clock.monotonicMs()) {
        co_await port.inputWithin(int(until - now));
        drained += port.Input();
    }
    co_return drained;
}

}  // namespace Communication
