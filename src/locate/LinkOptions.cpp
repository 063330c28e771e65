/*
 * Holds the rules of the link options window that do not depend on its widgets: parsing and
 * range-checking GPIB addresses, building the address command, the board messages and the scan
 * text, reading the stored instrument family, and storing the whole choice. Only storeLinkOptions
 * has effects beyond its return value: it closes the main serial port, writes settings and moves
 * the current driver to the chosen link; the other functions depend only on their arguments and on
 * the settings they read.
 */
#include "LinkOptions.h"

#include "drivers/Context.h"
#include "link/Numbers.h"
#include "platform/GpibLibrary.h"
#include "platform/SerialControl.h"
#include "platform/Settings.h"

namespace {
// Change Address accepts addresses from 1 to 24; the window's address lists cover the same range.
constexpr qint16 LowestAddress = 1;
constexpr qint16 HighestAddress = 24;
constexpr QChar CR = QLatin1Char('\r');

QString key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

std::optional<qint16> gpibAddressToApply(const QString& text) {
    const double value = Numbers::leadingNumber(text);
    // Written as !(value > 0) so that a NaN value is refused along with 0 and negatives; the upper
    // test runs before rounding, so anything below 25 passes it.
    if (!(value > 0) || value >= HighestAddress + 1) return std::nullopt;
    return Numbers::roundToInt16(value);
}

std::optional<qint16> changeAddressValue(const QString& text) {
    // Here rounding comes before the range check, so "0.6" becomes 1 and is accepted, while "24.6"
    // becomes 25 and is refused.
    const std::optional<qint16> value = Numbers::roundToInt16(Numbers::leadingNumber(text));
    if (!value || *value < LowestAddress || *value > HighestAddress) return std::nullopt;
    return value;
}

QString gpibAddressCommand(qint16 newAddress) {
    // The address is zero-padded to two digits: 5 gives "SYST:COMM:GPIB:ADDR 05" followed by a
    // line feed.
    return QStringLiteral("SYST:COMM:GPIB:ADDR ") +
           QStringLiteral("%1").arg(newAddress, 2, 10, QLatin1Char('0')) + QLatin1Char('\n');
}

QString gpibBoardMessage(qint16 errorCode, qint16 descriptor) {
    switch (errorCode) {
        case Gpib::ENEB:
            return QStringLiteral("GPIB Interface Not Installed");
        case Gpib::EBUS:
            return QStringLiteral("No GPIB Devices on Bus");
        case Gpib::ELCK:
            return QStringLiteral("GPIB Already Locked");
        default:
            break;
    }
    // Any other error code gives a message only when the open failed and returned descriptor -1;
    // otherwise the result is empty and the board counts as ready.
    if (descriptor == -1) return QStringLiteral("Error initalising GPIB");
    return QString();
}

QString scanFinding(int address, const QString& identification) {
    // Address 7 with an empty identification gives "Instrument found at address 7", CR, two
    // blanks, "(No Identification)", CR.
    return QStringLiteral("Instrument found at address ") + QString::number(address) + CR +
           QStringLiteral("  ") +
           (identification.isEmpty() ? QStringLiteral("(No Identification)") : identification) + CR;
}

bool isIdentification(const QString& reply) {
    return !reply.isEmpty() && reply != QLatin1String("TIMEOUT") &&
           reply != QLatin1String("BUSY") && reply != QLatin1String("False");
}

QString useInstrumentQuestion(const QString& text) {
    return text + CR + QStringLiteral("Use this instrument?");
}

QString storedFamily(const SettingsStore& settings) {
    // As the start-up reads it: only an absent key means "2600".
    return settings.read(key(SettingsKeys::DVM1), QStringLiteral("2600"));
}

QStringList familyItems(const SettingsStore& settings) {
    // "2600" is always listed first, so the stored family appears at index 0 or 1.
    QStringList items{QStringLiteral("2600")};
    const QString stored = storedFamily(settings);
    if (!items.contains(stored)) items << stored;
    return items;
}

QString storeLinkOptions(Context& ctx, const LinkChoice& choice) {
    SerialControl& comm = ctx.DVM1Comm;
    // The port is closed before the new port number is set on it and handed to the driver.
    if (comm.PortOpen()) comm.setPortOpen(false);
    SettingsStore& settings = ctx.settings;
    // The family changes only when the technician chose another one: it takes effect at the
    // next start, so a family stored unasked would move the instrument to another driver.
    if (choice.family != storedFamily(settings))
        settings.write(key(SettingsKeys::DVM1), choice.family);

    QString errors;
    if (!choice.gpib) {
        settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("RS232"));
        // A choice.port of 0 (nothing selected) or less stores no port and leaves the driver on
        // its old link.
        if (choice.port < 1) {
            errors += QStringLiteral("DVM1: Invalid Serial Port") + CR;
        } else {
            settings.write(key(SettingsKeys::DVM1_CommPort), QString::number(choice.port));
            comm.setCommPort(choice.port);
            // With no current driver the settings are still written; they only take effect when a
            // driver reads them.
            if (ctx.CurrentDriver) {
                ctx.CurrentDriver->useLink(LinkKind::Serial);
                ctx.CurrentDriver->setSerialPort(&comm);
            }
        }
    } else {
        settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("GPIB"));
        const std::optional<qint16> address = gpibAddressToApply(choice.gpibAddress);
        if (!address) {
            errors += QStringLiteral("DVM1: Invalid GPIB Address") + CR;
        } else {
            // The text is stored as typed, so "7.0" is stored as "7.0" while the driver receives
            // 7.
            settings.write(key(SettingsKeys::DVM1_GPIBPort), choice.gpibAddress);
            if (ctx.CurrentDriver) {
                ctx.CurrentDriver->useLink(LinkKind::Gpib);
                ctx.CurrentDriver->setGpibAddress(*address);
            }
        }
    }
    // Only one branch runs, so the result holds at most one CR-terminated error line.
    return errors;
}
