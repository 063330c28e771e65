#include "OutputStandby.h"

#include "platform/SerialControl.h"

const QString OutputStandby::StandbyCommand = QStringLiteral("S1");
const QString OutputStandby::OnCommand = QStringLiteral("S0");

OutputStandby* OutputStandby::create(InstrumentSession& session, SerialControl& port,
                                     QObject* window, qint16 timeoutS) {
    return new OutputStandby(session, port, window, timeoutS);
}

OutputStandby::OutputStandby(InstrumentSession& session, SerialControl& port, QObject* window,
                             qint16 timeoutS)
    : QObject(&session), m_session(session), m_window(window), m_timeoutS(timeoutS) {
    connect(&session, &InstrumentSession::busyChanged, this, &OutputStandby::onBusyChanged);
    // Whoever's operation finds the link again, the standby goes before its first command.
    // One try per operation: a link that stays down costs one wait, not one per command.
    session.addPreamble(this, [this](Operation& op) { return sendOwedStandby(op); });
    connect(&port, &SerialControl::portLost, this, [this] {
        if (m_on) m_linkLost = true;
    });
    connect(&port, &SerialControl::openChanged, this, [this](bool open) {
        // Opened inside an operation, the standby follows it (onBusyChanged); opened outside
        // one, it follows once the code that opened it has finished.
        if (open && standbyOwed() && !m_session.busy())
            QMetaObject::invokeMethod(this, &OutputStandby::tryStandby, Qt::QueuedConnection);
    });
}

QCoro::Task<> OutputStandby::sendOwedStandby(Operation& op) {
    // In its own operation the "S1" is the command itself.
    if (!standbyOwed() || sendingOwn()) co_return;
    const ExchangeOptions options{
        .waitForAck = true, .timeoutS = m_timeoutS, .end = PacketEnd::Acknowledgement};
    const Reply reply = co_await op.exchange(StandbyCommand, options);
    observe(StandbyCommand, reply);
}

QCoro::Task<Reply> OutputStandby::send(Operation& op, QString command, qint16 timeoutS,
                                       PacketEnd end) {
    const ExchangeOptions options{.waitForAck = true, .timeoutS = timeoutS, .end = end};
    const Reply reply = co_await op.exchange(command, options);
    observe(command, reply);
    co_return reply;
}

void OutputStandby::observe(const QString& command, const Reply& reply) {
    // Refused before it was sent: the instrument heard nothing, the output is as it was.
    if (reply.status() == Reply::Status::Stopped || reply.status() == Reply::Status::Busy)
        return;
    // A reply that did not come leaves open whether the instrument heard the command: an "S0"
    // may have switched the output on, an "S1" may not have put it to standby.
    const bool heard = !reply.failed();
    const bool wasOn = m_on;
    if (command == OnCommand) m_on = true;
    if (command == StandbyCommand && heard) {
        m_on = false;
        m_linkLost = false;
    }
    if (!heard && m_on) m_linkLost = true;
    if (m_on != wasOn) emit outputMayBeOnChanged(m_on);
    finishIfDone();
}

void OutputStandby::windowClosed() {
    m_windowClosed = true;
    // At once when the instrument is free; else onBusyChanged sends it when the operation that
    // holds the instrument ends, before any other can start.
    tryStandby();
}

void OutputStandby::windowShown() { m_windowClosed = false; }

void OutputStandby::release() {
    m_released = true;
    m_windowClosed = true;
    // Not from inside the window's destruction: the standby's operation starts from the event
    // loop.
    if (standbyOwed())
        QMetaObject::invokeMethod(this, &OutputStandby::tryStandby, Qt::QueuedConnection);
    finishIfDone();
}

void OutputStandby::tryStandby() {
    if (!standbyOwed() || m_session.busy()) return;
    sendOwnStandby();
}

QCoro::Task<> OutputStandby::sendOwnStandby() {
    {
        Operation op = m_session.begin(this);
        if (!op) co_return;
        const ExchangeOptions options{
            .waitForAck = true, .timeoutS = m_timeoutS, .end = PacketEnd::Acknowledgement};
        const Reply reply = co_await op.exchange(StandbyCommand, options);
        observe(StandbyCommand, reply);
    }
    // Not before its operation has ended: this object must outlive the coroutine.
    finishIfDone();
}

void OutputStandby::onBusyChanged(bool busy) {
    if (busy) {
        m_runningFor = m_session.owner();
        return;
    }
    // Its own try has just ended: one try per operation, or a link that stays down would be
    // tried again and again.
    const bool ownTry = m_runningFor == this;
    const bool windowsOperation = m_window && m_runningFor == m_window && !m_windowClosed;
    m_runningFor = nullptr;
    if (!ownTry && !windowsOperation) tryStandby();
}

void OutputStandby::finishIfDone() {
    if (m_released && !m_on && !sendingOwn()) deleteLater();
}
