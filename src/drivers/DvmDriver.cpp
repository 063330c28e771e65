#include "DvmDriver.h"

#include "link/EthernetLink.h"
#include "link/LinkState.h"
#include "link/Numbers.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"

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
    m_links = {std::move(serial), std::move(gpib), std::move(usb), std::move(ethernet)};
    m_current = m_serial;
}

void DvmDriver::SetEthernetDevice() {
    m_ethernet->setModule(m_link.ethernet ? m_link.ethernet->CurrentEthernetModule
                                        : EthernetModuleRecord());
}

void DvmDriver::SetInterfaceType(LinkKind NewInterfaceType) {
    const auto index = static_cast<size_t>(NewInterfaceType);
    if (index < m_links.size()) m_current = m_links[index].get();
}

QCoro::Task<LinkReply> DvmDriver::exchange(QString command, ExchangeOptions options) {
    return m_current->send(std::move(command), options);
}

QCoro::Task<QString> DvmDriver::drain(int quietMs) { return m_current->drain(quietMs); }

QString DvmDriver::exchangeNow(const QString& command, const ExchangeOptions& options) {
    return Awaiting::finish(m_link.clock, m_current->send(command, options)).driverText();
}

QString DvmDriver::SendString(const QString& Commandstring, bool WaitForAck, qint16 timeout,
                              qint16 PacketEndCondition) {
    QString reply = exchangeNow(Commandstring, {.waitForAck = WaitForAck,
                                                .timeoutS = timeout,
                                                .end = PacketEnd(PacketEndCondition)});
    reply.remove(QLatin1Char('\n'));
    return reply;
}

void DvmDriver::SetUSBDevice() { m_usb->setDevice(m_link.CurrentUsbDevice); }

void DvmDriver::Initialise() { m_link.clock.sleep(250); }

QString DvmDriver::GetDescription() {
    return m_traits.descriptionLine + QStringLiteral("\r\n") + m_current->describe();
}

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
    return m_current->send(QStringLiteral("READ?"), m_current->readRule());
}

QString DvmDriver::Identify() {
    return Awaiting::finish(m_link.clock, identification()).driverText();
}

QString DvmDriver::Read() { return Awaiting::finish(m_link.clock, reading()).driverText(); }

QString DvmDriver::DrainInput(int quietMs) {
    return Awaiting::finish(m_link.clock, m_current->drain(quietMs));
}

QString rangeCommand(const QString& Fn, double Value) {
    const QString fn = Fn.toUpper();
    const QString value = Numbers::general(Value);
    if (fn == QLatin1String("DCV")) return QStringLiteral("CONF:VOLTAGE:DC ") + value;
    if (fn == QLatin1String("DCI")) {
        // The instrument reads currents of a microampere and below only in scientific form.
        return QStringLiteral("CONF:CURRENT:DC ") +
               (Value > 1e-6 ? value : Numbers::scientific(Value));
    }
    if (fn == QLatin1String("ACV")) return QStringLiteral("CONF:VOLTAGE:AC ") + value;
    if (fn == QLatin1String("ACI")) return QStringLiteral("CONF:CURRENT:AC ") + value;
    if (fn == QLatin1String("RES")) return QStringLiteral("CONF:RES ") + value;
    if (fn == QLatin1String("FRES")) return QStringLiteral("CONF:FRES ") + value;
    if (fn == QLatin1String("FREQ")) return QStringLiteral("CONF:FREQ ") + value;
    if (fn == QLatin1String("PRT")) {
        if (Value <= 500) return QStringLiteral("R60");
        if (Value < 5000) return QStringLiteral("R61");
        return QStringLiteral("R62");
    }
    if (fn == QLatin1String("THERMOCOUPLE")) return QStringLiteral("R64");
    return QString();
}

QVariant DvmDriver::SetRange(const QString& Fn, double Value) {
    m_link.clock.sleep(100);
    const QString command = rangeCommand(Fn, Value);
    if (!command.isEmpty())
        exchangeNow(command, {.waitForAck = false, .timeoutS = 10, .end = PacketEnd::Acknowledgement});
    m_link.clock.sleep(100);
    return QVariant();
}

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
