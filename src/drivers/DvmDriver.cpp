/*
 * Runs one driver for every family over four instrument links, with the differences between
 * families kept in FamilyTraits. The constructor builds a serial, GPIB, USB and Ethernet link on
 * the shared LinkState and starts on serial. SetInterfaceType switches the current link, and
 * exchanges, draining, identification and readings all go through whichever link is current.
 */
#include "DvmDriver.h"

#include "link/EthernetLink.h"
#include "link/LinkState.h"

DvmDriver::DvmDriver(LinkState& link, FamilyTraits traits)
    : m_link(link), m_traits(std::move(traits)) {
    auto serial = std::make_unique<SerialInstrumentLink>(link);
    auto gpib = std::make_unique<GpibInstrumentLink>(link);
    auto usb = std::make_unique<UsbInstrumentLink>(link, m_traits.usbOpenFailureIsTimeout);
    m_serial = serial.get();
    m_gpib = gpib.get();
    m_usb = usb.get();
    auto ethernet = std::make_unique<EthernetInstrumentLink>(link);
    m_ethernet = ethernet.get();
    // The order must follow LinkKind, because SetInterfaceType picks a link by the enum's value.
    m_links = {std::move(serial), std::move(gpib), std::move(usb), std::move(ethernet)};
    m_current = m_serial;
}

void DvmDriver::SetEthernetDevice() {
    // With no Ethernet state in the link, the link gets an empty module record.
    m_ethernet->setModule(m_link.ethernet ? m_link.ethernet->CurrentEthernetModule
                                        : EthernetModuleRecord());
}

void DvmDriver::SetInterfaceType(LinkKind NewInterfaceType) {
    const auto index = static_cast<size_t>(NewInterfaceType);
    // A kind beyond the four links leaves the current link as it was.
    if (index < m_links.size()) m_current = m_links[index].get();
}

QCoro::Task<LinkReply> DvmDriver::exchange(QString command, ExchangeOptions options) {
    return m_current->send(std::move(command), options);
}

QCoro::Task<QString> DvmDriver::drain(int quietMs) { return m_current->drain(quietMs); }

void DvmDriver::SetUSBDevice() { m_usb->setDevice(m_link.CurrentUsbDevice); }

QString DvmDriver::GetDescription() {
    return m_traits.descriptionLine + QStringLiteral("\r\n") + m_current->describe();
}

// The reply must contain the maker name and one of the family's model numbers as substrings. A
// 4718 family accepts any identity mentioning "4767".
bool DvmDriver::CheckIdentity(const QString& id) {
    if (!id.contains(QStringLiteral("Belvoraxen"))) return false;
    for (const QString& model : m_traits.modelNumbers) {
        if (id.contains(model)) return true;
    }
    return false;
}

QCoro::Task<LinkReply> DvmDriver::identification() {
    const QString question = QStringLiteral("*IDN?");
    LinkReply reply = co_await m_current->send(question, IdentifyOptions);
    // An echoing line hands the question back instead of an answer.
    if (reply.text.contains(question)) reply = {LinkReply::Status::NotSent, QString(), true};
    co_return reply;
}

QCoro::Task<LinkReply> DvmDriver::reading() {
    // The reading uses the current link's own read options, not fixed ones.
    return m_current->send(QStringLiteral("READ?"), m_current->readRule());
}

// Only the 2600 and 2650 families count a USB adapter that cannot be opened as a timeout.
DVM_4718::DVM_4718(LinkState& link)
    : DvmDriver(link, {QStringLiteral("Belvoraxen 4718"),
                       {QStringLiteral("4717"), QStringLiteral("4718"), QStringLiteral("4700"),
                        QStringLiteral("4710"), QStringLiteral("4768"), QStringLiteral("4767")},
                       false}) {}

DVM_CAL_2600::DVM_CAL_2600(LinkState& link)
    : DvmDriver(link, {QStringLiteral("Belvoraxen 2600"),
                       {QStringLiteral("2614"), QStringLiteral("2611"), QStringLiteral("2615"),
                        QStringLiteral("2634"), QStringLiteral("2631"), QStringLiteral("2635"),
                        QStringLiteral("2694"), QStringLiteral("2691"), QStringLiteral("2695")},
                       true}) {}

DVM_CAL_2650::DVM_CAL_2650(LinkState& link)
    : DvmDriver(link, {QStringLiteral("Belvoraxen 2650"), {QStringLiteral("2650")}, true}) {}
