#include "SerialLink.h"

#include "LinkState.h"
#include "Utility.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"

#include <QScopeGuard>

namespace Communication {

namespace {
constexpr int PollMs = 50;
constexpr int PollsPerSecond = 1000 / PollMs;
constexpr int LineWaitSeconds = 2;
constexpr QChar CR = QLatin1Char('\r');
}  // namespace

int pacingGapMs(qint64 sinceLastWriteMs) { return sinceLastWriteMs < 200 ? 20 : 5; }

QString ReadSerialReply(LinkState& link, SerialControl& port, qint16 wait) {
    Clock& clock = link.clock;
    ReceiveBuffer& buffer = link.serialBuffer;
    // The described poll is "sleep 50 ms, then look"; waiting for input instead answers as soon
    // as a line is in, while the deadline stays what the polls add up to.
    const qint64 deadline = clock.monotonicMs() + qint64(std::max<qint16>(wait, 0)) *
                                                      PollsPerSecond * PollMs;
    while (!buffer.hasLineEnd() && clock.monotonicMs() < deadline) {
        if (!port.PortOpen()) return QString();
        port.waitForInput(static_cast<int>(std::min<qint64>(PollMs, deadline - clock.monotonicMs())));
        buffer.append(port.Input());
        clock.processEvents();
        if (link.LinkFailed) return QString();
    }
    if (!buffer.hasLineEnd()) return QString();

    QString line = trimBlanks(buffer.takeLine());
    line.remove(CR);
    line.remove(QLatin1Char('\n'));
    return line;
}

QString SerialExchange(LinkState& link, SerialControl& port, const QString& Commandstring,
                       bool WaitForAck, qint16 timeout, qint16 PacketEndCondition) {
    Clock& clock = link.clock;
    if (link.serialExchangeRunning) return QStringLiteral("BUSY");
    link.serialExchangeRunning = true;
    const auto done = qScopeGuard([&link] { link.serialExchangeRunning = false; });

    if (!port.PortOpen()) {
        // A freshly opened line may hold a half-typed command on the instrument's side: a lone
        // CR ends it before the real command goes out.
        if (port.setPortOpen(true)) port.Output(QString(CR));
        clock.sleep(200);
    }
    if (!port.PortOpen()) return QString();

    clock.sleep(pacingGapMs(clock.monotonicMs() - link.LastExchangeTime));

    port.Input();
    link.serialBuffer.clear();
    link.LinkFailed = false;

    port.Output(Commandstring + CR);
    link.LastExchangeTime = clock.monotonicMs();

    if (!WaitForAck) return QString();

    qint64 start = clock.monotonicMs();
    const qint64 timeoutMs = qint64(timeout) * 1000;
    link.lastLine.clear();
    QString reply;
    bool complete = false;
    for (;;) {
        if (clock.monotonicMs() >= start + timeoutMs || !port.PortOpen()) {
            if (!complete) {
                reply = QStringLiteral("TIMEOUT");
                port.recover();
            }
            break;
        }
        if (complete) break;

        const QString line = ReadSerialReply(link, port, LineWaitSeconds);
        link.lastLine = line;
        link.showActivity(reply);
        clock.processEvents();

        if (line.contains(QLatin1Char('*'))) {
            reply += line + CR;
            complete = true;
        } else if (!line.isEmpty()) {
            // Every line restarts the wait: a long table dump needs only that the gap between
            // lines stays under the time-out.
            start = clock.monotonicMs();
            reply += line + CR;
            if (PacketEndCondition == 0) complete = true;
        }
    }
    return reply;
}

}  // namespace Communication
