/*
 * Keeps a window's operation controls off while the session is busy. Each control keeps a wanted
 * state, and apply sets enabled to "not busy and wanted" for all controls. apply runs on every
 * busyChanged and after each add or setEnabled.
 */
#include "OperationButtons.h"

#include "drivers/InstrumentSession.h"

#include <QVariant>

OperationButtons::OperationButtons(InstrumentSession& session, QObject* parent)
    : QObject(parent), m_session(session) {
    connect(&session, &InstrumentSession::busyChanged, this, &OperationButtons::apply);
}

void OperationButtons::add(QObject* control) {
    if (!control || m_wanted.contains(control)) return;
    // The wanted state is the control's enabled property at the time it is added.
    m_wanted.insert(control, control->property("enabled").toBool());
    m_controls << control;
    apply();
}

void OperationButtons::setEnabled(QObject* control, bool enabled) {
    // Controls never added are ignored.
    if (!m_wanted.contains(control)) return;
    m_wanted[control] = enabled;
    apply();
}

void OperationButtons::apply() {
    const bool busy = m_session.busy();
    for (const QPointer<QObject>& control : std::as_const(m_controls)) {
        // A deleted control's QPointer is null and is skipped; busy switches every live control
        // off.
        if (control) control->setProperty("enabled", !busy && m_wanted.value(control));
    }
}
