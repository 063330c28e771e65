// The simulated instrument's command interpreter on any command lines: it must answer every
// line in a form the program can frame, never crash or hang, and after any sequence its dumps
// must still read cleanly through the program's own readers.
#include "common/VirtualClock.h"
#include "FuzzCheck.h"
#include "caldata/CalFactorData.h"
#include "caldata/CalHistoryData.h"
#include "caldata/SpecificationData.h"
#include "platform/Clock.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimSpecifications.h"

namespace {
// Line feeds are gone by the time the driver hands a reply on; the readers take CR only.
QString asReceived(QString reply) { return reply.remove(QLatin1Char('\n')); }

// Lines end with CR LF and nothing else ends a line; each character fits the 8-bit line.
void checkFraming(const QString& command, const QString& reply) {
    if (reply.isEmpty()) return;
    FUZZ_CHECK(reply.endsWith(QLatin1String("\r\n")), command, reply);
    for (qsizetype k = 0; k < reply.size(); ++k) {
        const QChar c = reply.at(k);
        FUZZ_CHECK(c.unicode() <= 0xFF, command, reply);
        if (c == QLatin1Char('\r'))
            FUZZ_CHECK(k + 1 < reply.size() && reply.at(k + 1) == QLatin1Char('\n'), command,
                       reply);
        if (c == QLatin1Char('\n'))
            FUZZ_CHECK(k > 0 && reply.at(k - 1) == QLatin1Char('\r'), command, reply);
    }
}

QString send(SimInstrument& instrument, const QString& command) {
    const QString reply = instrument.handle(command);
    checkFraming(command, reply);
    FUZZ_CHECK(instrument.takeBusyTime() >= 0, command);
    FUZZ_CHECK(instrument.takeBusyTime() == 0, command);
    return reply;
}

void checkFactors(SimInstrument& instrument, int range) {
    const QString reply = send(instrument, CalFactors::calPrintCommand(range));
    const auto cells = CalFactors::rowFromCalPrint(asReceived(reply));
    FUZZ_CHECK(cells && cells->size() == SimCalFactors::factorCount(range), reply);
    for (const QString& cell : *cells) {
        const auto value = CalFactors::factorValue(cell);
        FUZZ_CHECK(value && *value >= -SimCalFactors::Limit && *value <= SimCalFactors::Limit,
                   reply);
    }
}

void checkTable(SimInstrument& instrument) {
    const QString reply = send(instrument, QStringLiteral("ps"));
    const auto table = Specifications::tableFromPs(asReceived(reply));
    FUZZ_CHECK(table && table->size() == SimSpecifications::Ranges, reply);
    for (const Specifications::Row& row : *table) {
        FUZZ_CHECK(row.figures.size() == SimSpecifications::Figures, reply, row.label);
        for (const QString& figure : row.figures) {
            const double value = figure.toDouble();
            FUZZ_CHECK(value >= 0 && value < SimSpecifications::Limit, row.label, figure);
        }
    }
}

void checkHistory(SimInstrument& instrument) {
    const QString reply = send(instrument, QStringLiteral("CALIBRATION:HISTORY"));
    const QList<CalHistory::Event> events = CalHistory::eventsFromReply(reply);
    // Every event the instrument records carries a date the program reads.
    for (qsizetype k = 1; k < events.size(); ++k) FUZZ_CHECK(events.at(k).dateValid, reply);
}

VirtualClock& simClock() {
    static VirtualClock clock;
    return clock;
}
}  // namespace

// The first byte chooses the family, the access mode the instrument starts in (the fuzzer would
// rarely guess a password) and the dump read back at the end; the rest is what the line
// delivers, cut into command lines at CR as the instrument does, line feeds dropped. A fresh
// instrument for each input makes every finding repeatable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const SimFamily families[] = {SimFamily::Cal2600, SimFamily::Cal2650,
                                         SimFamily::Ref4718};
    static const SimInstrument::Mode modes[] = {
        SimInstrument::Mode::Normal, SimInstrument::Mode::Setup, SimInstrument::Mode::Calibration};
    SimInstrument instrument(families[data[0] % 3], simClock());
    instrument.setMode(modes[(data[0] / 3) % 3]);

    QStringList sent;
    QByteArray line;
    for (size_t k = 1; k < size; ++k) {
        const char byte = char(data[k]);
        if (byte == '\n') continue;
        if (byte != '\r') {
            line.append(byte);
            continue;
        }
        sent << QString::fromLatin1(line);
        send(instrument, sent.last());
        line.clear();
    }
    if (!line.isEmpty()) {
        sent << QString::fromLatin1(line);
        send(instrument, sent.last());
    }
    // The transcript holds the latest lines as they came, the ones that got no answer too, and
    // every one of them while the input stays within its bounds.
    const QStringList received = instrument.received();
    // A single line longer than the character bound is still kept.
    FUZZ_CHECK(received.size() <= SimInstrument::MaxTranscriptLines &&
                   (received.size() <= 1 ||
                    received.join(QString()).size() <= SimInstrument::MaxTranscriptCharacters),
               sent);
    const bool withinBounds = sent.size() <= SimInstrument::MaxTranscriptLines &&
                              sent.join(QString()).size() <= SimInstrument::MaxTranscriptCharacters;
    if (withinBounds)
        FUZZ_CHECK(received == sent, received, sent);
    else
        FUZZ_CHECK(!received.isEmpty() && received == sent.mid(sent.size() - received.size()),
                   sent);

    if (instrument.family() == SimFamily::Ref4718) return 0;
    // Reading one dump back per input keeps the runs fast; the first byte says which.
    instrument.setMode(SimInstrument::Mode::Normal);
    switch ((data[0] / 9) % 3) {
        case 0:
            checkFactors(instrument, 1 + data[size - 1] % SimCalFactors::Ranges);
            checkFactors(instrument, 21);
            break;
        case 1:
            checkTable(instrument);
            break;
        default:
            checkHistory(instrument);
            break;
    }
    return 0;
}
