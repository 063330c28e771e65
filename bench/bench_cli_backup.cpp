// "calsetup factors backup" against the simulated calibrator on a pseudo-terminal at 9600 baud,
// on the real clock: the command as the tool runs it (search-free, --port with the device path,
// identification, 149 ranges, the file written). Prints the time taken against the time the
// line itself needs plus the pacing gaps the exchange keeps on purpose.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "caldata/Snapshots.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/ConsoleDialogs.h"
#include "common/Finish.h"
#include "common/MemorySettingsStore.h"
#include "drivers/Context.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "sim/SimInstrument.h"
#include "sim/SimPty.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    constexpr int Baud = 9600;
    constexpr double MsPerCharacter = 10000.0 / Baud;  // 8N1: ten bits a character

    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    pty.setBaud(Baud);
    if (!pty.start()) {
        std::fprintf(stderr, "no pseudo-terminal available\n");
        return 1;
    }

    // Each command's write time, worked back from when its last character reached the
    // instrument, gives the gap the pacing rule kept before it.
    qint64 lineCharacters = 0;
    qint64 exchanges = 0;
    double pacingMs = 0;
    double lastWriteMs = -1e9;
    QObject::connect(&instrument, &SimInstrument::exchanged,
                     [&](const QString& command, const QString& reply) {
                         const qint64 sent = command.size() + 1;
                         lineCharacters += sent + reply.size();
                         ++exchanges;
                         const double writeMs = clock.monotonicMs() - sent * MsPerCharacter;
                         const double sinceMs = writeMs - lastWriteMs;
                         pacingMs += sinceMs < 220 ? 20 : 5;
                         lastWriteMs = writeMs;
                     });

    QTemporaryDir folder;
    MemorySettingsStore settings;
    OverlaySerialPortTable ports;
    SerialControl dvm1(ports, clock);
    SerialControl scanner(ports, clock);
    QString errText;
    QString outText;
    QTextStream err(&errText);
    QTextStream out(&outText);
    ConsoleDialogs dialogs(err);
    Context ctx(clock, settings, dialogs, dvm1, scanner);
    const SnapshotStore snapshots(folder.filePath(QStringLiteral("snapshots")));
    const Cli::Parsed parsed =
        Cli::parse({QStringLiteral("calsetup"), QStringLiteral("--port"), pty.slavePath(),
                    QStringLiteral("factors"), QStringLiteral("backup"), QStringLiteral("-o"),
                    folder.filePath(QStringLiteral("backup.cal"))});
    CliRunner runner(ctx, ports, snapshots, *parsed.options, CliRunner::Streams{out, err, CliOutput::Progress::Lines});

    const qint64 start = clock.monotonicMs();
    const int status = Awaiting::finish(clock, runner.runCommand());
    const double elapsedMs = clock.monotonicMs() - start;
    if (status != Cli::ExitCode::Ok) {
        std::fprintf(stderr, "backup failed (%d): %s\n", status, qPrintable(errText));
        return 1;
    }
    // The port is opened once, for the first command, with a lone CR and a settling pause the
    // exchange keeps on purpose, as it keeps the pacing gaps.
    pacingMs += Communication::OpenSettleMs;
    const double lineMs = (lineCharacters + 1) * MsPerCharacter;
    std::printf("exchanges:              %lld (identification + 149 ranges)\n",
                static_cast<long long>(exchanges));
    std::printf("elapsed:                %.3f s\n", elapsedMs / 1000);
    std::printf("line time of %lld characters at %d baud: %.3f s\n",
                static_cast<long long>(lineCharacters), Baud, lineMs / 1000);
    std::printf("pacing gaps kept:       %.3f s (with the %d ms settle of the opened port)\n",
                pacingMs / 1000, Communication::OpenSettleMs);
    std::printf("ratio elapsed / (line time + pacing gaps): %.3f\n",
                elapsedMs / (lineMs + pacingMs));
    return 0;
}
