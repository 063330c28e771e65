#pragma once

#include "Reply.h"
#include "link/Exchange.h"
#include "link/InstrumentLink.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class EthernetInstrumentLink;
class SerialControl;
struct LinkState;

// How the identification is asked for.
inline constexpr ExchangeOptions IdentifyOptions{
    .waitForAck = true, .timeoutS = 2, .end = PacketEnd::FirstLine};

// What sets the families apart; everything else is one body of code.
struct FamilyTraits {
    QString descriptionLine;       // first line of description()
    QStringList modelNumbers;      // accepted by recognises()
    bool usbOpenFailureIsTimeout;  // a USB adapter that cannot be opened reads as "TIMEOUT"
};

// The instrument every window talks through (inside the session's operations), over one link
// object per kind, one of which is current. Failures are values: a failed exchange has its
// status in the reply, never an exception.
class Instrument {
public:
    Instrument(LinkState& link, FamilyTraits traits);

    // "4700" -> reference meter, "2650", "2600"; anything else -> reference meter. First match
    // wins.
    static std::unique_ptr<Instrument> forFamily(LinkState& link, const QString& family);
    // The family ("2600", "2650", "4700") whose model numbers an identification names, or
    // nothing: the instrument a search found, before any instrument is made for it.
    static std::optional<QString> familyOf(const QString& identification);

    // One exchange through the current link, awaited; its status comes from the link.
    QCoro::Task<LinkReply> exchange(QString command, ExchangeOptions options);
    // What arrives on the current link within quietMs, dropped; "" when it stayed quiet.
    QCoro::Task<QString> drain(int quietMs);
    // The identification; a line that only echoes the question is no answer (NotSent).
    QCoro::Task<LinkReply> identification();
    // A reading, awaited by the current link's own rule.
    QCoro::Task<LinkReply> reading();

    QString description() const;
    bool recognises(const QString& identification) const;

    void setSerialPort(SerialControl* control);
    void setGpibAddress(qint16 address);
    void useLink(LinkKind kind);
    LinkKind linkKind() const { return m_current->kind(); }
    // Which line the current link is (a port, an address, an adapter, a module).
    QString lineKey() const { return m_current->lineKey(); }
    // The current link as a person reads it ("RS232 /dev/ttyUSB0", "GPIB 15").
    QString linkName() const { return m_current->name(); }
    QString linkCondition() const { return m_current->condition(); }
    // The USB link follows the link state's current adapter, the Ethernet link its module.
    void followUsbDevice();
    void followEthernetModule();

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

// Each mode procedure sends its password command through the send function it is given (the
// session passes its own, which keeps the line in step) and reports only whether the reply
// began with "*0".
namespace ProtectedModes {

// One awaited exchange.
using SendFunction = std::function<QCoro::Task<Reply>(QString command, ExchangeOptions options)>;
inline const QString LeaveCommand = QStringLiteral("CAL:PASSWORD 0");

QCoro::Task<bool> enterSetup(SendFunction send, Clock& clock);
QCoro::Task<bool> enterCalibration(SendFunction send, Clock& clock);
QCoro::Task<bool> leave(SendFunction send, Clock& clock);

}  // namespace ProtectedModes
