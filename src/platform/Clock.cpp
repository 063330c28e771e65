#include "Clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace {
qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

SystemClock::SystemClock() : m_startNs(steadyNs()) {}

qint64 SystemClock::monotonicMs() const { return (steadyNs() - m_startNs) / 1000000; }

QDateTime SystemClock::currentDateTime() const { return QDateTime::currentDateTime(); }

void SystemClock::callAfter(int ms, QObject* context, std::function<void()> fn) {
    // Precise: the pacing gaps between commands are a few milliseconds.
    if (context) {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
    } else {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(fn));
    }
}
