// A stand-in for a GPIB library, built in several shapes to test the run-time loader. It keeps
// the last write and hands it back on the next read.
#include <cstring>

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {
int sta = 0;
int err = 0;
int cnt = 0;
char stored[256];
long storedLength = 0;
}  // namespace

// Every shape exports this name too. A library that calls it must reach its own.
EXPORTED int fake_id() { return FAKE_ID; }

EXPORTED int ibdev(int, int pad, int, int tmo, int, int eos) {
    sta = 0x100;
    cnt = tmo * 10000 + eos;
    return fake_id() * 100 + pad;
}

EXPORTED int ibln(int, int pad, int, short* listen) {
    *listen = pad == 15 ? 1 : 0;
    sta = 0x100;
    return sta;
}

EXPORTED int ibclr(int) {
    sta = 0x8100;
    err = 2;
    return sta;
}

EXPORTED int ibwrt(int, const void* buffer, long count) {
    storedLength = count < long(sizeof stored) ? count : long(sizeof stored);
    std::memcpy(stored, buffer, size_t(storedLength));
    sta = 0x100;
    cnt = int(count);
    return sta;
}

#ifndef FAKE_WITHOUT_IBRD
EXPORTED int ibrd(int, void* buffer, long count) {
    const long length = count < storedLength ? count : storedLength;
    std::memcpy(buffer, stored, size_t(length));
    sta = 0x2100;
    cnt = int(length);
    return sta;
}
#endif

EXPORTED int ibonl(int, int) {
    sta = 0x100;
    return sta;
}

EXPORTED int ThreadIbsta() { return sta; }
EXPORTED int ThreadIberr() { return err; }
EXPORTED int ThreadIbcnt() { return cnt; }

#ifdef FAKE_WITH_IBCNTL
EXPORTED long ThreadIbcntl() { return cnt + 1000000L; }
#endif

#ifdef FAKE_WITH_REGISTRATION
EXPORTED int RegisterGpibGlobalsForThread(int*, int*, int*, long*) { return 3; }
EXPORTED int UnregisterGpibGlobalsForThread() { return 0; }
#endif
