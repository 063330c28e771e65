// Reads the calibration factors of all 149 ranges from the simulated calibrator behind a
// simulated FTDI adapter, on the real clock, with the line paced at 9600 baud both ways and the
// adapter holding short replies for its latency timer. Compares the time taken with what the
// line, the pacing gaps and one latency period per reply need: a ratio near 1 means the USB
// exchange wastes no time of its own. Runs twice: with the adapter's default 16 ms timer (as
// where the timer cannot be set) and with the value the link sets.

#include "common/BlockingExchanges.h"
#include "RangeRead.h"
#include "drivers/Instrument.h"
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

bool run(QCoreApplication& app, int latencyMs, bool setByLink) {
    SystemClock clock;
    Simulation simulation(SimFamily::Cal2600, clock);
    SimFtdiAdapters adapters(clock);
    simulation.installOnUsb(adapters);
    if (!setByLink) adapters.setFixedLatencyMs(latencyMs);
    Bench::LineCount line(simulation.instrument());

    LinkState link(clock);
    link.usb = &adapters;
    link.CurrentUsbDevice.SerialNumber = simulation.usbSerialNumber();
    std::unique_ptr<Instrument> driver = Instrument::forFamily(link, QStringLiteral("2600"));
    driver->useLink(LinkKind::Usb);
    driver->followUsbDevice();
    InstrumentSession session(driver, link, nullptr);
    Operation op = session.begin(&app);
    Blocking::send(op, QStringLiteral("L"), true, 5, 1);
    line.characters = 0;

    const auto read = Bench::readAllRanges(op, link, clock);
    if (!read) return false;
    const double latencySeconds = read->replies * adapters.latencyMs(0) / 1000.0;
    std::printf("latency timer %2d ms:  elapsed %.3f s  line %.3f s (%lld characters)  pacing "
                "%.3f s  latency %.3f s  ratio %.3f  (pacing beyond the command's line time "
                "%.3f s: ratio %.3f)\n",
                adapters.latencyMs(0), read->elapsed, line.seconds(),
                static_cast<long long>(line.characters), read->pacing, latencySeconds,
                read->elapsed / (line.seconds() + read->pacing + latencySeconds),
                read->pacingBeyondCommand,
                read->elapsed / (line.seconds() + read->pacingBeyondCommand + latencySeconds));
    return true;
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::printf("full read of 149 ranges over a simulated USB adapter at %d baud;\n"
                "ratio = elapsed / (line time both ways + pacing gaps + one latency period per "
                "reply)\n",
                Bench::Baud);
    if (!run(app, Ftdi::DefaultLatencyMs, false)) return 1;
    if (!run(app, Communication::UsbLatencyMs, true)) return 1;
    return 0;
}
