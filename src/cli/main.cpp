#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "CliOptions.h"
#include "CliRunner.h"
#include "ConsoleDialogs.h"
#include "caldata/Snapshots.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "platform/Clock.h"
#include "platform/FtdiApi.h"
#include "platform/RuntimeGpibLibrary.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/UdpSocket.h"
#include "sim/SimulatedHardware.h"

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
    // Before the port table: the simulated instrument outlives every line made for it.
    std::unique_ptr<SimulatedHardware> simulated;
    SystemSerialPortTable systemPorts(settings);
    // A simulated instrument is the only one there is: no real port is searched.
    OverlaySerialPortTable ports(simFamily ? nullptr : &systemPorts);
    std::unique_ptr<GpibLibrary> gpibLibrary;
    std::unique_ptr<FtdiApi> usbLibrary;
    EthernetPort ethernet(clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket());
    if (simFamily) {
        simulated = std::make_unique<SimulatedHardware>(*simFamily, clock, ports);
        ethernet.managementPort = simulated->managementPort();
        // The search stays on this machine: no interface's broadcast, only the module's address.
        ethernet.interfaces = [] { return QList<NetworkInterfaceInfo>(); };
        settings.write(QString::fromLatin1(SettingsKeys::EthernetBroadcast),
                       simulated->moduleAddress());
    } else {
        gpibLibrary = std::make_unique<RuntimeGpibLibrary>();
        usbLibrary = createFtdiApi(settings);
    }
    SerialControl dvm1Comm(ports, clock);
    SerialControl scannerComm(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1Comm, scannerComm);
    ctx.gpib.setLibrary(simulated ? simulated->gpib() : gpibLibrary.get());
    ctx.link.usb = simulated ? simulated->usb() : usbLibrary.get();
    ctx.link.ethernet = &ethernet;

    std::signal(SIGINT, onInterrupt);
    const SnapshotStore snapshots;
    CliRunner runner(ctx, ports, snapshots, options,
                     CliRunner::Streams{out, err, isatty(STDERR_FILENO) == 1});
    runner.setInterruptCheck([] { return interruptRequested.load(); });
    const int code = runner.run();
    if (dvm1Comm.PortOpen()) dvm1Comm.setPortOpen(false);
    return code;
}
