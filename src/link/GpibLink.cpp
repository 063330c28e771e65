#include "GpibLink.h"

#include "LinkState.h"
#include "Utility.h"
#include "Vbib32.h"
#include "LineStep.h"
#include "SerialLink.h"
#include "LinkState.h"
#include "platform/Clock.h"
#include "platform/GpibLibrary.h"

#include <algorithm>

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

QString GpibExchange(LinkState& link, VBIB32& gpib, qint16 address, const QString& command,
                     qint16 packetEnd) {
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
    if (link.gpibClearDue) {
        // The rest of a reply that was not read whole may still wait in the device's output
        // queue; the device clear empties it before this command could read it as its answer.
        gpib.ibclr(device);
        link.gpibClearDue = false;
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

    const GpibRead read = readGpibReply(link, gpib, device, packetEnd);
    gpib.ibonl(device, 0);
    if (!read.complete) {
        link.gpibClearDue = true;
        // Part of a reply is no reply: it ends as a time-out, as on the other links.
        return read.text.trimmed().isEmpty() ? QString() : QStringLiteral("TIMEOUT");
    }
    return trimBlanks(read.text);
}

GpibRead readGpibReply(LinkState& link, VBIB32& gpib, qint16 device, qint16 packetEnd) {
    GpibRead read;
    const qint64 startedAt = link.clock.monotonicMs();
    for (;;) {
        const QString piece = gpib.ibrd(device, QString(GpibReplyLength, QLatin1Char(' ')));
        const NIGLOBAL& status = gpib.status();
        if (status.iberr != 0) return read;
        const int count = std::clamp<int>(quint16(status.ibcnt), 0, GpibReplyLength);
        read.text += piece.left(count);
        // The message ends with its line feed and EOI; a reply waiting for its acknowledgement
        // may also end there, as a reading does.
        const bool ended = quint16(status.ibsta) & Gpib::END;
        if (ended || (packetEnd == 1 && LineStep::acknowledgementCount(read.text) > 0)) {
            read.complete = true;
            return read;
        }
        if (count == 0 || read.text.size() > MaxReplyCharacters ||
            link.clock.monotonicMs() - startedAt > GpibReplyBoundMs)
            return read;
    }
}

}  // namespace Communication
