#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

// Every wait and deadline of the program is a timer on a Clock, so that tests can run a
// two-minute instrument time-out in microseconds (a virtual clock of the tests) and real runs
// keep exact pacing (SystemClock). Nothing waits by blocking: a wait is a callback later on the
// clock's time line (see Awaiting.h for the awaitable forms).
class Clock {
public:
    // Names one callAfter, to cancel it; 0 names none.
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Milliseconds on a monotonic time line: deadlines survive midnight and clock changes.
    virtual qint64 monotonicMs() const = 0;
    // The same time line in microseconds, for what models a line's character times (the
    // simulator); a clock without a finer time gives its milliseconds.
    virtual qint64 monotonicUs() const { return monotonicMs() * 1000; }
    // The workstation's date and time, for what is shown or sent as a date.
    virtual QDateTime currentDateTime() const = 0;
    // Runs fn after ms on this clock's time line, unless context is gone by then.
    virtual TimerId callAfter(int ms, QObject* context, std::function<void()> fn) = 0;
    // Drops a callAfter that has not run yet, so that a wait which ended early leaves no timer
    // behind; nothing when it has run, or for 0.
    virtual void cancel(TimerId id) = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 monotonicMs() const override;
    qint64 monotonicUs() const override;
    QDateTime currentDateTime() const override;
    TimerId callAfter(int ms, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    class Timers;
    qint64 m_startNs;
    std::unique_ptr<Timers> m_timers;
};
