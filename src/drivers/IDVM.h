#pragma once

#include <QString>
#include <QVariant>

class SerialControl;

// Interface types of a driver's link.
namespace InterfaceType {
inline constexpr qint16 RS232 = 0;
inline constexpr qint16 GPIB = 1;
inline constexpr qint16 USB = 2;
inline constexpr qint16 Ethernet = 3;
}  // namespace InterfaceType

// The instrument driver every window talks through. Failures are values: a failed exchange shows
// in the reply ("", "TIMEOUT", "BUSY", "False"), never as an exception.
class IDVM {
public:
    virtual ~IDVM() = default;

    // The reply with every LF removed. PacketEndCondition 1: complete at the line holding "*";
    // 0: complete at the first non-empty line.
    virtual QString SendString(const QString& Commandstring, bool WaitForAck, qint16 timeout,
                               qint16 PacketEndCondition) = 0;
    virtual void SetGPIBAddress(qint16 Value) = 0;
    virtual void Initialise() = 0;
    virtual QString GetDescription() = 0;
    virtual bool CheckIdentity(const QString& id) = 0;
    virtual QString Identify() = 0;
    virtual void SetCommControl(SerialControl* NewCommControl) = 0;
    virtual QString Read() = 0;
    virtual void SetInterfaceType(qint16 NewInterfaceType) = 0;
    virtual qint16 GetInterfaceType() = 0;
    virtual QVariant SetRange(const QString& Fn, double Value) = 0;
    virtual void SetUSBDevice() = 0;
    virtual void SetEthernetDevice() = 0;
};
