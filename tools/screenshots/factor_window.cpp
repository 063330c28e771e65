// Draws the calibration factors window in the middle of a read from the simulated 2600 (its
// count, bar, Stop and status line) and the main window's status bar at the same moment, which
// names the window that holds the instrument and what it is doing.
#include "app/MainWindow.h"
#include "caldata/CalFactorsWindow.h"
#include "common/Finish.h"
#include "common/SerialBench.h"
#include "sim/SimInstrument.h"

#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTextStream>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: screenshot_factor_window WINDOW.png STATUSBAR.png\n";
        return 2;
    }

    SerialBench bench;
    Simulation& sim = bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    MainWindow main(bench.ctx);
    main.resize(900, 560);
    main.show();
    runUntil(bench.clock, [&] { return main.loaded(); });

    auto* window = new CalFactorsWindow(bench.ctx, &main);
    window->setDialogs(bench.ctx.dialogs);
    window->resize(1100, 640);
    window->show();
    bool reached = false;
    QObject::connect(&sim.instrument(), &SimInstrument::exchanged, window,
                     [&reached](const QString& command) {
                         if (command == QLatin1String("CAL:PRINT 21")) reached = true;
                     });
    window->onLoadAllCalFactorsClicked();
    runUntil(bench.clock, [&] { return reached; });
    app.processEvents();

    const bool saved = window->grab().save(arguments.at(1)) &&
                       main.statusBar()->grab().save(arguments.at(2));
    // Stopped before the program ends, as a technician would.
    window->stopButton()->click();
    runUntil(bench.clock, [&] { return !bench.ctx.session.busy(); });
    if (!saved) {
        QTextStream(stderr) << "cannot write the screenshots\n";
        return 1;
    }
    return 0;
}
