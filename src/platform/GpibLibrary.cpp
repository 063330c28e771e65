#include "GpibLibrary.h"

#include <iterator>

namespace Gpib {

int timeoutMs(qint32 code) {
    // Codes below a millisecond still take time, so that a simulated time-out is never free.
    static constexpr int Ms[] = {0,   1,   1,    1,    1,     1,     3,      10,     30,
                                 100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000};
    if (code < 0 || code >= qint32(std::size(Ms))) return 0;
    return Ms[code];
}

}  // namespace Gpib

qint32 NoGpibLibrary::ibdev(qint32, qint32, qint32, qint32, qint32, qint32) { return -1; }

qint32 NoGpibLibrary::ibln(qint32, qint32, qint32, qint16* listen) {
    if (listen) *listen = 0;
    return Gpib::ERR;
}
