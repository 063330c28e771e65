// How long the window system waits while the factors window reads all 149 ranges from the
// simulated calibrator, on the real clock, behind the 9600-baud in-memory line that --simulate
// puts on port 1. A 1 ms timer on the GUI thread notes the time between its ticks; a long gap is
// a stretch in which the window could not repaint or take a click. The same figures for the
// idle window beforehand are the floor the machine itself sets.
//
// Only the window's buttons, the session's busyChanged and the simulator are used, and the
// measurement runs in this program's own event loop, so the figures stay comparable whatever
// the exchanges do inside.

#include "app/Backends.h"
#include "caldata/CalFactorData.h"
#include "caldata/CellTable.h"
#include "caldata/CalFactorsWindow.h"
#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "drivers/StartUp.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int IdleMs = 2000;
constexpr int ReadDeadlineMs = 120000;
constexpr double FrameMs = 1000.0 / 60.0;

// The intervals between the ticks of a 1 ms timer while recording is on.
class GapRecorder : public QObject {
public:
    GapRecorder() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_elapsed.nsecsElapsed();
            m_gapsMs.push_back((now - m_last) / 1e6);
            m_last = now;
        });
    }
    // The first gap runs from here: work queued right after start() may block before the
    // timer's first tick.
    void start() {
        m_gapsMs.clear();
        m_last = 0;
        m_elapsed.start();
        m_timer.start();
    }
    std::vector<double> stop() {
        m_timer.stop();
        return m_gapsMs;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_last = 0;
    std::vector<double> m_gapsMs;
};

// what: the period measured; span: "read" or "idle", with its length.
void printGaps(const char* what, const char* span, double seconds, std::vector<double> gapsMs) {
    if (gapsMs.empty()) {
        std::printf("event-loop gaps %s: no samples, %s %.1f s\n", what, span, seconds);
        return;
    }
    std::sort(gapsMs.begin(), gapsMs.end());
    const auto p99At = static_cast<size_t>(std::ceil(0.99 * gapsMs.size())) - 1;
    const double p99 = gapsMs[p99At];
    const double longest = gapsMs.back();
    std::printf("event-loop gaps %s: samples %zu, %s %.1f s, p99 %.1f ms (%.2f frames), "
                "longest %.1f ms (%.2f frames)\n",
                what, gapsMs.size(), span, seconds, p99, p99 / FrameMs, longest,
                longest / FrameMs);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SystemClock clock;
    MemorySettingsStore settings;
    settings.write(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    settings.write(QString::fromLatin1(SettingsKeys::DVM1_Interface), QStringLiteral("RS232"));
    settings.write(QString::fromLatin1(SettingsKeys::DVM1_CommPort), QStringLiteral("1"));
    ScriptedDialogs dialogs;
    Backends::Choice choice;
    choice.simulate = SimFamily::Cal2600;
    choice.realPortsToo = false;
    Backends backends(clock, settings, dialogs, choice);
    Context& ctx = backends.context();
    QTemporaryDir snapshots;
    ctx.snapshotFolder = snapshots.path();
    SelectDriverFromSettings(ctx);

    CalFactorsWindow window(ctx);
    window.show();
    auto* load = window.findChild<QPushButton*>(QStringLiteral("Command_LoadAllCalFactors"));
    if (!load) {
        std::fprintf(stderr, "the factors window has no load button\n");
        return 1;
    }

    GapRecorder recorder;
    QEventLoop loop;

    recorder.start();
    QTimer::singleShot(IdleMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    printGaps("while the window is idle", "idle", IdleMs / 1000.0, recorder.stop());

    // The read is over when the session, having been busy with it, is free again.
    bool sawBusy = false;
    bool finished = false;
    QElapsedTimer readTime;
    double readSeconds = 0;
    QObject::connect(&ctx.session, &InstrumentSession::busyChanged, &loop,
                     [&](bool busy) {
                         if (busy) {
                             sawBusy = true;
                         } else if (sawBusy && !finished) {
                             finished = true;
                             readSeconds = readTime.nsecsElapsed() / 1e9;
                             loop.quit();
                         }
                     });
    // A read that hangs may hang inside the click itself, out of this loop's reach: the deadline
    // ends the program from wherever the timer fires.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        std::fprintf(stderr, "the read did not end within %d s\n", ReadDeadlineMs / 1000);
        std::fflush(nullptr);
        std::_Exit(1);
    });
    recorder.start();
    QTimer::singleShot(0, load, [&readTime, load] {
        readTime.start();
        load->click();
    });
    deadline.start(ReadDeadlineMs);
    loop.exec();
    std::vector<double> gaps = recorder.stop();

    const CellTable& grid = *window.model();
    int unread = 0;
    for (int row = 0; row < grid.rowCount(); ++row) unread += grid.isRowUnread(row) ? 1 : 0;
    if (grid.rowCount() != CalFactors::LastRange || unread > 0 || !dialogs.shown().isEmpty()) {
        std::fprintf(stderr, "the read did not fill the grid: %d rows, %d unread, %lld boxes\n",
                     grid.rowCount(), unread, static_cast<long long>(dialogs.shown().size()));
        return 1;
    }
    printGaps("during a 149-range read", "read", readSeconds, std::move(gaps));
    return 0;
}
