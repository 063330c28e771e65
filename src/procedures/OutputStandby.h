#pragma once

#include "drivers/InstrumentSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

class SerialControl;

// The program never leaves an output it switched on without control. A procedure that can
// switch the calibrator's output on ("S0") reports its commands here; this puts the output to
// standby ("S1") before anything else is sent:
// - when the procedure's window closes while the output may be on: at once, or as soon as the
//   operation that holds the instrument has ended;
// - when the link was lost while the output may be on (the serial port vanished, or an
//   exchange failed): before the first command of the next operation, whichever window runs
//   it (a session preamble), or once the port is opened again outside one. Each operation tries
//   once, so a link that stays down costs one wait each time.
// It is a child of the session, not of the window, so a standby still owed when the window
// goes is sent all the same; it deletes itself once nothing is owed and the window is gone.
class OutputStandby : public QObject {
    Q_OBJECT
public:
    // window: what the procedure's operations are run for. timeoutS: the wait for the
    // acknowledgement of "S1", as the procedure sends it.
    static OutputStandby* create(InstrumentSession& session, SerialControl& port, QObject* window,
                                 qint16 timeoutS);

    // Every command a procedure sends in its operation goes through here (an owed "S1" has
    // gone first, as the operation's preamble); the reply tells whether the output may be on
    // and the link is sound. op belongs to the caller, which awaits the send at once.
    QCoro::Task<Reply> send(Operation& op, QString command, qint16 timeoutS,
                            PacketEnd end = PacketEnd::Acknowledgement);

    // The output may be on: "S0" was sent and no "S1" has been acknowledged since.
    bool outputMayBeOn() const { return m_on; }
    // An "S1" is owed before anything else.
    bool standbyOwed() const { return m_on && (m_linkLost || m_windowClosed); }

    // The window closed / was shown again before it was unloaded.
    void windowClosed();
    void windowShown();
    // The procedure is gone: this object follows once nothing is owed.
    void release();

    static const QString StandbyCommand;
    static const QString OnCommand;

signals:
    void outputMayBeOnChanged(bool mayBeOn);

private:
    OutputStandby(InstrumentSession& session, SerialControl& port, QObject* window,
                  qint16 timeoutS);
    void observe(const QString& command, const Reply& reply);
    QCoro::Task<> sendOwedStandby(Operation& op);
    // An operation of its own that sends the owed "S1", when the session is free.
    void tryStandby();
    QCoro::Task<> sendOwnStandby();
    // The "S1" of its own operation is on its way.
    bool sendingOwn() const { return m_session.busy() && m_session.owner() == this; }
    void onBusyChanged(bool busy);
    void finishIfDone();

    InstrumentSession& m_session;
    QPointer<QObject> m_window;
    qint16 m_timeoutS;
    bool m_on = false;
    bool m_linkLost = false;
    bool m_windowClosed = false;
    bool m_released = false;
    // Whose operation holds the instrument (taken when it starts): the window's own operations
    // have tried already, and so has this object's own.
    QPointer<QObject> m_runningFor;
};
