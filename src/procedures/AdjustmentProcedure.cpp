#include "AdjustmentProcedure.h"

#include "OutputStandby.h"
#include "drivers/Context.h"

#include <optional>

AdjustmentProcedure::AdjustmentProcedure(Context& ctx, QObject* owner, qint16 standbyTimeoutS,
                                         QObject* parent)
    : QObject(parent),
      m_ctx(ctx),
      m_owner(owner),
      m_standby(OutputStandby::create(ctx.session, ctx.DVM1Comm, owner, standbyTimeoutS)) {}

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
    if (m_indicator) m_indicator(true);
}

AdjustmentProcedure::BusyScope::~BusyScope() {
    if (m_indicator) m_indicator(false);
}

bool AdjustmentProcedure::run(const std::function<void(Operation&)>& action, bool showBusy) {
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return false;
    std::optional<BusyScope> busy;
    if (showBusy) busy.emplace(*this);
    action(op);
    return true;
}

Reply AdjustmentProcedure::send(Operation& op, const QString& command, qint16 timeoutS) {
    return m_standby->send(op, command, timeoutS);
}
