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
    if (!standbyOwed() || m_sendingOwn) co_return;
    const Reply reply = co_await op.exchange(
        StandbyCommand, {.waitForAck = true, .timeoutS = m_timeoutS, .end = PacketEnd::Acknowledgement});
    observe(StandbyCommand, reply);
}

Reply OutputStandby::send(Operation& op, const QString& command, qint16 timeoutS,
                          qint16 packetEnd) {
    const Reply reply = op.send(command, true, timeoutS, packetEnd);
    observe(command, reply);
    return reply;
}

void OutputStandby::observe(const QString& command, const Reply& reply) {
    // A reply that did not come leaves open whether the instrument heard the command: an "S0"
    // may have switched the output on, an "S1" may not have put it to standby.
    const bool heard = !reply.failed();
    if (command == OnCommand) m_on = true;
    if (command == StandbyCommand && heard) {
        m_on = false;
        m_linkLost = false;
    }
    if (!heard && m_on) m_linkLost = true;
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
    // Not from inside the window's destruction: an exchange lets events run.
    if (standbyOwed())
        QMetaObject::invokeMethod(this, &OutputStandby::tryStandby, Qt::QueuedConnection);
    finishIfDone();
}

void OutputStandby::tryStandby() {
    if (!standbyOwed() || m_sendingOwn || m_session.busy()) return;
    m_sendingOwn = true;
    {
        Operation op = m_session.begin(this);
        if (op) observe(StandbyCommand, op.send(StandbyCommand, true, m_timeoutS, 1));
    }
    m_sendingOwn = false;
    finishIfDone();
}

void OutputStandby::onBusyChanged(bool busy) {
    if (m_sendingOwn) return;
    if (busy) {
        m_runningFor = m_session.owner();
        return;
    }
    const bool ownOperation = m_window && m_runningFor == m_window && !m_windowClosed;
    m_runningFor = nullptr;
    if (!ownOperation) tryStandby();
}

void OutputStandby::finishIfDone() {
    if (m_released && !m_on && !m_sendingOwn) deleteLater();
}
