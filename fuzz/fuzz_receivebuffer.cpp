// The receive buffer under any arrival pattern: chunks of any size, lines taken whenever one is
// there, the occasional clear, and long runs without a line end that make it drop its prefix.
#include "FuzzCheck.h"
#include "link/ReceiveBuffer.h"

namespace {
// Bounds the text of one input, so a run stays fast while still passing the buffer's
// compaction threshold many times.
constexpr qsizetype MaxAppended = 1 << 16;

// Everything appended since the last clear must come out again, in order, as the taken lines
// followed by what is pending.
struct Ledger {
    qsizetype taken = 0;
    QString all;
    QString lines;
};

void checkPending(const ReceiveBuffer& buffer, const Ledger& ledger) {
    const QString pending = buffer.pending();
    FUZZ_CHECK(pending.size() == ledger.all.size() - ledger.taken, pending);
    FUZZ_CHECK(buffer.isEmpty() == pending.isEmpty(), pending);
}
}  // namespace

// The input is a list of operations, each one byte followed by its operands:
//   0..3  append the next n characters (n from the following byte)
//   4     append a run of 64 * n filler characters without a line end
//   5     take a line, if there is one
//   6     take every line there is
//   7     clear
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReceiveBuffer buffer;
    Ledger ledger;
    size_t at = 0;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    while (at < size) {
        const uint8_t op = next() % 8;
        if (op <= 4) {
            const qsizetype count = next();
            QString chunk;
            if (op == 4) {
                chunk = QString(count * 64, QLatin1Char('x'));
            } else {
                const size_t n = std::min<size_t>(size_t(count), size - at);
                chunk = latin1Text(data + at, n);
                at += n;
            }
            if (ledger.all.size() + chunk.size() > MaxAppended) break;
            buffer.append(chunk);
            ledger.all += chunk;
        } else if (op == 5 || op == 6) {
            do {
                const qsizetype firstCr = ledger.all.indexOf(QLatin1Char('\r'), ledger.taken);
                const bool hasLine = buffer.hasLineEnd();
                FUZZ_CHECK(hasLine == (firstCr >= 0), ledger.all.mid(ledger.taken));
                const QString line = buffer.takeLine();
                if (!hasLine) {
                    FUZZ_CHECK(line.isEmpty(), line);
                    break;
                }
                // One line: what was pending up to and including its first CR.
                FUZZ_CHECK(
                    line == QStringView(ledger.all).mid(ledger.taken, firstCr + 1 - ledger.taken),
                    ledger.all.mid(ledger.taken), line);
                ledger.taken += line.size();
                ledger.lines += line;
            } while (op == 6);
        } else {
            buffer.clear();
            ledger = Ledger();
        }
        checkPending(buffer, ledger);
    }

    FUZZ_CHECK(ledger.lines + buffer.pending() == ledger.all, ledger.all);
    return 0;
}
