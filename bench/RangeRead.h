#pragma once

// What the read benchmarks share: the full read of the 149 ranges through the instrument
// session, as the factors window does it, and the characters the instrument's line carried.

#include <QObject>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/BlockingExchanges.h"
#include "caldata/CalFactorData.h"
#include "drivers/InstrumentSession.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "sim/SimInstrument.h"

namespace Bench {

inline constexpr int Baud = 9600;
inline constexpr double SecondsPerCharacter = 10.0 / Baud;  // 8N1: ten bits a character

// Counts every character of every command (with its CR) and reply the instrument exchanged.
struct LineCount {
    qint64 characters = 0;
    explicit LineCount(SimInstrument& instrument) {
        QObject::connect(&instrument, &SimInstrument::exchanged,
                         [this](const QString& command, const QString& reply) {
                             characters += command.size() + 1 + reply.size();
                         });
    }
    double seconds() const { return characters * SecondsPerCharacter; }
};

struct RangeRead {
    double elapsed = 0;
    // The gaps the exchange keeps before each write on purpose.
    double pacing = 0;
    // The part of each gap beyond the command's own line time: a link that keeps its gap after
    // the write, while the command is still on the line, loses only that much.
    double pacingBeyondCommand = 0;
    int replies = 0;
    qint64 factors = 0;
};

// Reads ranges 1..149; nothing (after saying which range) when a reply is not a factor list.
inline std::optional<RangeRead> readAllRanges(Operation& op, LinkState& link, Clock& clock) {
    RangeRead read;
    const qint64 start = clock.monotonicMs();
    for (int range = 1; range <= CalFactors::LastRange; ++range) {
        const double gap =
            Communication::pacingGapMs(clock.monotonicMs() - link.LastExchangeTime) / 1000.0;
        const QString command = CalFactors::calPrintCommand(range);
        read.pacing += gap;
        read.pacingBeyondCommand += std::max(0.0, gap - (command.size() + 1) * SecondsPerCharacter);
        const QString reply = Blocking::send(op, command, true, 10, 1).text();
        const auto row = CalFactors::rowFromCalPrint(reply);
        if (!row || !reply.endsWith(QStringLiteral("*0\r"))) {
            std::fprintf(stderr, "range %d: unexpected reply\n", range);
            return std::nullopt;
        }
        ++read.replies;
        read.factors += row->size();
    }
    read.elapsed = (clock.monotonicMs() - start) / 1000.0;
    return read;
}

// The figures every read benchmark prints, ending in the ratio it is judged by.
inline void printFigures(const char* over, const RangeRead& read, const LineCount& line) {
    std::printf("ranges read %-10s 149 (%lld factors)\n", over,
                static_cast<long long>(read.factors));
    std::printf("elapsed:                %.3f s\n", read.elapsed);
    std::printf("line time of %lld characters at %d baud: %.3f s\n",
                static_cast<long long>(line.characters), Baud, line.seconds());
    std::printf("pacing gaps kept:       %.3f s\n", read.pacing);
    std::printf("ratio elapsed / (line time + pacing gaps): %.3f\n",
                read.elapsed / (line.seconds() + read.pacing));
}

}  // namespace Bench
