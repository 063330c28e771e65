#pragma once

#include "IDVM.h"

#include <QStringList>

#include <array>
#include <memory>

class EthernetInstrumentLink;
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

    QCoro::Task<LinkReply> exchange(QString command, ExchangeOptions options) override;
    QCoro::Task<QString> drain(int quietMs) override;
    QCoro::Task<LinkReply> identification() override;
    QCoro::Task<LinkReply> reading() override;
    void SetGPIBAddress(qint16 Value) override { m_gpib->setAddress(Value); }
    QString GetDescription() override;
    bool CheckIdentity(const QString& id) override;
    void SetCommControl(SerialControl* NewCommControl) override {
        m_serial->setControl(NewCommControl);
    }
    QString LineKey() override { return m_current->lineKey(); }
    void SetInterfaceType(LinkKind NewInterfaceType) override;
    LinkKind GetInterfaceType() override { return m_current->kind(); }
    void SetUSBDevice() override;
    void SetEthernetDevice() override;

    const FamilyTraits& traits() const { return m_traits; }
    qint16 gpibAddress() const { return m_gpib->address(); }
    const UsbDeviceRecord& usbDevice() const { return m_usb->device(); }

private:
    LinkState& m_link;
    FamilyTraits m_traits;
    SerialInstrumentLink* m_serial;
    GpibInstrumentLink* m_gpib;
    UsbInstrumentLink* m_usb;
    EthernetInstrumentLink* m_ethernet;
    // One link of each kind, in the order of LinkKind; m_current is one of them.
    std::array<std::unique_ptr<InstrumentLink>, 4> m_links;
    InstrumentLink* m_current;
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
