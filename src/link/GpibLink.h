#pragma once

#include <QString>

class VBIB32;
struct LinkState;

namespace Communication {

// How every GPIB device is opened: board 0, secondary address 0, the library's 10-second
// time-out, EOI with the last byte written, and reads that end at a line feed.
inline constexpr qint16 GpibBoard = 0;
inline constexpr qint16 GpibSecondary = 0;
inline constexpr qint16 GpibTimeout = 13;
inline constexpr qint16 GpibEoi = 1;
inline constexpr qint16 GpibEos = 0x40A;
// The longest reply one GPIB exchange takes.
inline constexpr int GpibReplyLength = 128;

// Opens the device at the address with the settings above; the descriptor, -1 on failure.
qint16 openGpibDevice(VBIB32& gpib, qint16 address);

// True for what the windows report as a board failure: no board (7), bus error (14), board
// locked (21), or a device that could not be opened.
bool gpibBoardFailed(const VBIB32& gpib, qint16 descriptor);

// One command and one reply of at most 128 characters over GPIB. The command goes out as it is
// (EOI marks its end). "False" when the device cannot be opened; "" when nobody listens or the
// write fails; otherwise the reply with its surrounding blanks trimmed (its line feed stays).
// The device is taken offline on every path.
QString GpibExchange(LinkState& link, VBIB32& gpib, qint16 address, const QString& command);

}  // namespace Communication
