#include "StartUp.h"

#include "drivers/Communication.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "link/UsbLink.h"
#include "platform/Settings.h"

void SelectDriverFromSettings(Context& ctx) {
    const QString family =
        ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    ctx.CurrentDriver = Communication::CreateDriver(ctx.link, family);
    ApplyStoredLink(ctx);
}

void ApplyStoredLink(Context& ctx) {
    if (!ctx.CurrentDriver) return;
    const QString stored = ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1_Interface));
    // The USB adapter chosen in an earlier run is the link again, without choosing it anew.
    if (stored == QLatin1String("USB")) {
        Communication::LoadUsbSettings(ctx.link, ctx.settings);
        if (!ctx.link.CurrentUsbDevice.SerialNumber.isEmpty()) {
            ctx.CurrentDriver->SetInterfaceType(LinkKind::Usb);
            ctx.CurrentDriver->SetUSBDevice();
        }
    }
    // So is a module chosen in an earlier run, as long as it was stored whole.
    if (stored == QLatin1String("Ethernet") && ctx.link.ethernet) {
        EthernetModuleRecord module;
        Communication::LoadEthernetSettings(ctx.settings, module);
        if (!module.IPAddress.isEmpty() && module.Port >= 1) {
            ctx.link.ethernet->CurrentEthernetModule = module;
            ctx.CurrentDriver->SetInterfaceType(LinkKind::Ethernet);
            ctx.CurrentDriver->SetEthernetDevice();
        }
    }
}
