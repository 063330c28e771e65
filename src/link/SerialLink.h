#pragma once

#include <QString>

class SerialControl;
struct LinkState;

// The RS-232 exchange of module Communication: writes a command with a CR and collects reply
// lines until the reply is complete or the time is up.
namespace Communication {

QString SerialExchange(LinkState& link, SerialControl& port, const QString& Commandstring,
                       bool WaitForAck, qint16 timeout, qint16 PacketEndCondition);

// One line without CR or LF, or "" when no complete line came within wait seconds.
QString ReadSerialReply(LinkState& link, SerialControl& port, qint16 wait);

// Gap kept before each write: 20 ms when the previous write was less than 0.2 s ago, else 5 ms.
int pacingGapMs(qint64 sinceLastWriteMs);

}  // namespace Communication
