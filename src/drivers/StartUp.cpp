/*
 * Reads the stored instrument family and link at start-up, builds the current driver for that
 * family and points it at the stored link, then checks whether what answers on that link is one of
 * the known families. SelectDriverFromSettings has to come first: ApplyStoredLink does nothing
 * while there is no driver, and StoredLinkAnswers asks through the operation's driver. The
 * settings are only read here, never written.
 */
#include "StartUp.h"

#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "link/Numbers.h"
#include "link/UsbLink.h"
#include "link/Utility.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }

// The stored serial port, when it is one of the numbered ports.
std::optional<int> storedSerialPort(const SettingsStore& settings) {
    bool isNumber = false;
    // The text is trimmed before toInt, so a stored " 3 " still reads as port 3; anything outside
    // the port table's range counts as no port.
    const int port = settings.read(key(SettingsKeys::DVM1_CommPort)).trimmed().toInt(&isNumber);
    if (!isNumber || port < SerialPortTable::FirstPort || port > SerialPortTable::LastPort)
        return std::nullopt;
    return port;
}

// The stored GPIB address by the rule the link options apply it with: the leading number,
// above 0 and below 25, rounded.
std::optional<qint16> storedGpibAddress(const SettingsStore& settings) {
    const QString text = settings.read(key(SettingsKeys::DVM1_GPIBPort));
    if (text.trimmed().isEmpty()) return std::nullopt;
    const double value = Numbers::leadingNumber(text);
    // Written as !(value > 0) so that a NaN, which compares false, is refused along with zero and
    // negatives; "24.4" passes, "25" does not.
    if (!(value > 0) || value >= 25) return std::nullopt;
    return Numbers::roundToInt16(value);
}
}  // namespace

void SelectDriverFromSettings(Context& ctx) {
    // With no family stored, the 2600 driver is built.
    const QString family = ctx.settings.read(key(SettingsKeys::DVM1), QStringLiteral("2600"));
    ctx.CurrentDriver = Instrument::forFamily(ctx.link, family);
    ApplyStoredLink(ctx);
}

bool ApplyStoredLink(Context& ctx) {
    if (!ctx.CurrentDriver) return false;
    Instrument& driver = *ctx.CurrentDriver;
    const QString stored = ctx.settings.read(key(SettingsKeys::DVM1_Interface));
    if (stored == QLatin1String("RS232")) {
        const std::optional<int> port = storedSerialPort(ctx.settings);
        // An unusable port returns before DVM1Comm is touched, so the driver keeps the link it
        // had.
        if (!port) return false;
        ctx.DVM1Comm.setCommPort(static_cast<qint16>(*port));
        driver.setSerialPort(&ctx.DVM1Comm);
        driver.useLink(LinkKind::Serial);
        return true;
    }
    if (stored == QLatin1String("GPIB")) {
        const std::optional<qint16> address = storedGpibAddress(ctx.settings);
        if (!address) return false;
        driver.setGpibAddress(*address);
        driver.useLink(LinkKind::Gpib);
        return true;
    }
    if (stored == QLatin1String("USB")) {
        // The stored adapter is read into the link state first; an empty serial number afterwards
        // means none was stored.
        Communication::LoadUsbSettings(ctx.link, ctx.settings);
        if (ctx.link.CurrentUsbDevice.SerialNumber.isEmpty()) return false;
        driver.useLink(LinkKind::Usb);
        driver.followUsbDevice();
        return true;
    }
    // Ethernet applies only when the program has an Ethernet port at all.
    if (stored == QLatin1String("Ethernet") && ctx.link.ethernet) {
        EthernetModuleRecord module;
        Communication::LoadEthernetSettings(ctx.settings, module);
        // Port < 1 also covers the 0 the load falls back to for a missing or non-numeric port.
        if (module.IPAddress.isEmpty() || module.Port < 1) return false;
        ctx.link.ethernet->CurrentEthernetModule = module;
        driver.useLink(LinkKind::Ethernet);
        driver.followEthernetModule();
        return true;
    }
    return false;
}

bool IsInstrumentIdentity(LinkState& link, const QString& reply) {
    const QString trimmed = trimBlanks(reply);
    if (trimmed.isEmpty()) return false;
    // A throwaway driver is built for each family only to ask whether it recognises the reply; the
    // first match ends the search.
    for (const char* family : {"2600", "2650", "4700"}) {
        if (Instrument::forFamily(link, QString::fromLatin1(family))->recognises(trimmed))
            return true;
    }
    return false;
}

QCoro::Task<bool> StoredLinkAnswers(Operation& op) {
    Instrument* driver = op.driver();
    if (!driver) co_return false;
    // The identification goes through the operation, not straight to the link.
    const QString reply = co_await op.identification(*driver);
    co_return IsInstrumentIdentity(op.link(), reply);
}
