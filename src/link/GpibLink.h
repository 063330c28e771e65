#pragma once

#include "Exchange.h"

#include <QCoro/QCoroTask>
#include <QString>

class GpibBus;
struct LinkState;

namespace Communication {

// How every GPIB device is opened: board 0, secondary address 0, the library's 10-second
// time-out, EOI with the last byte written, and reads that end at a line feed.
inline constexpr qint16 GpibBoard = 0;
inline constexpr qint16 GpibSecondary = 0;
inline constexpr qint16 GpibTimeout = 13;
inline constexpr qint16 GpibEoi = 1;
inline constexpr qint16 GpibEos = 0x40A;
// One GPIB read takes at most this many characters; a longer reply takes several reads.
inline constexpr int GpibReplyLength = 128;
// A reply still coming after this long is a device that never stops; it ends as a failure.
inline constexpr qint64 GpibReplyBoundMs = 60000;

// Opens the device at the address with the settings above; the descriptor, -1 on failure.
QCoro::Task<qint16> openGpibDeviceAsync(GpibBus& gpib, qint16 address);

// True for what the windows report as a board failure: no board (7), bus error (14), board
// locked (21), or a device that could not be opened.
bool gpibBoardFailed(const GpibBus& gpib, qint16 descriptor);

// One command and its whole reply over GPIB. The command goes out as it is (EOI marks its end),
// and the reply is read whether or not one is waited for. options.end Acknowledgement: the
// reply is read until its acknowledgement line; otherwise until the end of the message. The
// library's own time-out bounds each read, so options.timeoutS plays no part.
// Unavailable ("False") when the device cannot be opened; NotSent ("") when nobody listens or
// the write fails, and when no reply began; TimedOut when a reply began but did not end;
// otherwise the reply with its surrounding blanks trimmed. After a read that did not end, the
// next exchange clears the device first. The device is taken offline on every path.
QCoro::Task<LinkReply> exchangeGpib(LinkState& link, GpibBus& gpib, qint16 address,
                                    QString command, ExchangeOptions options);

struct GpibRead {
    QString text;
    bool complete = false;
};
// Reads 128-character pieces from an open device until the reply is complete, a read fails,
// or the reply passes its bounds.
QCoro::Task<GpibRead> readGpibReply(LinkState& link, GpibBus& gpib, qint16 device, PacketEnd end);

}  // namespace Communication
