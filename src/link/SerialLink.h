#pragma once

#include "Exchange.h"

#include <QCoro/QCoroTask>
#include <QString>

class SerialControl;
struct LinkState;

// The RS-232 exchange: writes a command with a CR and collects reply lines until the reply is
// complete or the time is up. Every wait is awaited on the link's clock.
namespace Communication {

QCoro::Task<LinkReply> exchangeSerial(LinkState& link, SerialControl& port, QString command,
                                      ExchangeOptions options);
// One line without CR or LF, or "" when no complete line came within waitS seconds.
QCoro::Task<QString> readSerialLine(LinkState& link, SerialControl& port, int waitS);
// Takes what arrives within quietMs (and what the receive buffer holds) and drops it.
QCoro::Task<QString> drainSerial(LinkState& link, SerialControl& port, int quietMs);

// The longest reply the instrument sends is its whole accuracy table, about 12 000
// characters; a reply growing past this is a line streaming noise, and ends as a failure.
inline constexpr qsizetype MaxReplyCharacters = 256 * 1024;
// Every line restarts the wait, which long table dumps need; a reply still coming after this
// many time-outs is a device that never stops, and ends as a failure.
inline constexpr int MaxStreamTimeouts = 10;
// After an exchange that ended without its reply, the next one sends only once the line has
// been quiet this long, dropping what arrives: a late answer is never taken for the next
// command's. Only the exchange after a failure pays for it.
inline constexpr int QuietBeforeSendMs = 1000;
// A line that will not fall quiet within this time gets nothing sent; the exchange fails.
inline constexpr int MaxSettleMs = 10000;

// The longest one serial exchange can take, for a given time-out: the settling of the line,
// the opening of the port, the pacing, the streaming bound and one line wait beyond it.
qint64 exchangeBoundMs(qint16 timeout);

// A freshly opened port gets a lone CR and this long to settle before its first command.
inline constexpr int OpenSettleMs = 200;

// Gap kept before each write: 20 ms when the previous write was less than 0.2 s ago, else 5 ms.
int pacingGapMs(qint64 sinceLastWriteMs);

// The gap before the look for stray input and the write: the pacing gap, and at least
// LookAfterReplyMs after the last reply was complete.
inline constexpr int LookAfterReplyMs = 20;
int gapBeforeSendMs(const LinkState& link, qint64 nowMs);

}  // namespace Communication
