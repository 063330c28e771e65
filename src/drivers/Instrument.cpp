/*
 * Builds the instrument driver from a family's traits, owning one link of each kind and routing
 * every exchange, identification and reading through whichever link is current. A family is chosen
 * by name in forFamily, or found from an identification in familyOf, by matching the maker and
 * model numbers as substrings. The ProtectedModes procedures send a password command through a
 * caller-supplied send function, pause on the clock around it, and return only whether the reply
 * was accepted.
 */
#include "Instrument.h"

#include "link/EthernetLink.h"
#include "link/LinkState.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"

namespace {

FamilyTraits referenceMeter() {
    return {QStringLiteral("Belvoraxen 4718"),
            {QStringLiteral("4717"), QStringLiteral("4718"), QStringLiteral("4700"),
             QStringLiteral("4710"), QStringLiteral("4768"), QStringLiteral("4767")},
            false};
}

FamilyTraits calibrator2600() {
    return {QStringLiteral("Belvoraxen 2600"),
            {QStringLiteral("2614"), QStringLiteral("2611"), QStringLiteral("2615"),
             QStringLiteral("2634"), QStringLiteral("2631"), QStringLiteral("2635"),
             QStringLiteral("2694"), QStringLiteral("2691"), QStringLiteral("2695")},
            true};
}

FamilyTraits calibrator2650() {
    return {QStringLiteral("Belvoraxen 2650"), {QStringLiteral("2650")}, true};
}

// Both tests are substring tests anywhere in the text, so the model number may sit in any field of
// the identification.
bool names(const FamilyTraits& traits, const QString& identification) {
    if (!identification.contains(QStringLiteral("Belvoraxen"))) return false;
    for (const QString& model : traits.modelNumbers) {
        if (identification.contains(model)) return true;
    }
    return false;
}

}  // namespace

Instrument::Instrument(LinkState& link, FamilyTraits traits)
    : m_link(link), m_traits(std::move(traits)) {
    auto serial = std::make_unique<SerialInstrumentLink>(link);
    auto gpib = std::make_unique<GpibInstrumentLink>(link);
    auto usb = std::make_unique<UsbInstrumentLink>(link, m_traits.usbOpenFailureIsTimeout);
    // Typed pointers are kept before ownership moves into m_links, so the kind-specific setters
    // reach their link without a cast.
    m_serial = serial.get();
    m_gpib = gpib.get();
    m_usb = usb.get();
    auto ethernet = std::make_unique<EthernetInstrumentLink>(link);
    m_ethernet = ethernet.get();
    // useLink indexes this array by the LinkKind value, so the order here must match that enum.
    m_links = {std::move(serial), std::move(gpib), std::move(usb), std::move(ethernet)};
    // Serial is current until useLink picks another kind.
    m_current = m_serial;
}

std::unique_ptr<Instrument> Instrument::forFamily(LinkState& link, const QString& family) {
    if (family.contains(QStringLiteral("4700")))
        return std::make_unique<Instrument>(link, referenceMeter());
    if (family.contains(QStringLiteral("2650")))
        return std::make_unique<Instrument>(link, calibrator2650());
    if (family.contains(QStringLiteral("2600")))
        return std::make_unique<Instrument>(link, calibrator2600());
    return std::make_unique<Instrument>(link, referenceMeter());
}

void Instrument::setSerialPort(SerialControl* control) { m_serial->setControl(control); }

void Instrument::setGpibAddress(qint16 address) { m_gpib->setAddress(address); }

void Instrument::followEthernetModule() {
    // Without an Ethernet record, the link gets a default-constructed module.
    m_ethernet->setModule(m_link.ethernet ? m_link.ethernet->CurrentEthernetModule
                                          : EthernetModuleRecord());
}

void Instrument::useLink(LinkKind kind) {
    const auto index = static_cast<size_t>(kind);
    // A kind past the fourth slot is ignored and the current link stays.
    if (index < m_links.size()) m_current = m_links[index].get();
}

QCoro::Task<LinkReply> Instrument::exchange(QString command, ExchangeOptions options) {
    return m_current->send(std::move(command), options);
}

QCoro::Task<QString> Instrument::drain(int quietMs) { return m_current->drain(quietMs); }

void Instrument::followUsbDevice() { m_usb->setDevice(m_link.CurrentUsbDevice); }

QString Instrument::description() const {
    return m_traits.descriptionLine + QStringLiteral("\r\n") + m_current->describe();
}

bool Instrument::recognises(const QString& identification) const {
    return names(m_traits, identification);
}

std::optional<QString> Instrument::familyOf(const QString& identification) {
    // The families are checked in this order, so an identification naming models of two families
    // reports the first of these.
    if (names(calibrator2600(), identification)) return QStringLiteral("2600");
    if (names(calibrator2650(), identification)) return QStringLiteral("2650");
    if (names(referenceMeter(), identification)) return QStringLiteral("4700");
    return std::nullopt;
}

QCoro::Task<LinkReply> Instrument::identification() {
    const QString question = QStringLiteral("*IDN?");
    // The echo test is containment, so a reply holding the question anywhere, even when an answer
    // follows it, is replaced by NotSent.
    LinkReply reply = co_await m_current->send(question, IdentifyOptions);
    // An echoing line hands the question back instead of an answer.
    if (reply.text.contains(question)) reply = {LinkReply::Status::NotSent, QString(), true};
    co_return reply;
}

QCoro::Task<LinkReply> Instrument::reading() {
    return m_current->send(QStringLiteral("READ?"), m_current->readRule());
}

namespace ProtectedModes {

namespace {
// The three mode commands share these options and differ only in how long they wait.
constexpr ExchangeOptions ModeOptions(int timeoutS) {
    return {.waitForAck = true, .timeoutS = timeoutS, .end = PacketEnd::Acknowledgement};
}
}  // namespace

QCoro::Task<bool> enterSetup(SendFunction send, Clock& clock) {
    // Setup and leaving pause 150 ms before sending; all three pause 50 ms after the reply, even a
    // refused one.
    co_await ClockDelay(clock, 150);
    const Reply reply = co_await send(QStringLiteral("SYSTEM:PASSWORD 6203518"), ModeOptions(5));
    co_await ClockDelay(clock, 50);
    co_return reply.accepted();
}

QCoro::Task<bool> enterCalibration(SendFunction send, Clock& clock) {
    const Reply reply = co_await send(QStringLiteral("CALIBRATE:PASSWORD 6942"), ModeOptions(10));
    co_await ClockDelay(clock, 50);
    co_return reply.accepted();
}

QCoro::Task<bool> leave(SendFunction send, Clock& clock) {
    co_await ClockDelay(clock, 150);
    const Reply reply = co_await send(LeaveCommand, ModeOptions(10));
    co_await ClockDelay(clock, 50);
    co_return reply.accepted();
}

}  // namespace ProtectedModes
