#pragma once

#include "IDVM.h"

#include "platform/SerialControl.h"

#include <QPointer>
#include <QStringList>

struct LinkState;

// What sets the families apart; everything else is one body of code.
struct FamilyTraits {
    QString descriptionLine;       // first line of GetDescription
    QStringList modelNumbers;      // accepted by CheckIdentity
    bool usbOpenFailureIsTimeout;  // a USB adapter that cannot be opened reads as "TIMEOUT"
};

class DvmDriver : public IDVM {
public:
    DvmDriver(LinkState& link, FamilyTraits traits);

    QString SendString(const QString& Commandstring, bool WaitForAck, qint16 timeout,
                       qint16 PacketEndCondition) override;
    void SetGPIBAddress(qint16 Value) override { m_gpibAddress = Value; }
    void Initialise() override;
    QString GetDescription() override;
    bool CheckIdentity(const QString& id) override;
    QString Identify() override;
    void SetCommControl(SerialControl* NewCommControl) override { m_commControl = NewCommControl; }
    QString Read() override;
    void SetInterfaceType(qint16 NewInterfaceType) override { m_interfaceType = NewInterfaceType; }
    qint16 GetInterfaceType() override { return m_interfaceType; }
    QVariant SetRange(const QString& Fn, double Value) override;
    void SetUSBDevice() override {}
    void SetEthernetDevice() override {}

    const FamilyTraits& traits() const { return m_traits; }
    qint16 gpibAddress() const { return m_gpibAddress; }

private:
    // The exchange by interface type, without removing line feeds.
    QString exchange(const QString& command, bool WaitForAck, qint16 timeout,
                     qint16 PacketEndCondition);

    LinkState& m_link;
    FamilyTraits m_traits;
    qint16 m_interfaceType = InterfaceType::RS232;
    QPointer<SerialControl> m_commControl;
    qint16 m_gpibAddress = 0;
};

class DVM_4718 final : public DvmDriver {
public:
    explicit DVM_4718(LinkState& link);
};

class DVM_CAL_2600 final : public DvmDriver {
public:
    explicit DVM_CAL_2600(LinkState& link);
};

class DVM_CAL_2650 final : public DvmDriver {
public:
    explicit DVM_CAL_2650(LinkState& link);
};

// The command SetRange sends for a function and value; "" when it sends nothing.
QString rangeCommand(const QString& Fn, double Value);
