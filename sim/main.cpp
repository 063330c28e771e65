/*
 * Runs the simulator as a program of its own. It parses options, builds a SimInstrument on the
 * system clock and puts it behind a pseudo-terminal, printing the terminal's path to stdout. With
 * --ethernet it also starts a module and prints its address and ports. It then runs the event loop
 * until SIGINT or SIGTERM quits it. Bad option values exit with 2. Failing to install the signal
 * handlers, open the terminal or start the module exits with 1.
 */
#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "sim/SimEthernetModule.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"
#include "sim/SimPty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <optional>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_UNIX
// A connected socket pair: the signal handler writes to end 0, and the notifier reads end 1.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop picks the byte up and quits.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

// Returns false if the socket pair or either handler cannot be installed. The notifier is parented
// to app, so it goes with it. SA_RESTART resumes system calls that the signal interrupted.
bool quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return false;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Reads one byte per activation, then ends exec.
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}
#endif

// Exact, case-sensitive match. Any other text gives nullopt, which main reports as a bad option
// value.
std::optional<SimFault> faultFromText(const QString& text) {
    if (text == QLatin1String("none")) return SimFault::None;
    if (text == QLatin1String("echo")) return SimFault::Echo;
    if (text == QLatin1String("silent")) return SimFault::Silent;
    if (text == QLatin1String("garbage")) return SimFault::Garbage;
    if (text == QLatin1String("vanish")) return SimFault::Vanish;
    if (text == QLatin1String("stream")) return SimFault::Stream;
    if (text == QLatin1String("noise")) return SimFault::Noise;
    return std::nullopt;
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calibrator-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated instrument behind a pseudo-terminal. Prints the terminal's path, then "
        "answers until interrupted."));
    parser.addHelpOption();
    const QCommandLineOption familyOption(QStringLiteral("family"),
                                          QStringLiteral("2600, 2650 or 4718 (default 2600)."),
                                          QStringLiteral("family"), QStringLiteral("2600"));
    const QCommandLineOption baudOption(
        QStringLiteral("baud"), QStringLiteral("Pace replies like an 8N1 line; 0 = at once."),
        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("none, echo, silent, garbage, vanish, stream (lines without an "
                       "acknowledgement) or noise (no line ends)."),
        QStringLiteral("fault"), QStringLiteral("none"));
    const QCommandLineOption delayOption(QStringLiteral("reply-delay"),
                                         QStringLiteral("Answer this many ms late."),
                                         QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption streamOption(
        QStringLiteral("stream-ms"),
        QStringLiteral("How long a stream or noise fault keeps sending after a command."),
        QStringLiteral("ms"), QStringLiteral("30000"));
    // The default of -1 stands for going at the command, before it is heard.
    const QCommandLineOption vanishAfterOption(
        QStringLiteral("vanish-after"),
        QStringLiteral("With --fault vanish: hear the command and go after this many characters "
                       "of the reply (default: go at the command, unheard)."),
        QStringLiteral("characters"), QStringLiteral("-1"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Log every exchange to stderr."));
    const QCommandLineOption kvOption(
        QStringLiteral("kv-option"),
        QStringLiteral("Whether the calibrator has the kV amplifier option: present or absent "
                       "(default present)."),
        QStringLiteral("present|absent"), QStringLiteral("present"));
    const QCommandLineOption ethernetOption(
        QStringLiteral("ethernet"),
        QStringLiteral("Also put the instrument behind a serial-to-Ethernet module listening on "
                       "ADDRESS (0.0.0.0 for every address of this machine, which a module "
                       "searched for by broadcast needs)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption managementPortOption(
        QStringLiteral("management-port"),
        QStringLiteral("With --ethernet: the module's management port (default 32767)."),
        QStringLiteral("PORT"), QStringLiteral("32767"));
    const QCommandLineOption macOption(QStringLiteral("mac"),
                                       QStringLiteral("With --ethernet: the module's MAC text."),
                                       QStringLiteral("MAC"));
    parser.addOptions({familyOption, baudOption, faultOption, delayOption, streamOption,
                       vanishAfterOption, kvOption, verboseOption, ethernetOption,
                       managementPortOption, macOption});
    parser.process(app);

    QTextStream err(stderr);
    const auto family = simFamilyFromText(parser.value(familyOption));
    if (!family) {
        err << "unknown family: " << parser.value(familyOption) << Qt::endl;
        return 2;
    }
    bool baudOk = false;
    const int baud = parser.value(baudOption).toInt(&baudOk);
    bool delayOk = false;
    const int delay = parser.value(delayOption).toInt(&delayOk);
    bool streamOk = false;
    const int streamMs = parser.value(streamOption).toInt(&streamOk);
    bool vanishAfterOk = false;
    const int vanishAfter = parser.value(vanishAfterOption).toInt(&vanishAfterOk);
    const auto fault = faultFromText(parser.value(faultOption));
    const auto kvFitted = simKvOptionFromText(parser.value(kvOption));
    // Baud and delay may be 0, --stream-ms must be above 0 and --vanish-after at least -1. For
    // example, --stream-ms 0 or --fault Echo is refused here.
    if (!baudOk || baud < 0 || !delayOk || delay < 0 || !streamOk || streamMs <= 0 ||
        !vanishAfterOk || vanishAfter < -1 || !fault || !kvFitted) {
        err << "bad option value; see --help" << Qt::endl;
        return 2;
    }

#ifdef Q_OS_UNIX
    // The handlers are in place before the terminal opens, so an early interrupt still ends the
    // loop.
    if (!quitOnSignals(app)) {
        err << "cannot install signal handlers" << Qt::endl;
        return 1;
    }
#endif

    SystemClock clock;
    SimInstrument instrument(*family, clock);
    // procedures() can be null; then --kv-option is checked but has no effect.
    if (SimProcedures* procedures = instrument.procedures()) procedures->setKvOption(*kvFitted);
    SimPty pty(instrument, clock);
    pty.setBaud(baud);
    pty.setFault(*fault);
    pty.setReplyDelayMs(delay);
    pty.setStreamMs(streamMs);
    pty.setVanishAfterCharacters(vanishAfter);
    if (parser.isSet(verboseOption)) {
        // Tied to app's lifetime. A reply's CRLFs are shown as " | ", so "a\r\nb" is logged as "a
        // | b" and each exchange stays on one stderr line.
        QObject::connect(&instrument, &SimInstrument::exchanged, &app,
                         [&err](const QString& command, const QString& reply) {
                             QString shown = reply;
                             shown.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
                             err << command << " -> " << shown << Qt::endl;
                         });
    }
    if (!pty.start()) {
        err << "cannot open a pseudo-terminal" << Qt::endl;
        return 1;
    }
    // The path is printed only after the terminal has started.
    std::fputs(qPrintable(pty.slavePath() + QLatin1Char('\n')), stdout);

    std::unique_ptr<SimEthernetModule> module;
    if (parser.isSet(ethernetOption)) {
        bool portOk = false;
        // The value is checked against 65535 before the cast, because 65536 cast to quint16 would
        // become 0.
        const uint managementPort = parser.value(managementPortOption).toUInt(&portOk);
        module = std::make_unique<SimEthernetModule>(instrument, clock, createSystemUdpSocket(),
                                                     createSystemUdpSocket());
        // The MAC text is set before start.
        if (parser.isSet(macOption)) module->setMac(parser.value(macOption));
        // The data port is always the default one; only the management port and address come from
        // options.
        if (!portOk || managementPort > 65535 ||
            !module->start(parser.value(ethernetOption), quint16(managementPort),
                           SimEthernetModule::DefaultDataPort)) {
            err << "cannot listen on " << parser.value(ethernetOption) << Qt::endl;
            return 1;
        }
        std::printf("module %s management %u data %u\n", qPrintable(module->address()),
                    unsigned(module->managementPort()), unsigned(module->dataPort()));
    }
    // Flushes so that a process reading stdout through a pipe gets the path and module line before
    // the loop starts.
    std::fflush(stdout);
    // After exec returns, locals end in reverse order: the module first, then the terminal, then
    // the instrument.
    return app.exec();
}
