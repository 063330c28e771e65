#include "GpibLink.h"

#include "LinkState.h"
#include "Utility.h"
#include "Vbib32.h"
#include "platform/Clock.h"

namespace Communication {

namespace {
constexpr int WriteToReadGapMs = 25;
}  // namespace

qint16 openGpibDevice(VBIB32& gpib, qint16 address) {
    return gpib.ibdev(GpibBoard, address, GpibSecondary, GpibTimeout, GpibEoi, GpibEos);
}

bool gpibBoardFailed(const VBIB32& gpib, qint16 descriptor) {
    const qint16 error = gpib.status().iberr;
    return error == Gpib::ENEB || error == Gpib::EBUS || error == Gpib::ELCK || descriptor == -1;
}

QString GpibExchange(LinkState& link, VBIB32& gpib, qint16 address, const QString& command) {
    link.LinkFailed = false;

    const qint16 device = openGpibDevice(gpib, address);
    if (gpibBoardFailed(gpib, device)) {
        // A descriptor that came with a board error is still the library's to free.
        if (device != -1) gpib.ibonl(device, 0);
        return QStringLiteral("False");
    }
    if (gpib.iberr() != 0) {
        gpib.ibonl(device, 0);
        return QString();
    }

    gpib.ibwrt(device, command);
    if (gpib.iberr() != 0) {
        const bool listener = gpib.ibln(GpibBoard, address, GpibSecondary) != 0;
        if (gpib.iberr() == Gpib::EBUS || !listener) {
            gpib.ibonl(device, 0);
            return QString();
        }
        gpib.ibwrt(device, command);
    }

    link.clock.sleep(WriteToReadGapMs);
    if (gpib.iberr() != 0) {
        gpib.ibonl(device, 0);
        return QString();
    }

    const QString reply = trimBlanks(gpib.ibrd(device, QString(GpibReplyLength, QLatin1Char(' '))));
    gpib.ibonl(device, 0);
    return reply;
}

}  // namespace Communication
