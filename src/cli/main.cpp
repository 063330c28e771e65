#include "CliOptions.h"
#include "CliRunner.h"
#include "ConsoleDialogs.h"
#include "app/Backends.h"
#include "caldata/Snapshots.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only the signal is noted: the command stops at the next range or cell and leaves the
// instrument's protected mode on its way out. SIGTERM (timeout, systemd) and SIGHUP (a closed
// terminal) are taken like the first Ctrl+C, so an instrument is never left in setup mode;
// a second signal of any of them ends the program at once.
extern "C" void onStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    for (const int s : StopSignals) std::signal(s, SIG_DFL);
}

int exitStatusFor(int code) {
    if (code != Cli::ExitCode::Interrupted) return code;
    switch (stopSignal.load()) {
    case SIGTERM:
        return Cli::ExitCode::Terminated;
    case SIGHUP:
        return Cli::ExitCode::HungUp;
    default:
        return code;
    }
}

// The command's exchanges wait on the event loop; the program ends with the command.
QCoro::Task<> runCommand(CliRunner& runner) {
    const int code = co_await runner.runCommand();
    QCoreApplication::exit(exitStatusFor(code));
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(SettingsKeys::ApplicationTitle));
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsKeys::ApplicationTitle));

    QTextStream out(stdout);
    QTextStream err(stderr);
    // File names in the system's encoding reach the file functions unchanged (arguments()
    // would replace bytes that are not UTF-8).
    const Cli::Parsed parsed = Cli::parse(argumentsFromNative(argc, argv));
    if (!parsed.options) {
        err << "calsetup: " << parsed.error << " (try \"calsetup --help\")" << Qt::endl;
        return Cli::ExitCode::Usage;
    }
    const Cli::Options& options = *parsed.options;

    // Checked with the command line.
    std::optional<SimFamily> simFamily;
    if (!options.simulate.isEmpty()) simFamily = simFamilyFromText(options.simulate);

    SystemClock clock;
    QtSettingsStore stored;
    ReadOnlySettings settings(stored);
    ConsoleDialogs dialogs(err);
    Backends::Choice choice;
    choice.simulate = simFamily;
    // A simulated instrument is the only one there is: no real port is searched.
    choice.realPortsToo = false;
    choice.keepForThisRun = [&settings](const QString& key, const QString& value) {
        settings.write(key, value);
    };
    Backends backends(clock, settings, dialogs, choice);

    for (const int s : StopSignals) std::signal(s, onStopSignal);
    const SnapshotStore snapshots;
    // Progress on a terminal, or in a log that asked for it; never 150 lines into a pipe.
    const CliOutput::Progress progress = isatty(STDERR_FILENO) == 1 ? CliOutput::Progress::Bar
                                         : options.progress         ? CliOutput::Progress::Lines
                                                                    : CliOutput::Progress::Off;
    CliRunner runner(backends.context(), backends.ports(), snapshots, options,
                     CliRunner::Streams{out, err, progress});
    runner.setInterruptCheck([] { return stopSignal.load() != 0; });
    // Started from the running loop: a command that ends before its first wait still ends it.
    QTimer::singleShot(0, &runner, [&runner] { runCommand(runner); });
    return app.exec();
}
