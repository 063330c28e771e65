#include "StartUp.h"

#include "drivers/Communication.h"
#include "drivers/Context.h"
#include "link/UsbLink.h"
#include "platform/Settings.h"

void SelectDriverFromSettings(Context& ctx) {
    const QString family =
        ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    ctx.CurrentDriver = Communication::CreateDriver(ctx.link, family);

    // The USB adapter chosen in an earlier run is the link again, without choosing it anew.
    if (ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1_Interface)) ==
        QLatin1String("USB")) {
        Communication::LoadUsbSettings(ctx.link, ctx.settings);
        if (!ctx.link.CurrentUsbDevice.SerialNumber.isEmpty()) {
            ctx.CurrentDriver->SetInterfaceType(LinkKind::Usb);
            ctx.CurrentDriver->SetUSBDevice();
        }
    }
}
