#pragma once

#include "Exchange.h"
#include "UsbLink.h"
#include "platform/SerialControl.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
struct LinkState;

// The links an instrument can sit behind. The numbers are what the settings store for them, so
// settings written by earlier versions still choose the same link.
enum class LinkKind : qint16 { Serial = 0, Gpib = 1, Usb = 2, Ethernet = 3 };

// One way to the instrument. A driver holds one of each kind and sends through the one its
// interface type selects, so nothing above the links asks which kind it is talking through.
class InstrumentLink {
public:
    virtual ~InstrumentLink() = default;

    virtual LinkKind kind() const = 0;
    // One exchange; the reply's text keeps its line feeds.
    virtual QCoro::Task<LinkReply> send(QString command, ExchangeOptions options) = 0;
    // What follows the family line in the driver's description ("RS232 Port 3").
    virtual QString describe() const = 0;
    // How a reading is awaited on this link.
    virtual ExchangeOptions readRule() const {
        return {.waitForAck = true, .timeoutS = 20, .end = PacketEnd::FirstLine};
    }
    // Takes what arrives within quietMs and drops it; "" when the line stayed quiet. A link that
    // holds no input between exchanges (GPIB) has nothing to drain.
    virtual QCoro::Task<QString> drain(int quietMs);
    // Which line this is, to tell whether two exchanges share one: its description, and for a
    // USB adapter its serial number.
    virtual QString lineKey() const { return describe(); }
    // The link as a status line or the communication log names it: "RS232 /dev/ttyUSB0",
    // "USB BVX260001", "Ethernet 10.1.2.3", "GPIB 15".
    virtual QString name() const = 0;
    // Whether it is open ("open", "closed", "lost"); "" for a link that opens for each exchange
    // and is not open now, which is nothing to worry about.
    virtual QString condition() const { return {}; }
};

class LinkStatus;
// A link that opens for each exchange (or operation), as its status shows it.
QString conditionOf(const LinkStatus& status);

class SerialInstrumentLink final : public InstrumentLink {
public:
    explicit SerialInstrumentLink(LinkState& link) : m_link(link) {}

    LinkKind kind() const override { return LinkKind::Serial; }
    QCoro::Task<LinkReply> send(QString command, ExchangeOptions options) override;
    QString describe() const override;
    QString name() const override;
    QString condition() const override;
    QCoro::Task<QString> drain(int quietMs) override;

    void setControl(SerialControl* control) { m_control = control; }
    SerialControl* control() const { return m_control; }

private:
    LinkState& m_link;
    QPointer<SerialControl> m_control;
};

class GpibInstrumentLink final : public InstrumentLink {
public:
    explicit GpibInstrumentLink(LinkState& link) : m_link(link) {}

    LinkKind kind() const override { return LinkKind::Gpib; }
    QCoro::Task<LinkReply> send(QString command, ExchangeOptions options) override;
    QString describe() const override;
    QString name() const override { return QStringLiteral("GPIB ") + QString::number(m_address); }
    QString condition() const override;
    // The GPIB exchange reads one reply of its own length; the acknowledgement ends it.
    ExchangeOptions readRule() const override {
        return {.waitForAck = true, .timeoutS = 35, .end = PacketEnd::Acknowledgement};
    }

    void setAddress(qint16 address) { m_address = address; }
    qint16 address() const { return m_address; }

private:
    LinkState& m_link;
    qint16 m_address = 0;
    // An exchange through this link is waiting for the bus: one asked for meanwhile from a
    // window event would open the device again and read the other's reply.
    bool m_busy = false;
};

class UsbInstrumentLink final : public InstrumentLink {
public:
    // openFailureIsTimeout: whether an adapter that cannot be opened reads as "TIMEOUT" (the
    // calibrators) or as "" (the reference meter).
    UsbInstrumentLink(LinkState& link, bool openFailureIsTimeout)
        : m_link(link), m_openFailureIsTimeout(openFailureIsTimeout) {}

    LinkKind kind() const override { return LinkKind::Usb; }
    QCoro::Task<LinkReply> send(QString command, ExchangeOptions options) override;
    QString describe() const override { return QStringLiteral("USB \r\n"); }
    QCoro::Task<QString> drain(int quietMs) override;
    QString lineKey() const override { return describe() + m_device.SerialNumber; }
    QString name() const override { return QStringLiteral("USB ") + m_device.SerialNumber; }
    QString condition() const override;

    // The driver's own copy of the adapter, put back as the current one before each exchange.
    void setDevice(const UsbDeviceRecord& device) { m_device = device; }
    const UsbDeviceRecord& device() const { return m_device; }

private:
    LinkState& m_link;
    bool m_openFailureIsTimeout;
    UsbDeviceRecord m_device;
    // An exchange through this link is running: one asked for meanwhile from a window event
    // would open the adapter a second time.
    bool m_busy = false;
};

// A link this program cannot use yet: it sends nothing and answers "".
class UnavailableLink final : public InstrumentLink {
public:
    UnavailableLink(LinkKind kind, QString description)
        : m_kind(kind), m_description(std::move(description)) {}

    LinkKind kind() const override { return m_kind; }
    QCoro::Task<LinkReply> send(QString, ExchangeOptions options) override {
        co_return LinkReply{.status = LinkReply::Status::NotSent, .text = {},
                            .waited = options.waitForAck};
    }
    QString describe() const override { return m_description; }
    QString name() const override { return m_description.simplified(); }

private:
    LinkKind m_kind;
    QString m_description;
};
