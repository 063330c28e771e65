// Draws the communication log window after a few exchanges with the simulated 2600 on a serial
// line: an identification, three factor ranges, a refused value and a range that does not exist.
#include "app/CommunicationLogWindow.h"
#include "common/BlockingExchanges.h"
#include "common/SerialBench.h"

#include <QApplication>
#include <QTableView>
#include <QTextStream>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: screenshot_communication_log FILE.png\n";
        return 2;
    }

    SerialBench bench;
    bench.instrumentOn(1);
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    CommunicationLogWindow window(bench.ctx);
    window.show();
    {
        QObject owner;
        Operation op = bench.ctx.session.begin(&owner);
        Blocking::send(op, QStringLiteral("*IDN?"), true, 5, 0);
        for (const char* command : {"CAL:PRINT 1", "CAL:PRINT 2", "CAL:PRINT 3",
                                    "CAL:SET 2,1,abc", "CAL:PRINT 150"})
            Blocking::send(op, QString::fromLatin1(command), true, 5, 1);
    }
    app.processEvents();
    window.table()->scrollToBottom();
    app.processEvents();
    if (!window.grab().save(arguments.at(1))) {
        QTextStream(stderr) << "cannot write " << arguments.at(1) << "\n";
        return 1;
    }
    return 0;
}
