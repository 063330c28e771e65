// Draws the drift window over three simulated backups into the file given, offscreen, for the
// README: screenshot_drift docs/screenshots/drift.png

#include "caldata/DriftBackups.h"
#include "caldata/DriftWindow.h"
#include "common/SerialBench.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <cstdio>

int main(int argc, char** argv) {
    // Offscreen is only a default, so a caller who sets QT_QPA_PLATFORM keeps their own platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_drift FILE.png\n");
        return 2;
    }
    SerialBench bench;
    DriftBackups backups;
    // The snapshot folder is set to the backups' root before the window is built from the context.
    bench.ctx.snapshotFolder = backups.snapshotRoot();
    DriftWindow window(bench.ctx);
    window.findChild<QPushButton*>(QStringLiteral("Command_AddSnapshots"))->click();
    // addFile reports failure as a message and success as an empty string.
    const QString error = window.addFile(backups.paths.at(2));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    window.show();
    // Lets the shown window lay out and paint before grab captures it.
    QApplication::processEvents();
    // Exit codes: 2 for bad usage, 1 for failures.
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
