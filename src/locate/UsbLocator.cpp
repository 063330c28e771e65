#include "UsbLocator.h"

#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "link/LinkState.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
const QString AutolocationTitle = QStringLiteral("USB Autolocation");
const QString NoDevicesFound = QStringLiteral("No USB Devices Found");
const QString NoReply = QStringLiteral("No Reply");
constexpr int TestTimeoutS = 2;

// An identification, not the exchange's word for a failure.
bool isAnswer(const QString& reply) {
    return !reply.isEmpty() && reply != QLatin1String("TIMEOUT") &&
           reply != QLatin1String("BUSY") && reply != QLatin1String("False");
}

QString withoutLineEnds(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}
}  // namespace

UsbLocator::UsbLocator(Context& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

void UsbLocator::loadSettings() {
    Communication::LoadUsbSettings(m_ctx.link, m_ctx.settings);
    emit activeChanged();
}

QCoro::Task<int> UsbLocator::listWithRetries(Operation& op) {
    int count = 0;
    for (int attempt = 0; attempt < ListTries && count == 0 && !op.stopRequested(); ++attempt) {
        count = Communication::ListUsbDevices(m_ctx.link, m_devices);
        co_await ClockDelay(m_ctx.clock, ListRetryMs);
    }
    m_listed = count;
    co_return count;
}

void UsbLocator::fillRows(int count) {
    m_rows.clear();
    if (count == 0) {
        m_rows << UsbListRow{QStringLiteral("No USB Devices Detected"), QString(), QString()};
    } else {
        for (int i = 0; i < count; ++i) {
            const UsbDeviceRecord& device = m_devices.at(i);
            m_rows << UsbListRow{device.Description, device.SerialNumber.trimmed(),
                                 QStringLiteral("-")};
        }
    }
    emit rowsChanged();
}

bool UsbLocator::explainUnreachable() {
    FtdiApi* api = m_ctx.link.usb;
    if (!api || api->problem() == FtdiProblem::NoLibrary) {
        m_ctx.dialogs.tell(
            QStringLiteral("USB adapters cannot be reached: neither libftdi1 nor the FTDI D2XX "
                           "library is installed; see README"),
            QString(), MsgIcon::Exclamation);
        return true;
    }
    if (api->problem() == FtdiProblem::NoPermission) {
        m_ctx.dialogs.tell(Communication::usbPermissionText(), QString(), MsgIcon::Exclamation);
        return true;
    }
    return false;
}

QCoro::Task<> UsbLocator::queryIdentities(Operation& op) {
    LinkState& link = op.link();
    FtdiApi* api = link.usb;
    if (!api) co_return;
    // Each adapter is asked through the session like every other exchange, so that whatever
    // the session owes the instrument (an output put to standby after a lost link) goes first.
    // Asking borrows the program's current adapter; it is the current one again afterwards.
    const UsbDeviceRecord current = link.CurrentUsbDevice;
    const bool linkFailed = link.LinkFailed;
    const std::unique_ptr<Instrument> probe = usbProbe();
    bool forbidden = false;
    for (int i = 0; i < m_listed; ++i) {
        UsbDeviceRecord& device = m_devices[i];
        link.CurrentUsbDevice = device;
        link.CurrentUsbDevice.Handle = 0;
        probe->followUsbDevice();
        const QString reply = co_await op.identification(*probe);
        // The adapters not asked yet keep their "-": no answer was awaited from them.
        if (op.stopRequested()) break;
        forbidden = forbidden || api->problem() == FtdiProblem::NoPermission;
        device.Handle = 0;
        device.Identity = isAnswer(reply) ? withoutLineEnds(reply) : QString();
        if (i < m_rows.size())
            m_rows[i].reply = device.Identity.isEmpty() ? NoReply : device.Identity;
    }
    link.CurrentUsbDevice = current;
    link.LinkFailed = linkFailed;
    emit rowsChanged();
    if (forbidden && !op.stopRequested()) explainUnreachable();
}

std::unique_ptr<Instrument> UsbLocator::usbProbe() {
    // The reference meter's driver: an adapter that does not open reads as "" and one whose
    // instrument stays silent as "TIMEOUT", so the test line can say which it was.
    std::unique_ptr<Instrument> probe = Instrument::forFamily(m_ctx.link, QStringLiteral("4700"));
    probe->useLink(LinkKind::Usb);
    probe->followUsbDevice();
    return probe;
}

QCoro::Task<int> UsbLocator::listDevices(Operation& op) {
    const int count = co_await listWithRetries(op);
    if (op.stopRequested()) co_return count;
    fillRows(count);
    if (count == 0) {
        explainUnreachable();
        co_return 0;
    }
    co_await queryIdentities(op);
    co_return count;
}

void UsbLocator::makeCurrent(const UsbDeviceRecord& device, bool switchDriver) {
    m_ctx.link.CurrentUsbDevice = device;
    m_ctx.link.CurrentUsbDevice.Handle = 0;
    m_ctx.link.CurrentUsbDevice.InUse = false;
    emit activeChanged();
    // Stored only as the instrument's link: an adapter the driver does not talk through would
    // be taken for the link at the next start.
    if (!switchDriver) return;
    Communication::SaveUsbSettings(m_ctx.link, m_ctx.settings);
    if (m_ctx.CurrentDriver) {
        m_ctx.CurrentDriver->useLink(LinkKind::Usb);
        m_ctx.CurrentDriver->followUsbDevice();
    }
}

void UsbLocator::selectDevice(Operation&, int selectedRow) {
    int chosen = 0;
    if (m_rows.size() != 1) {
        if (selectedRow < 0) {
            m_ctx.dialogs.tell(QStringLiteral("No Device Selected"));
            return;
        }
        chosen = selectedRow;
    }
    // Only an adapter of the list on show: the row "No USB Devices Detected" is none, and an
    // earlier listing's adapters may have gone since.
    if (chosen < 0 || chosen >= m_listed || chosen >= m_devices.size()) {
        m_ctx.dialogs.tell(QStringLiteral("Error setting USB Device"));
        return;
    }
    const UsbDeviceRecord device = m_devices.at(chosen);
    m_ctx.link.CurrentUsbDevice = device;
    m_ctx.dialogs.tell(device.SerialNumber + QStringLiteral(" selected"));
    makeCurrent(device, true);
}

QCoro::Task<> UsbLocator::autolocate(Operation& op) {
    co_await listDevices(op);
    // Asked again, so that every listed adapter's identity is fresh.
    if (m_listed > 0 && !op.stopRequested()) co_await queryIdentities(op);
    // Identities left over from an earlier listing would pick an adapter nobody asked.
    if (op.stopRequested()) co_return;

    for (int i = 0; i < m_listed; ++i) {
        const UsbDeviceRecord& device = m_devices.at(i);
        const bool meter = (device.Identity.toUpper().contains(QStringLiteral("BELVORAXEN")) &&
                            device.Identity.contains(QStringLiteral("4718"))) ||
                           device.Identity.contains(QStringLiteral("4717"));
        if (!meter) continue;
        const UsbDeviceRecord found = device;
        m_ctx.link.CurrentUsbDevice = found;
        m_ctx.dialogs.tell(found.Identity + QStringLiteral(" selected\r\n(") + found.SerialNumber +
                               QLatin1Char(')'),
                           AutolocationTitle);
        makeCurrent(found, true);
        co_return;
    }
    m_ctx.dialogs.tell(QStringLiteral("No device detected"), AutolocationTitle);
}

QCoro::Task<> UsbLocator::automaticByAdapterId(Operation& op) {
    const int count = co_await listWithRetries(op);
    if (op.stopRequested()) co_return;
    fillRows(count);
    if (count == 0) {
        if (!explainUnreachable()) m_ctx.dialogs.tell(NoDevicesFound);
        co_return;
    }
    for (int i = 0; i < count; ++i) {
        const UsbDeviceRecord device = m_devices.at(i);
        const QString description = device.Description.toUpper();
        if (!description.contains(QStringLiteral("BELVORAXEN")) &&
            !description.contains(QStringLiteral("232")))
            continue;
        m_ctx.link.CurrentUsbDevice = device;
        m_ctx.dialogs.tell(QStringLiteral("Using ") + device.Description + QStringLiteral(" (") +
                           device.SerialNumber + QLatin1Char(')'));
        makeCurrent(device, true);
        co_return;
    }
    const UsbDeviceRecord first = m_devices.at(0);
    makeCurrent(first, false);
    m_ctx.dialogs.tell(QStringLiteral("No Belvoraxen USB Devices Found\rUsing ") +
                       first.Description);
}

QCoro::Task<QString> UsbLocator::testExchange(Operation& op, QString command, PacketEnd packetEnd,
                                              bool statusText) {
    // The test line talks to the window's current adapter, whatever link the driver is on.
    if (m_ctx.link.CurrentUsbDevice.SerialNumber.isEmpty()) co_return QString();
    const std::unique_ptr<Instrument> probe = usbProbe();
    const ExchangeOptions options{.waitForAck = true, .timeoutS = TestTimeoutS, .end = packetEnd};
    const Reply reply = co_await op.exchangeThrough(*probe, command, options);
    switch (reply.status()) {
        case Reply::Status::TimedOut:
            co_return statusText ? QStringLiteral("Read Timeout\r") : QString();
        case Reply::Status::NoLink:
        case Reply::Status::DeviceUnavailable:
            co_return statusText ? QStringLiteral("Error Opening Device\r") : QString();
        case Reply::Status::Busy:
        case Reply::Status::PortLost:
        case Reply::Status::Stopped:
            co_return QString();
        default:
            co_return reply.text();
    }
}
