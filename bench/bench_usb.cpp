// Reads the calibration factors of all 149 ranges from the simulated calibrator behind a
// simulated FTDI adapter, on the real clock, with the line paced at 9600 baud both ways and the
// adapter holding short replies for its latency timer. Compares the time taken with what the
// line, the pacing gaps and one latency period per reply need: a ratio near 1 means the USB
// exchange wastes no time of its own. Runs twice: with the adapter's default 16 ms timer (as
// where the timer cannot be set) and with the value the link sets.

#include "caldata/CalFactorData.h"
#include "drivers/Communication.h"
#include "drivers/IDVM.h"
#include "drivers/InstrumentSession.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "link/UsbLink.h"
#include "platform/Clock.h"
#include "sim/SimFtdiAdapters.h"
#include "sim/SimInstrument.h"
#include "sim/Simulation.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {
constexpr int Baud = 9600;
constexpr double SecondsPerCharacter = 10.0 / Baud;  // 8N1: ten bits a character

bool run(QCoreApplication& app, int latencyMs, bool setByLink) {
    SystemClock clock;
    Simulation simulation(SimFamily::Cal2600, clock);
    SimFtdiAdapters adapters(clock);
    simulation.installOnUsb(adapters);
    if (!setByLink) adapters.setFixedLatencyMs(latencyMs);
    qint64 lineCharacters = 0;
    QObject::connect(&simulation.instrument(), &SimInstrument::exchanged,
                     [&](const QString& command, const QString& reply) {
                         lineCharacters += command.size() + 1 + reply.size();
                     });

    LinkState link(clock);
    link.usb = &adapters;
    link.CurrentUsbDevice.SerialNumber = simulation.usbSerialNumber();
    std::unique_ptr<IDVM> driver = Communication::CreateDriver(link, QStringLiteral("2600"));
    driver->SetInterfaceType(LinkKind::Usb);
    driver->SetUSBDevice();
    InstrumentSession session(driver, link, nullptr);
    Operation op = session.begin(&app);
    op.send(QStringLiteral("L"), true, 5, 1);
    lineCharacters = 0;

    double pacingSeconds = 0;
    // The USB exchange keeps its gap after the write, while the command is still on the line:
    // only what the gap lasts beyond the command's own line time adds to the read.
    double pacingBeyondCommand = 0;
    qint64 replies = 0;
    const qint64 start = clock.monotonicMs();
    for (int range = 1; range <= CalFactors::LastRange; ++range) {
        const double gap =
            Communication::pacingGapMs(clock.monotonicMs() - link.LastExchangeTime) / 1000.0;
        const QString command = CalFactors::calPrintCommand(range);
        pacingSeconds += gap;
        pacingBeyondCommand += std::max(0.0, gap - (command.size() + 1) * SecondsPerCharacter);
        const QString reply = op.send(command, true, 10, 1).text();
        if (!CalFactors::rowFromCalPrint(reply) || !reply.endsWith(QStringLiteral("*0\r"))) {
            std::fprintf(stderr, "range %d: unexpected reply\n", range);
            return false;
        }
        ++replies;
    }
    const double elapsed = (clock.monotonicMs() - start) / 1000.0;
    const double lineSeconds = lineCharacters * SecondsPerCharacter;
    const double latencySeconds = replies * adapters.latencyMs(0) / 1000.0;
    std::printf("latency timer %2d ms:  elapsed %.3f s  line %.3f s (%lld characters)  pacing "
                "%.3f s  latency %.3f s  ratio %.3f  (pacing beyond the command's line time "
                "%.3f s: ratio %.3f)\n",
                adapters.latencyMs(0), elapsed, lineSeconds,
                static_cast<long long>(lineCharacters), pacingSeconds, latencySeconds,
                elapsed / (lineSeconds + pacingSeconds + latencySeconds), pacingBeyondCommand,
                elapsed / (lineSeconds + pacingBeyondCommand + latencySeconds));
    return true;
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::printf("full read of 149 ranges over a simulated USB adapter at %d baud;\n"
                "ratio = elapsed / (line time both ways + pacing gaps + one latency period per "
                "reply)\n",
                Baud);
    if (!run(app, Ftdi::DefaultLatencyMs, false)) return 1;
    if (!run(app, Communication::UsbLatencyMs, true)) return 1;
    return 0;
}
