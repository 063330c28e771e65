#include "Clock.h"

#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <chrono>

namespace {
qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

qint64 SystemClock::monotonicMs() const { return (steadyNs() - m_startNs) / 1000000; }

qint64 SystemClock::monotonicUs() const { return (steadyNs() - m_startNs) / 1000; }

QDateTime SystemClock::currentDateTime() const { return QDateTime::currentDateTime(); }

// Every callAfter is one precise timer of one object: cancelling kills it, so a time-out that
// was not needed (most of them) leaves nothing pending in the event loop.
class SystemClock::Timers final : public QObject {
public:
    TimerId start(int ms, QObject* context, std::function<void()> fn) {
        // Precise: the pacing gaps between commands are a few milliseconds.
        const int timer = startTimer(std::max(ms, 0), Qt::PreciseTimer);
        if (timer == 0) return 0;
        const TimerId id = ++m_lastId;
        m_byTimer.insert(timer, Pending{id, QPointer<QObject>(context), context != nullptr,
                                        std::move(fn)});
        m_timerOf.insert(id, timer);
        return id;
    }

    void cancel(TimerId id) {
        const auto found = m_timerOf.constFind(id);
        if (found == m_timerOf.constEnd()) return;
        killTimer(*found);
        m_byTimer.remove(*found);
        m_timerOf.erase(found);
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const int timer = event->timerId();
        killTimer(timer);
        const auto found = m_byTimer.find(timer);
        if (found == m_byTimer.end()) return;
        const Pending pending = std::move(*found);
        m_byTimer.erase(found);
        m_timerOf.remove(pending.id);
        if (pending.hasContext && !pending.context) return;
        pending.fn();
    }

private:
    struct Pending {
        TimerId id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    TimerId m_lastId = 0;
    // Qt reuses the numbers of killed timers, so callers get ids of their own.
    QHash<int, Pending> m_byTimer;
    QHash<TimerId, int> m_timerOf;
};

SystemClock::SystemClock() : m_startNs(steadyNs()), m_timers(std::make_unique<Timers>()) {}

SystemClock::~SystemClock() = default;

Clock::TimerId SystemClock::callAfter(int ms, QObject* context, std::function<void()> fn) {
    // The timers belong to the thread that made the clock, and an object's timers cannot be
    // started from another thread. A call from another thread (an instrument simulated on a
    // thread of its own) runs on that thread's own event loop instead; it cannot be cancelled.
    if (QThread::currentThread() != m_timers->thread()) {
        if (context)
            QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, context, std::move(fn));
        else
            QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, std::move(fn));
        return 0;
    }
    return m_timers->start(ms, context, std::move(fn));
}

void SystemClock::cancel(TimerId id) { m_timers->cancel(id); }
