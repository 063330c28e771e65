/*
 * Moves one transport between closed, open and lost, signalling openChanged only when openness
 * really flips, and records the last error with its own signal.
 */
#include "LinkStatus.h"

void LinkStatus::setOpen(bool open) {
    const State next = open ? State::Open : State::Closed;
    if (m_state == next) return;
    const bool wasOpen = isOpen();
    m_state = next;
    // Lost to Closed changes the state without a signal, since neither counts as open; Lost to
    // Open does signal.
    if (wasOpen != open) emit openChanged(open);
}

void LinkStatus::setLost(const QString& reason) {
    const bool wasOpen = isOpen();
    m_state = State::Lost;
    if (wasOpen) emit openChanged(false);
    emit lost(reason);
    setError(Error::Lost, reason);
}

void LinkStatus::setError(Error error, const QString& text) {
    m_error = error;
    m_errorString = text;
    emit errorOccurred(error, text);
}

void LinkStatus::forgetLoss() {
    if (m_state == State::Lost) m_state = State::Closed;
}
