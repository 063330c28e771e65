#include "StartUp.h"

#include "drivers/Communication.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "platform/Settings.h"

void SelectDriverFromSettings(Context& ctx) {
    const QString family =
        ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    ctx.CurrentDriver = Communication::CreateDriver(ctx.link, family);

    // A module chosen in an earlier run is the link again, as long as it was stored whole.
    if (!ctx.link.ethernet ||
        ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1_Interface)) !=
            QLatin1String("Ethernet"))
        return;
    EthernetModuleRecord stored;
    Communication::LoadEthernetSettings(ctx.settings, stored);
    if (stored.IPAddress.isEmpty() || stored.Port < 1) return;
    ctx.link.ethernet->CurrentEthernetModule = stored;
    ctx.CurrentDriver->SetInterfaceType(LinkKind::Ethernet);
    ctx.CurrentDriver->SetEthernetDevice();
}
