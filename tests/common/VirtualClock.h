#pragma once

#include "platform/Clock.h"

#include <QPointer>

#include <functional>
#include <map>

// Virtual time: the time line moves only when the test moves it (sleep, waitFor, runUntil),
// firing what is due on the way, so every test runs the same way every time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime(QDate(2026, 12, 7), QTime(15, 30)));

    qint64 monotonicMs() const override { return m_now; }
    QDateTime currentDateTime() const override;
    TimerId callAfter(int ms, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves the time line on by ms, firing what falls due on the way.
    void sleep(int ms);
    void advance(int ms) { sleep(ms); }
    // Fires what is due now and lets the window system in (when pumping).
    void processEvents();
    // Moves on up to ms until ready() holds. Returns ready().
    bool waitFor(int ms, const std::function<bool()>& ready);
    // Moves from one due callback to the next, letting the window system in between (when
    // pumping), until done() holds. Waiting for something that is not on the time line is a
    // fault of the test: it ends the program rather than hang.
    void runUntil(const std::function<bool()>& done);

    // Whether anything is still due on the time line (a timer a finished wait left behind).
    bool hasPending() const { return !m_pending.empty(); }

    void setWallClock(const QDateTime& at);
    // Whether the window system is given time in processEvents (off for pure logic tests).
    void setPumpEvents(bool pump) { m_pumpEvents = pump; }

private:
    struct Pending {
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    bool runNextDueBy(qint64 limit);

    qint64 m_now = 0;
    QDateTime m_wallStart;
    qint64 m_wallBase = 0;
    quint64 m_sequence = 0;
    bool m_pumpEvents = true;
    std::multimap<std::pair<qint64, quint64>, Pending> m_pending;
};
