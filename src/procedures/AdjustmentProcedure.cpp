/*
 * Passes the window's work through a standby guard made for the session and the DVM1Comm link.
 * begin opens a session operation for the window, send routes each command of that operation
 * through the guard, and BusyScope turns the busy indicator on for as long as it lives.
 */
#include "AdjustmentProcedure.h"

#include "OutputStandby.h"
#include "drivers/Context.h"


AdjustmentProcedure::AdjustmentProcedure(Context& ctx, QObject* owner, qint16 standbyTimeoutS,
                                         QObject* parent)
    : QObject(parent),
      m_ctx(ctx),
      m_owner(owner),
      m_standby(OutputStandby::create(ctx.session, ctx.DVM1Comm, owner, standbyTimeoutS)) {
    // The guard's changes reach the window as this object's own outputChanged signal.
    connect(m_standby, &OutputStandby::outputMayBeOnChanged, this,
            &AdjustmentProcedure::outputChanged);
}

AdjustmentProcedure::~AdjustmentProcedure() {
    if (m_standby) m_standby->release();
}

void AdjustmentProcedure::windowClosed() {
    if (m_standby) m_standby->windowClosed();
}

void AdjustmentProcedure::windowShown() {
    if (m_standby) m_standby->windowShown();
}

bool AdjustmentProcedure::outputMayBeOn() const { return m_standby && m_standby->outputMayBeOn(); }

AdjustmentProcedure::BusyScope::BusyScope(const AdjustmentProcedure& procedure)
    : m_indicator(procedure.m_busyIndicator) {
    // The indicator is held by reference to the procedure's member; an empty one is skipped here
    // and in the destructor.
    if (m_indicator) m_indicator(true);
}

AdjustmentProcedure::BusyScope::~BusyScope() {
    if (m_indicator) m_indicator(false);
}

Operation AdjustmentProcedure::begin() { return m_ctx.session.begin(m_owner); }

QCoro::Task<Reply> AdjustmentProcedure::send(Operation& op, QString command, qint16 timeoutS) {
    co_return co_await m_standby->send(op, std::move(command), timeoutS);
}
