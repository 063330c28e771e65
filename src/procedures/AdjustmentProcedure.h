#pragma once

#include "drivers/InstrumentSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class OutputStandby;
struct Context;

// What the adjustment procedures share: each action is a coroutine that runs as one operation
// of the session for the procedure's window, its commands go through the output's standby
// guard, and the window's hourglass is shown while the actions that ask for it run. A window
// closed during an action stops it at its next command; what the stop left undone is not
// reported (the technician closed the window on purpose).
class AdjustmentProcedure : public QObject {
    Q_OBJECT
public:
    // owner: the window, which every operation is run for. standbyTimeoutS: the wait for the
    // acknowledgement of "S1", as this procedure sends it.
    AdjustmentProcedure(Context& ctx, QObject* owner, qint16 standbyTimeoutS,
                        QObject* parent = nullptr);
    ~AdjustmentProcedure() override;

    // The window shows the hourglass while on is true.
    void setBusyIndicator(std::function<void(bool on)> indicator) {
        m_busyIndicator = std::move(indicator);
    }

    // The window closed, or was shown again before it was unloaded.
    void windowClosed();
    void windowShown();
    // "S0" was sent and no "S1" acknowledged since.
    bool outputMayBeOn() const;

signals:
    // outputMayBeOn() changed.
    void outputChanged(bool mayBeOn);

protected:
    // The hourglass for the length of a scope, on every path out.
    class BusyScope {
    public:
        explicit BusyScope(const AdjustmentProcedure& procedure);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        const std::function<void(bool)>& m_indicator;
    };

    // An operation of the session for the window; empty (nothing may be sent) while another
    // operation runs.
    Operation begin();
    // One command of an action, through the output's standby guard.
    QCoro::Task<Reply> send(Operation& op, QString command, qint16 timeoutS);

    Context& m_ctx;

private:
    QPointer<QObject> m_owner;
    QPointer<OutputStandby> m_standby;
    std::function<void(bool)> m_busyIndicator;
};
