#pragma once

#include "common/VirtualClock.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

// Tests (and benchmarks) run a coroutine of the program to its end and look at its result. On a
// virtual clock the time line runs until it is done; on the system clock the event loop runs.
inline void runUntil(Clock& clock, const std::function<bool()>& done) {
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(&clock)) {
        virtualClock->runUntil(done);
        return;
    }
    if (done()) return;
    if (!QCoreApplication::instance()) qFatal("runUntil on the system clock needs an application");
    QEventLoop loop;
    while (!done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

namespace Awaiting {
namespace detail {
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* result, bool* done) {
    *result = co_await task;
    *done = true;
}
inline QCoro::Task<> keep(QCoro::Task<> task, bool* done) {
    co_await task;
    *done = true;
}
}  // namespace detail

template <typename T>
T finish(Clock& clock, QCoro::Task<T> task) {
    std::optional<T> result;
    bool done = false;
    QCoro::Task<> keeper = detail::keep(std::move(task), &result, &done);
    runUntil(clock, [&done] { return done; });
    return std::move(*result);
}

inline void finish(Clock& clock, QCoro::Task<> task) {
    bool done = false;
    QCoro::Task<> keeper = detail::keep(std::move(task), &done);
    runUntil(clock, [&done] { return done; });
}
}  // namespace Awaiting
