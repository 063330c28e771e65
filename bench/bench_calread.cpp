// Reads the calibration factors of all 149 ranges from the simulated calibrator over a
// pseudo-terminal, on the real clock, with the simulator behaving like a 9600-baud line both
// ways, and compares the time taken with the time the line itself needs plus the pacing gaps
// the exchange keeps on purpose. A ratio near 1 means the exchange wastes no time of its own.

#include "common/BlockingExchanges.h"
#include "RangeRead.h"
#include "common/MemorySettingsStore.h"
#include "drivers/Instrument.h"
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

    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    pty.setBaud(Bench::Baud);
    if (!pty.start()) {
        std::fprintf(stderr, "no pseudo-terminal available\n");
        return 1;
    }
    Bench::LineCount line(instrument);

    MemorySettingsStore settings;
    settings.write(SettingsKeys::serialPortKey(1), pty.slavePath());
    SystemSerialPortTable ports(settings);
    SerialControl port(ports, clock);
    LinkState link(clock);
    std::unique_ptr<Instrument> driver = Instrument::forFamily(link, QStringLiteral("2600"));
    driver->setSerialPort(&port);
    // The read goes through the session as the factors window's does.
    InstrumentSession session(driver, link, &port);
    Operation op = session.begin(&app);
    // Open the line first so that the once-only wake-up and its 200 ms settle stay out of the
    // figures.
    Blocking::send(op, QStringLiteral("L"), true, 5, 1);
    line.characters = 0;

    const auto read = Bench::readAllRanges(op, link, clock);
    if (!read) return 1;
    Bench::printFigures("over a pty:", *read, line);
    return 0;
}
