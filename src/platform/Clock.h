#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

// Every wait and deadline of the program is a timer on a Clock, so that tests can run a
// two-minute instrument time-out in microseconds (a virtual clock of the tests) and real runs
// keep exact pacing (SystemClock). Nothing waits by blocking: a wait is a callback later on the
// clock's time line (see Awaiting.h for the awaitable forms).
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds on a monotonic time line: deadlines survive midnight and clock changes.
    virtual qint64 monotonicMs() const = 0;
    // The workstation's date and time, for what is shown or sent as a date.
    virtual QDateTime currentDateTime() const = 0;
    // Runs fn after ms on this clock's time line, unless context is gone by then.
    virtual void callAfter(int ms, QObject* context, std::function<void()> fn) = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    qint64 monotonicMs() const override;
    QDateTime currentDateTime() const override;
    void callAfter(int ms, QObject* context, std::function<void()> fn) override;

private:
    qint64 m_startNs;
};
