// Reads the calibration factors of all 149 ranges from the simulated calibrator behind a
// simulated Ethernet module on 127.0.0.1, on the real clock, with the module's serial side
// paced like a 9600-baud line both ways, and compares the time taken with the time that line
// needs plus the pacing gaps the exchange keeps on purpose. A ratio near 1 means neither UDP
// nor the exchange adds time of its own.

#include "common/BlockingExchanges.h"
#include "RangeRead.h"
#include "common/ScriptedDialogs.h"
#include "drivers/Instrument.h"
#include "drivers/InstrumentSession.h"
#include "link/EthernetLink.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "sim/SimEthernetModule.h"
#include "sim/SimInstrument.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString loopback = QStringLiteral("127.0.0.1");

    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimEthernetModule module(instrument, clock, createSystemUdpSocket(), createSystemUdpSocket());
    module.serialSide().setBaud(Bench::Baud);
    if (!module.start(loopback, 0, 0)) {
        std::fprintf(stderr, "no UDP port on %s\n", qPrintable(loopback));
        return 1;
    }
    Bench::LineCount line(instrument);

    ScriptedDialogs dialogs;
    LinkState link(clock);
    EthernetPort ethernet(clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket());
    link.ethernet = &ethernet;
    ethernet.CurrentEthernetModule.IPAddress = loopback;
    ethernet.CurrentEthernetModule.Port = module.dataPort();
    std::unique_ptr<Instrument> driver = Instrument::forFamily(link, QStringLiteral("2600"));
    driver->useLink(LinkKind::Ethernet);
    driver->followEthernetModule();
    // The read goes through the session as the factors window's does.
    InstrumentSession session(driver, link, nullptr);
    Operation op = session.begin(&app);
    Blocking::send(op, QStringLiteral("L"), true, 5, 1);
    line.characters = 0;

    const auto read = Bench::readAllRanges(op, link, clock);
    if (!read) return 1;
    Bench::printFigures("over UDP:", *read, line);
    return 0;
}
