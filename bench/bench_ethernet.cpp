// Reads the calibration factors of all 149 ranges from the simulated calibrator behind a
// simulated Ethernet module on 127.0.0.1, on the real clock, with the module's serial side
// paced like a 9600-baud line both ways, and compares the time taken with the time that line
// needs plus the pacing gaps the exchange keeps on purpose. A ratio near 1 means neither UDP
// nor the exchange adds time of its own.

#include "caldata/CalFactorData.h"
#include "common/ScriptedDialogs.h"
#include "drivers/Communication.h"
#include "drivers/IDVM.h"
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
    constexpr int Baud = 9600;
    constexpr double SecondsPerCharacter = 10.0 / Baud;  // 8N1: ten bits a character
    const QString loopback = QStringLiteral("127.0.0.1");

    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimEthernetModule module(instrument, clock, createSystemUdpSocket(), createSystemUdpSocket());
    module.serialSide().setBaud(Baud);
    if (!module.start(loopback, 0, 0)) {
        std::fprintf(stderr, "no UDP port on %s\n", qPrintable(loopback));
        return 1;
    }
    qint64 lineCharacters = 0;
    QObject::connect(&instrument, &SimInstrument::exchanged,
                     [&](const QString& command, const QString& reply) {
                         lineCharacters += command.size() + 1 + reply.size();
                     });

    ScriptedDialogs dialogs;
    LinkState link(clock);
    EthernetPort ethernet(clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket());
    link.ethernet = &ethernet;
    ethernet.CurrentEthernetModule.IPAddress = loopback;
    ethernet.CurrentEthernetModule.Port = module.dataPort();
    std::unique_ptr<IDVM> driver = Communication::CreateDriver(link, QStringLiteral("2600"));
    driver->SetInterfaceType(LinkKind::Ethernet);
    driver->SetEthernetDevice();
    // The read goes through the session as the factors window's does.
    InstrumentSession session(driver, link, nullptr);
    Operation op = session.begin(&app);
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

    std::printf("ranges read over UDP:   149 (%lld factors)\n", static_cast<long long>(factors));
    std::printf("elapsed:                %.3f s\n", elapsed);
    std::printf("line time of %lld characters at %d baud: %.3f s\n",
                static_cast<long long>(lineCharacters), Baud, lineSeconds);
    std::printf("pacing gaps kept:       %.3f s\n", pacingSeconds);
    std::printf("ratio elapsed / (line time + pacing gaps): %.3f\n",
                elapsed / (lineSeconds + pacingSeconds));
    return 0;
}
