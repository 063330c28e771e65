#pragma once

#include "Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

// What instrument work awaits: a gap on the Clock, or input with a deadline. Both resume the
// coroutine from a timer or a notifier of the event loop, so the thread that awaits keeps
// handling its events, and on a test's virtual clock both are virtual time.

// co_await ClockDelay(clock, ms): resumes after ms on the clock's time line; at once for ms <= 0.
class ClockDelay {
public:
    ClockDelay(Clock& clock, int ms) : m_clock(clock), m_ms(ms) {}

    bool await_ready() const noexcept { return m_ms <= 0; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_clock.callAfter(m_ms, nullptr, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& m_clock;
    int m_ms;
};

// co_await ReadyOrTimeout(clock, ms, ready).wakeOn(sender, &Sender::signal): resumes as soon as
// ready() holds, looked at whenever a notifier fires and every pollMs besides (a real device's
// notifier can stall), or once ms have passed. Its value is ready() at that point.
class ReadyOrTimeout {
public:
    ReadyOrTimeout(Clock& clock, int ms, std::function<bool()> ready, int pollMs = 50)
        : m_wait(std::make_unique<Wait>(clock, ms, pollMs, std::move(ready))) {}

    template <typename Sender, typename Signal>
    ReadyOrTimeout&& wakeOn(const Sender* sender, Signal signal) && {
        Wait* wait = m_wait.get();
        if (sender) QObject::connect(sender, signal, wait, [wait] { wait->look(); });
        return std::move(*this);
    }

    bool await_ready() const { return m_wait->ms <= 0 || m_wait->ready(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        Wait* wait = m_wait.get();
        wait->waiting = waiting;
        wait->deadline = wait->clock.monotonicMs() + wait->ms;
        wait->deadlineTimer = wait->clock.callAfter(wait->ms, wait, [wait] { wait->resume(); });
        wait->schedulePoll();
    }
    bool await_resume() {
        const bool ready = m_wait->ready();
        // Timers and connections end with the wait: nothing of it outlives the co_await.
        m_wait.reset();
        return ready;
    }

private:
    // The wait's state, at a fixed address for the notifiers and timers that reach it; they
    // die with it. Resuming may end the wait and this object with it: nothing follows a resume.
    struct Wait : QObject {
        Wait(Clock& c, int waitMs, int poll, std::function<bool()> isReady)
            : clock(c), ms(waitMs), pollMs(poll), ready(std::move(isReady)) {}
        // A wait that ended early (most do: the reply came) cancels its deadline and poll.
        ~Wait() override {
            clock.cancel(deadlineTimer);
            clock.cancel(pollTimer);
        }
        void look() {
            if (waiting && ready()) resume();
        }
        void schedulePoll() {
            if (pollMs <= 0 || deadline - clock.monotonicMs() <= pollMs) return;
            pollTimer = clock.callAfter(pollMs, this, [this] {
                if (waiting && ready())
                    resume();
                else
                    schedulePoll();
            });
        }
        void resume() {
            if (const std::coroutine_handle<> handle = std::exchange(waiting, nullptr))
                handle.resume();
        }

        Clock& clock;
        int ms;
        int pollMs;
        qint64 deadline = 0;
        std::function<bool()> ready;
        std::coroutine_handle<> waiting;
        Clock::TimerId deadlineTimer = 0;
        Clock::TimerId pollTimer = 0;
    };
    std::unique_ptr<Wait> m_wait;
};
