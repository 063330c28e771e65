/*
 * Virtual time is the number m_now plus callbacks ordered by due time, then by scheduling order.
 * sleep, waitFor, processEvents and runUntil all move on by firing one due callback at a time
 * through runNextDueBy. The wall clock is the start date plus the virtual time since the last
 * setWallClock.
 */
#include "VirtualClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <limits>

VirtualClock::VirtualClock(QDateTime wallStart) : m_wallStart(std::move(wallStart)) {}

QDateTime VirtualClock::currentDateTime() const {
    return m_wallStart.addMSecs(m_now - m_wallBase);
}

void VirtualClock::setWallClock(const QDateTime& at) {
    m_wallStart = at;
    // Later readings count from this moment: set at 1000 ms and read at 4500 ms, the wall clock
    // shows the set time plus 3.5 s.
    m_wallBase = m_now;
}

// Fires at most one callback due at or before limit and reports whether it did; skipped callbacks
// with a vanished owner are passed over.
bool VirtualClock::runNextDueBy(qint64 limit) {
    while (!m_pending.empty()) {
        auto first = m_pending.begin();
        if (first->first.first > limit) return false;
        const qint64 due = first->first.first;
        Pending pending = std::move(first->second);
        m_pending.erase(first);
        // A callback whose owner is gone (a wait that ended early) takes no time.
        if (pending.hasContext && !pending.context) continue;
        // Time never moves back.
        m_now = std::max(m_now, due);
        pending.fn();
        return true;
    }
    return false;
}

void VirtualClock::sleep(int ms) {
    // A negative ms counts as zero.
    const qint64 until = m_now + std::max(ms, 0);
    while (runNextDueBy(until)) {
    }
    m_now = std::max(m_now, until);
}

void VirtualClock::processEvents() {
    while (runNextDueBy(m_now)) {
    }
    if (m_pumpEvents && QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool VirtualClock::waitFor(int ms, const std::function<bool()>& ready) {
    const qint64 until = m_now + std::max(ms, 0);
    while (!ready()) {
        // Once nothing more is due before the deadline, time jumps to it and ready() gets a last
        // check.
        if (!runNextDueBy(until)) {
            m_now = std::max(m_now, until);
            break;
        }
    }
    return ready();
}

void VirtualClock::runUntil(const std::function<bool()>& done) {
    // Work on another thread (a GPIB library's call) is not on the time line; its end comes as
    // an event posted to this thread, given this long in real time before the wait is a fault.
    constexpr int OtherThreadWaitMs = 5000;
    for (;;) {
        processEvents();
        if (done()) return;
        if (!runNextDueBy(std::numeric_limits<qint64>::max())) {
            if (QCoreApplication::instance()) {
                QTimer bound;
                bound.setSingleShot(true);
                bound.start(OtherThreadWaitMs);
                // Waits in real time until done, something is scheduled, or the bound runs out.
                while (!done() && m_pending.empty() && bound.isActive())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            if (done()) return;
            if (m_pending.empty())
                qFatal("VirtualClock::runUntil: what is awaited is not on the time line");
        }
        if (done()) return;
    }
}

Clock::TimerId VirtualClock::callAfter(int ms, QObject* context, std::function<void()> fn) {
    const quint64 sequence = m_sequence++;
    m_pending.emplace(std::make_pair(m_now + std::max(ms, 0), sequence),
                      Pending{QPointer<QObject>(context), context != nullptr, std::move(fn)});
    // Sequence 0 would read as "no timer".
    return sequence + 1;
}

void VirtualClock::cancel(TimerId id) {
    if (id == 0) return;
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [id](const auto& entry) {
        // The map is keyed by due time, so every entry is scanned; an id already fired or
        // cancelled matches nothing.
        return entry.first.second + 1 == id;
    });
    if (found != m_pending.end()) m_pending.erase(found);
}
