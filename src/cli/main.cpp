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

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only a flag is set: the command stops at the next range or cell and leaves the instrument's
// protected mode on its way out. A second Ctrl+C ends the program at once.
extern "C" void onInterrupt(int) {
    interruptRequested = true;
    std::signal(SIGINT, SIG_DFL);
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
        err << "calsetup: " << parsed.error << "\nTry \"calsetup --help\"." << Qt::endl;
        return Cli::ExitCode::Usage;
    }
    const Cli::Options& options = *parsed.options;

    std::optional<SimFamily> simFamily;
    if (!options.simulate.isEmpty()) {
        simFamily = simFamilyFromText(options.simulate);
        if (!simFamily) {
            err << "calsetup: unknown instrument family \"" << options.simulate
                << "\": use 2600, 2650 or 4718." << Qt::endl;
            return Cli::ExitCode::Usage;
        }
    }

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

    std::signal(SIGINT, onInterrupt);
    const SnapshotStore snapshots;
    CliRunner runner(backends.context(), backends.ports(), snapshots, options,
                     CliRunner::Streams{out, err, isatty(STDERR_FILENO) == 1});
    runner.setInterruptCheck([] { return interruptRequested.load(); });
    return runner.run();
}
