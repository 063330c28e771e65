#pragma once

#include <QByteArray>
#include <QtGlobal>

// The status bits and error codes of the 488.2 library that the program names. The numbers are
// the library's own, the same in NI-488.2 and linux-gpib.
namespace Gpib {
inline constexpr qint32 ERR = 0x8000;   // the call failed; iberr says why
inline constexpr qint32 TIMO = 0x4000;  // the time-out ran out
inline constexpr qint32 END = 0x2000;   // a read ended at EOI or at the end-of-string byte
inline constexpr qint32 CMPL = 0x0100;  // the call completed

inline constexpr qint32 EDVR = 0;   // system error, or a descriptor the library does not know
inline constexpr qint32 ENOL = 2;   // nobody listens
inline constexpr qint32 EARG = 4;   // an argument out of range
inline constexpr qint32 EABO = 6;   // the transfer was abandoned at the time-out
inline constexpr qint32 ENEB = 7;   // no GPIB board
inline constexpr qint32 EBUS = 14;  // bus error: no device takes the bytes
inline constexpr qint32 ELCK = 21;  // the board or address is locked

// Time-out codes of ibdev: 0 = none, 1 = 10 us, 2 = 30 us ... 13 = 10 s ... 17 = 1000 s.
inline constexpr qint32 T10s = 13;
// End a read at a line feed.
inline constexpr qint32 REOS = 0x0400;

// Milliseconds of a time-out code; 0 for "no time-out" and for codes the library refuses.
int timeoutMs(qint32 code);
}  // namespace Gpib

// The calls of the GPIB library that the program makes, with the library's own arguments and
// results. Each call leaves the calling thread's status behind, which ThreadIbsta, ThreadIberr,
// ThreadIbcnt and ThreadIbcntl read back until the next call.
class GpibLibrary {
public:
    virtual ~GpibLibrary() = default;

    // Whether a call can hold the thread that makes it until the library's own time-out
    // (seconds), as a board's driver does. Such a library is called from one thread of its own,
    // never from the thread that awaits the call. A bus that answers in-process on the program's
    // clock says false: it never blocks, and it must be called on the thread its clock belongs
    // to. Every library says which, since a wrong guess either freezes the windows or races
    // with the clock.
    virtual bool callsMayBlock() const = 0;
    // How long the last call would have held a real bus (a read nobody answers waits out its
    // time-out). A bus that answers at once says so here instead of blocking, and the caller
    // waits that long on its clock; asking resets it.
    virtual int takeWaitMs() { return 0; }

    // A device descriptor, or -1 when the device cannot be opened.
    virtual qint32 ibdev(qint32 boardIndex, qint32 pad, qint32 sad, qint32 tmo, qint32 eot,
                         qint32 eos) = 0;
    // Sets *listen non-zero when a device listens at pad.
    virtual qint32 ibln(qint32 ud, qint32 pad, qint32 sad, qint16* listen) = 0;
    virtual qint32 ibclr(qint32 ud) = 0;
    virtual qint32 ibwrt(qint32 ud, const QByteArray& data) = 0;
    // Reads at most buffer.size() bytes into the start of buffer; the rest is left as it was.
    // ThreadIbcnt says how many came.
    virtual qint32 ibrd(qint32 ud, QByteArray& buffer) = 0;
    virtual qint32 ibonl(qint32 ud, qint32 v) = 0;

    // 0 registered, 1 already registered, 2 the system is not multi-threaded, 3 no room for
    // the thread's variables.
    virtual qint32 RegisterGpibGlobalsForThread(qint32* ibsta, qint32* iberr, qint32* ibcnt,
                                                qint32* ibcntl) = 0;
    virtual qint32 UnregisterGpibGlobalsForThread() = 0;

    virtual qint32 ThreadIbsta() const = 0;
    virtual qint32 ThreadIberr() const = 0;
    virtual qint32 ThreadIbcnt() const = 0;
    virtual qint32 ThreadIbcntl() const = 0;
};

// A machine without a GPIB library: every call fails as the library fails without a board, with
// error code 7, so the windows say "GPIB Interface Not Installed" and the other links carry on.
class NoGpibLibrary final : public GpibLibrary {
public:
    bool callsMayBlock() const override { return false; }
    qint32 ibdev(qint32, qint32, qint32, qint32, qint32, qint32) override;
    qint32 ibln(qint32, qint32, qint32, qint16* listen) override;
    qint32 ibclr(qint32) override { return Gpib::ERR; }
    qint32 ibwrt(qint32, const QByteArray&) override { return Gpib::ERR; }
    qint32 ibrd(qint32, QByteArray&) override { return Gpib::ERR; }
    qint32 ibonl(qint32, qint32) override { return Gpib::ERR; }
    // Only the Windows library knows registration; without a library there is nothing to refuse.
    qint32 RegisterGpibGlobalsForThread(qint32*, qint32*, qint32*, qint32*) override { return 0; }
    qint32 UnregisterGpibGlobalsForThread() override { return 0; }

    qint32 ThreadIbsta() const override { return Gpib::ERR; }
    qint32 ThreadIberr() const override { return Gpib::ENEB; }
    qint32 ThreadIbcnt() const override { return 0; }
    qint32 ThreadIbcntl() const override { return 0; }
};
