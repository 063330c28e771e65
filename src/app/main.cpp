/*
 * Reads the command line, with --simulate choosing a simulated instrument family and --kv-option
 * that simulation's kV amplifier, and exits with code 2 before any window appears when either
 * value is not recognised. It then builds the clock, the settings (the stored store wrapped in a
 * pinning store) and the dialogs, and passes them to Backends, which supplies the context. The
 * driver is chosen from the settings before the main window is built. The event loop ends when the
 * main window reports it closed.
 */
#include "Backends.h"
#include "MainWindow.h"
#include "drivers/StartUp.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/WidgetDialogs.h"
#include "sim/SimProcedures.h"
#include "sim/Simulation.h"
#include "sim/SimulatedHardware.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <memory>

// The one wiring point: picks the real or the simulated backends, builds the context and opens
// the main window.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(SettingsKeys::ApplicationTitle));
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsKeys::ApplicationTitle));
    // addVersionOption below prints this text for --version.
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(CALSETUP_VERSION_MAJOR).arg(CALSETUP_VERSION_MINOR));
    // The installed desktop entry and icon: Wayland finds the window's icon through the entry's
    // name, X11 window managers take the icon set on the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("calibrator-setup"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("calibrator-setup")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds a calibrator or reference multimeter on a serial port and sets it "
                       "up."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Put a simulated instrument of FAMILY (2600, 2650 or 4718) on port 1, "
                       "at GPIB address 15, behind a simulated USB adapter and behind an "
                       "Ethernet module on 127.0.0.1."),
        QStringLiteral("FAMILY"));
    parser.addOption(simulate);
    // The default value means value() returns "present" when the option is not given. It is
    // checked even without --simulate, so a bad value stops a real run too.
    const QCommandLineOption kvOption(
        QStringLiteral("kv-option"),
        QStringLiteral("With --simulate: whether the simulated calibrator has the kV amplifier "
                       "option, present or absent (default present)."),
        QStringLiteral("present|absent"), QStringLiteral("present"));
    parser.addOption(kvOption);
    parser.process(app);

    // Left empty when --simulate is absent, so Backends builds the real hardware path.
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
    Backends::Choice choice;
    choice.simulate = simFamily;
    // The lambda holds settings by reference; settings is declared before backends, so it outlives
    // every call Backends can make through it.
    choice.keepForThisRun = [&settings](const QString& key, const QString& value) {
        settings.pin(key, value);
    };
    Backends backends(clock, settings, dialogs, choice);
    // simulated() is null for real backends, and procedures() may be null, in which case the kV
    // option is not applied.
    if (SimulatedHardware* simulated = backends.simulated()) {
        if (SimProcedures* procedures = simulated->simulation().instrument().procedures())
            procedures->setKvOption(*kvFitted);
    }
    Context& ctx = backends.context();

    // Has to run after Backends has built the context and before the window is created, so the
    // window starts with the current driver already chosen.
    SelectDriverFromSettings(ctx);

    MainWindow mainWindow(ctx);
    // Queued, so quit is carried out from the event loop after the closed signal's emitter has
    // returned, not from inside it.
    QObject::connect(&mainWindow, &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.show();
    return app.exec();
}
