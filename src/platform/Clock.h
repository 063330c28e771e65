#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

// Every wait, deadline and yield of the program goes through a Clock, so that tests can run a
// two-minute instrument time-out in microseconds (VirtualClock) and real runs keep exact pacing
// (SystemClock).
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds on a monotonic time line: deadlines survive midnight and clock changes.
    virtual qint64 monotonicMs() const = 0;
    // The workstation's date and time, for what is shown or sent as a date.
    virtual QDateTime currentDateTime() const = 0;

    // A fixed sleep. Kept exact because the instrument may rely on the gaps between commands.
    virtual void sleep(int ms) = 0;
    // Lets the window system repaint and handle clicks while an exchange waits.
    virtual void processEvents() = 0;
    // Waits up to ms for ready() to become true, yielding while it waits. Returns ready().
    virtual bool waitFor(int ms, const std::function<bool()>& ready) = 0;
    // Runs fn after ms on this clock's time line, unless context is gone by then.
    virtual void callAfter(int ms, QObject* context, std::function<void()> fn) = 0;
    // Runs the event loop (on the VirtualClock: the time line) until done() holds. What is
    // awaited must end by itself: its own timers bound it.
    virtual void runUntil(const std::function<bool()>& done) = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    qint64 monotonicMs() const override;
    QDateTime currentDateTime() const override;
    void sleep(int ms) override;
    void processEvents() override;
    bool waitFor(int ms, const std::function<bool()>& ready) override;
    void callAfter(int ms, QObject* context, std::function<void()> fn) override;
    void runUntil(const std::function<bool()>& done) override;

private:
    qint64 m_startNs;
};

// Virtual time: a sleep or a wait moves the time line on at once, firing what is due on the way,
// so every test runs the same way every time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime(QDate(2026, 12, 7), QTime(15, 30)));

    qint64 monotonicMs() const override { return m_now; }
    QDateTime currentDateTime() const override;
    void sleep(int ms) override;
    void processEvents() override;
    bool waitFor(int ms, const std::function<bool()>& ready) override;
    void callAfter(int ms, QObject* context, std::function<void()> fn) override;
    // Moves from one due callback to the next, letting the window system in between (when
    // pumping), until done() holds. Waiting for something that is not on the time line is a
    // fault of the test: it ends the program rather than hang.
    void runUntil(const std::function<bool()>& done) override;

    void advance(int ms) { sleep(ms); }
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
