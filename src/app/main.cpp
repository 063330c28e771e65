#include "FormMain.h"
#include "drivers/StartUp.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "platform/Clock.h"
#include "platform/FtdiApi.h"
#include "platform/RuntimeGpibLibrary.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/UdpSocket.h"
#include "platform/Settings.h"
#include "platform/WidgetDialogs.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"
#include "sim/Simulation.h"
#include "sim/SimulatedHardware.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

// The one wiring point: picks the real or the simulated backends, builds the context and opens
// the main window.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(SettingsKeys::ApplicationTitle));
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsKeys::ApplicationTitle));
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(CALSETUP_VERSION_MAJOR).arg(CALSETUP_VERSION_MINOR));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds a calibrator or reference multimeter on a serial port and sets it "
                       "up."));
    parser.addHelpOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Put a simulated instrument of FAMILY (2600, 2650 or 4718) on port 1, "
                       "at GPIB address 15, behind a simulated USB adapter and behind an "
                       "Ethernet module on 127.0.0.1."),
        QStringLiteral("FAMILY"));
    parser.addOption(simulate);
    const QCommandLineOption kvOption(
        QStringLiteral("kv-option"),
        QStringLiteral("With --simulate: whether the simulated calibrator has the kV amplifier "
                       "option, present or absent (default present)."),
        QStringLiteral("present|absent"), QStringLiteral("present"));
    parser.addOption(kvOption);
    parser.process(app);

    std::optional<SimFamily> simFamily;
    if (parser.isSet(simulate)) {
        simFamily = simFamilyFromText(parser.value(simulate));
        if (!simFamily) {
            std::fprintf(stderr, "Unknown instrument family \"%s\": use 2600, 2650 or 4718.\n",
                         qPrintable(parser.value(simulate)));
            return 2;
        }
    }

    const auto kvFitted = simKvOptionFromText(parser.value(kvOption));
    if (!kvFitted) {
        std::fprintf(stderr, "Unknown kV amplifier option \"%s\": use present or absent.\n",
                     qPrintable(parser.value(kvOption)));
        return 2;
    }

    SystemClock clock;
    QtSettingsStore storedSettings;
    PinnedSettingsStore settings(storedSettings);
    WidgetDialogs dialogs;
    // Before the port table: the simulated instrument outlives every line made for it.
    std::unique_ptr<SimulatedHardware> simulated;
    SystemSerialPortTable systemPorts(settings);
    OverlaySerialPortTable ports(&systemPorts);
    std::unique_ptr<GpibLibrary> gpibLibrary;
    std::unique_ptr<FtdiApi> usbAdapters;
    EthernetPort ethernet(clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket());
    if (simFamily) {
        simulated = std::make_unique<SimulatedHardware>(*simFamily, clock, ports);
        if (SimProcedures* procedures = simulated->simulation().instrument().procedures())
            procedures->setKvOption(*kvFitted);
        ethernet.managementPort = simulated->managementPort();
        // The search stays on this machine: no interface's broadcast, only the module's address.
        ethernet.interfaces = [] { return QList<NetworkInterfaceInfo>(); };
        settings.pin(QString::fromLatin1(SettingsKeys::EthernetBroadcast),
                     simulated->moduleAddress());
    } else {
        gpibLibrary = std::make_unique<RuntimeGpibLibrary>();
        usbAdapters = createFtdiApi(settings);
    }

    SerialControl dvm1Comm(ports, clock);
    SerialControl scannerComm(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1Comm, scannerComm);
    ctx.gpib.setLibrary(simulated ? simulated->gpib() : gpibLibrary.get());
    ctx.link.usb = simulated ? simulated->usb() : usbAdapters.get();
    ctx.link.ethernet = &ethernet;

    SelectDriverFromSettings(ctx);

    FormMain mainWindow(ctx);
    QObject::connect(&mainWindow, &FormMain::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.show();
    return app.exec();
}
