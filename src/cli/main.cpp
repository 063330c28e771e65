#include "CliOptions.h"
#include "CliRunner.h"
#include "ConsoleDialogs.h"
#include "caldata/Snapshots.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "platform/RuntimeGpibLibrary.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "sim/SimGpibBus.h"
#include "sim/Simulation.h"

#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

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
    const Cli::Parsed parsed = Cli::parse(app.arguments());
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
    std::unique_ptr<Simulation> simulation;
    SystemSerialPortTable systemPorts(settings);
    // A simulated instrument is the only one there is: no real port is searched.
    OverlaySerialPortTable ports(simFamily ? nullptr : &systemPorts);
    std::unique_ptr<GpibLibrary> gpibLibrary;
    if (simFamily) {
        simulation = std::make_unique<Simulation>(*simFamily, clock, nullptr);
        simulation->installOn(ports, 1);
        auto bus = std::make_unique<SimGpibBus>(clock);
        simulation->installOnGpib(*bus);
        gpibLibrary = std::move(bus);
    } else {
        gpibLibrary = std::make_unique<RuntimeGpibLibrary>();
    }
    SerialControl dvm1Comm(ports, clock);
    SerialControl scannerComm(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1Comm, scannerComm);
    ctx.gpib.setLibrary(gpibLibrary.get());

    std::signal(SIGINT, onInterrupt);
    const SnapshotStore snapshots;
    CliRunner runner(ctx, ports, snapshots, options,
                     CliRunner::Streams{out, err, isatty(STDERR_FILENO) == 1});
    runner.setInterruptCheck([] { return interruptRequested.load(); });
    const int code = runner.run();
    if (dvm1Comm.PortOpen()) dvm1Comm.setPortOpen(false);
    return code;
}
