#include "UsbLocator.h"

#include "drivers/Context.h"
#include "link/LinkState.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
const QString AutolocationTitle = QStringLiteral("USB Autolocation");
const QString NoDevicesFound = QStringLiteral("No USB Devices Found");
const QString NoReply = QStringLiteral("No Reply");
constexpr qint16 TestTimeout = 2;

// The handle of an adapter that did not open while identities were asked.
constexpr FtHandle NotOpened = -1;

QString withoutLineEnds(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}
}  // namespace

UsbLocator::UsbLocator(Context& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

void UsbLocator::wait(int ms) {
    // The adapters' replies come in while this waits; the windows stay alive meanwhile.
    m_ctx.clock.waitFor(ms, [] { return false; });
}

void UsbLocator::loadSettings() {
    Communication::LoadUsbSettings(m_ctx.link, m_ctx.settings);
    emit activeChanged();
}

int UsbLocator::listWithRetries() {
    int count = 0;
    for (int attempt = 0; attempt < ListTries && count == 0; ++attempt) {
        count = Communication::ListUsbDevices(m_ctx.link, m_devices);
        wait(ListRetryMs);
    }
    m_listed = count;
    return count;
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
        m_ctx.dialogs.messageBox(
            QStringLiteral("USB adapters cannot be reached: neither libftdi1 nor the FTDI D2XX "
                           "library is installed; see README"),
            QString(), MsgIcon::Exclamation);
        return true;
    }
    if (api->problem() == FtdiProblem::NoPermission) {
        m_ctx.dialogs.messageBox(Communication::usbPermissionText(), QString(),
                                 MsgIcon::Exclamation);
        return true;
    }
    return false;
}

void UsbLocator::queryIdentities(Operation& op) {
    LinkState& link = op.link();
    FtdiApi* api = link.usb;
    if (!api) return;
    // Every adapter is asked first and read afterwards: they all answer during one wait.
    for (int i = 0; i < m_listed; ++i) {
        UsbDeviceRecord& device = m_devices[i];
        if (Communication::OpenUsbDevice(link, device.SerialNumber, device)) {
            Communication::UsbWrite(link, QStringLiteral("*IDN?\r"), device.Handle);
        } else {
            device.Handle = NotOpened;
        }
    }
    const bool forbidden = api->problem() == FtdiProblem::NoPermission;
    wait(IdentityWaitMs);

    for (int i = 0; i < m_listed; ++i) {
        UsbDeviceRecord& device = m_devices[i];
        QString reply;
        if (device.Handle != NotOpened && device.Handle != 0) {
            quint32 waiting = 0;
            if (api->getStatus(device.Handle, waiting) == Ftdi::FT_OK && waiting > 0)
                reply = Communication::UsbReadLine(link, device);
            api->close(device.Handle);
            device.Handle = 0;
        }
        device.Identity = withoutLineEnds(reply);
        if (i < m_rows.size())
            m_rows[i].reply = device.Identity.isEmpty() ? NoReply : device.Identity;
    }
    emit rowsChanged();
    if (forbidden) explainUnreachable();
}

int UsbLocator::listDevices(Operation& op) {
    const int count = listWithRetries();
    fillRows(count);
    if (count == 0) {
        explainUnreachable();
        return 0;
    }
    queryIdentities(op);
    return count;
}

void UsbLocator::makeCurrent(const UsbDeviceRecord& device, bool switchDriver) {
    m_ctx.link.CurrentUsbDevice = device;
    m_ctx.link.CurrentUsbDevice.Handle = 0;
    m_ctx.link.CurrentUsbDevice.InUse = false;
    emit activeChanged();
    Communication::SaveUsbSettings(m_ctx.link, m_ctx.settings);
    if (switchDriver && m_ctx.CurrentDriver) {
        m_ctx.CurrentDriver->SetInterfaceType(LinkKind::Usb);
        m_ctx.CurrentDriver->SetUSBDevice();
    }
}

void UsbLocator::selectDevice(Operation&, int selectedRow) {
    int chosen = 0;
    if (m_rows.size() != 1) {
        if (selectedRow < 0) {
            m_ctx.dialogs.messageBox(QStringLiteral("No Device Selected"));
            return;
        }
        chosen = selectedRow;
    }
    // Only an adapter of the list on show: the row "No USB Devices Detected" is none, and an
    // earlier listing's adapters may have gone since.
    if (chosen < 0 || chosen >= m_listed || chosen >= m_devices.size()) {
        m_ctx.dialogs.messageBox(QStringLiteral("Error setting USB Device"));
        return;
    }
    const UsbDeviceRecord device = m_devices.at(chosen);
    m_ctx.link.CurrentUsbDevice = device;
    m_ctx.dialogs.messageBox(device.SerialNumber + QStringLiteral(" selected"));
    makeCurrent(device, true);
}

void UsbLocator::autolocate(Operation& op) {
    listDevices(op);
    // Asked again, so that every listed adapter's identity is fresh.
    if (m_listed > 0) queryIdentities(op);

    for (int i = 0; i < m_listed; ++i) {
        const UsbDeviceRecord& device = m_devices.at(i);
        const bool meter = (device.Identity.toUpper().contains(QStringLiteral("BELVORAXEN")) &&
                            device.Identity.contains(QStringLiteral("4718"))) ||
                           device.Identity.contains(QStringLiteral("4717"));
        if (!meter) continue;
        const UsbDeviceRecord found = device;
        m_ctx.link.CurrentUsbDevice = found;
        m_ctx.dialogs.messageBox(found.Identity + QStringLiteral(" selected\r\n(") +
                                     found.SerialNumber + QLatin1Char(')'),
                                 AutolocationTitle);
        makeCurrent(found, true);
        return;
    }
    m_ctx.dialogs.messageBox(QStringLiteral("No device detected"), AutolocationTitle);
}

void UsbLocator::automaticByAdapterId(Operation&) {
    const int count = listWithRetries();
    fillRows(count);
    if (count == 0) {
        if (!explainUnreachable()) m_ctx.dialogs.messageBox(NoDevicesFound);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const UsbDeviceRecord device = m_devices.at(i);
        const QString description = device.Description.toUpper();
        if (!description.contains(QStringLiteral("BELVORAXEN")) &&
            !description.contains(QStringLiteral("232")))
            continue;
        m_ctx.link.CurrentUsbDevice = device;
        m_ctx.dialogs.messageBox(QStringLiteral("Using ") + device.Description +
                                 QStringLiteral(" (") + device.SerialNumber + QLatin1Char(')'));
        makeCurrent(device, true);
        return;
    }
    const UsbDeviceRecord first = m_devices.at(0);
    makeCurrent(first, false);
    m_ctx.dialogs.messageBox(QStringLiteral("No Belvoraxen USB Devices Found\rUsing ") +
                             first.Description);
}

QString UsbLocator::testExchange(Operation& op, const QString& command, qint16 packetEnd,
                                 bool statusText) {
    UsbStatus status = UsbStatus::Complete;
    QString text = Communication::UsbExchange(op.link(), command, status, TestTimeout, packetEnd);
    if (statusText && status == UsbStatus::OpenFailed)
        text += QStringLiteral("Error Opening Device\r");
    if (statusText && status == UsbStatus::Failed) text += QStringLiteral("Read Timeout\r");
    return text;
}
