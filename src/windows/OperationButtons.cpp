#include "OperationButtons.h"

#include "drivers/InstrumentSession.h"

#include <QWidget>

OperationButtons::OperationButtons(InstrumentSession& session, QObject* parent)
    : QObject(parent), m_session(session) {
    connect(&session, &InstrumentSession::busyChanged, this, &OperationButtons::apply);
}

void OperationButtons::add(QWidget* control) {
    if (!control || m_wanted.contains(control)) return;
    m_wanted.insert(control, control->isEnabled());
    m_controls << control;
    apply();
}

void OperationButtons::setEnabled(QWidget* control, bool enabled) {
    if (!m_wanted.contains(control)) return;
    m_wanted[control] = enabled;
    apply();
}

void OperationButtons::apply() {
    const bool busy = m_session.busy();
    for (const QPointer<QWidget>& control : std::as_const(m_controls)) {
        if (control) control->setEnabled(!busy && m_wanted.value(control));
    }
}

void unloadWhenIdle(InstrumentSession& session, QWidget& window) {
    window.hide();
    session.deleteWhenIdle(&window);
}

void keepLoaded(InstrumentSession& session, QWidget& window) { session.keep(&window); }
