// Reads the calibration factors of all 149 ranges from the simulated calibrator over a
// pseudo-terminal, on the real clock, with the simulator behaving like a 9600-baud line both
// ways, and compares the time taken with the time the line itself needs plus the pacing gaps
// the exchange keeps on purpose. A ratio near 1 means the exchange wastes no time of its own.

#include "caldata/CalFactorData.h"
#include "common/MemorySettingsStore.h"
#include "drivers/Communication.h"
#include "drivers/IDVM.h"
#include "drivers/InstrumentSession.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "sim/SimInstrument.h"
#include "sim/SimPty.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    constexpr int Baud = 9600;
    constexpr double SecondsPerCharacter = 10.0 / Baud;  // 8N1: ten bits a character

    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    pty.setBaud(Baud);
    if (!pty.start()) {
        std::fprintf(stderr, "no pseudo-terminal available\n");
        return 1;
    }
    qint64 lineCharacters = 0;
    QObject::connect(&instrument, &SimInstrument::exchanged,
                     [&](const QString& command, const QString& reply) {
                         lineCharacters += command.size() + 1 + reply.size();
                     });

    MemorySettingsStore settings;
    settings.write(SettingsKeys::serialPortKey(1), pty.slavePath());
    SystemSerialPortTable ports(settings);
    SerialControl port(ports, clock);
    LinkState link(clock);
    std::unique_ptr<IDVM> driver = Communication::CreateDriver(link, QStringLiteral("2600"));
    driver->SetCommControl(&port);
    // The read goes through the session as the factors window's does.
    InstrumentSession session(driver, link, &port);
    Operation op = session.begin(&app);
    // Open the line first so that the once-only wake-up and its 200 ms settle stay out of the
    // figures.
    op.send(QStringLiteral("L"), true, 5, 1);
    lineCharacters = 0;

    double pacingSeconds = 0;
    qint64 factors = 0;
    const qint64 start = clock.monotonicMs();
    for (int range = 1; range <= CalFactors::LastRange; ++range) {
        pacingSeconds +=
            Communication::pacingGapMs(clock.monotonicMs() - link.LastExchangeTime) / 1000.0;
        const QString reply = op.send(CalFactors::calPrintCommand(range), true, 10, 1).text();
        const auto row = CalFactors::rowFromCalPrint(reply);
        if (!row || !reply.endsWith(QStringLiteral("*0\r"))) {
            std::fprintf(stderr, "range %d: unexpected reply\n", range);
            return 1;
        }
        factors += row->size();
    }
    const double elapsed = (clock.monotonicMs() - start) / 1000.0;
    const double lineSeconds = lineCharacters * SecondsPerCharacter;

    std::printf("ranges read:            149 (%lld factors)\n", static_cast<long long>(factors));
    std::printf("elapsed:                %.3f s\n", elapsed);
    std::printf("line time of %lld characters at %d baud: %.3f s\n",
                static_cast<long long>(lineCharacters), Baud, lineSeconds);
    std::printf("pacing gaps kept:       %.3f s\n", pacingSeconds);
    std::printf("ratio elapsed / (line time + pacing gaps): %.3f\n",
                elapsed / (lineSeconds + pacingSeconds));
    return 0;
}
