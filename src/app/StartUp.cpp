#include "StartUp.h"

#include "drivers/Communication.h"
#include "drivers/Context.h"
#include "platform/Settings.h"

void SelectDriverFromSettings(Context& ctx) {
    const QString family =
        ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    ctx.CurrentDriver = Communication::CreateDriver(ctx.link, family);
}
