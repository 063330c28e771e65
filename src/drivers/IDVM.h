#pragma once

#include "link/InstrumentLink.h"

#include <QCoro/QCoroTask>

#include <QString>

class SerialControl;

// How the identification is asked for.
inline constexpr ExchangeOptions IdentifyOptions{
    .waitForAck = true, .timeoutS = 2, .end = PacketEnd::FirstLine};

// The instrument driver every window talks through (inside the session's operations). Failures
// are values: a failed exchange has its status in the reply, never an exception.
class IDVM {
public:
    virtual ~IDVM() = default;

    // One exchange through the current link, awaited; its status comes from the link.
    virtual QCoro::Task<LinkReply> exchange(QString command, ExchangeOptions options) = 0;
    // What arrives on the current link within quietMs, dropped; "" when it stayed quiet.
    virtual QCoro::Task<QString> drain(int quietMs) = 0;
    // The identification; a line that only echoes the question is no answer (NotSent).
    virtual QCoro::Task<LinkReply> identification() = 0;
    // A reading, awaited by the current link's own rule.
    virtual QCoro::Task<LinkReply> reading() = 0;

    virtual void SetGPIBAddress(qint16 Value) = 0;
    virtual QString GetDescription() = 0;
    virtual bool CheckIdentity(const QString& id) = 0;
    virtual void SetCommControl(SerialControl* NewCommControl) = 0;
    // Which line the current link is (a port, an address, an adapter, a module).
    virtual QString LineKey() = 0;
    virtual void SetInterfaceType(LinkKind NewInterfaceType) = 0;
    virtual LinkKind GetInterfaceType() = 0;
    virtual void SetUSBDevice() = 0;
    virtual void SetEthernetDevice() = 0;
};
