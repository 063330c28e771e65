#include "Communication.h"

#include "DvmDriver.h"
#include "link/LinkState.h"
#include "platform/Clock.h"

namespace Communication {

namespace {
bool acknowledged(const QString& reply) { return reply.startsWith(QStringLiteral("*0")); }
}  // namespace

bool EnterSetupMode(IDVM& driver, LinkState& link) {
    link.clock.sleep(150);
    const bool ok =
        acknowledged(driver.SendString(QStringLiteral("SYSTEM:PASSWORD 6203518"), true, 5, 1));
    link.clock.sleep(50);
    return ok;
}

bool EnterCalibrationMode(IDVM& driver, LinkState& link) {
    const bool ok =
        acknowledged(driver.SendString(QStringLiteral("CALIBRATE:PASSWORD 6942"), true, 10, 1));
    link.clock.sleep(50);
    return ok;
}

bool LeaveProtectedMode(IDVM& driver, LinkState& link) {
    link.clock.sleep(150);
    const QString reply = driver.SendString(QStringLiteral("CAL:PASSWORD 0"), true, 10, 1);
    link.clock.sleep(50);
    return acknowledged(reply);
}

std::unique_ptr<IDVM> CreateDriver(LinkState& link, const QString& family) {
    if (family.contains(QStringLiteral("4700"))) return std::make_unique<DVM_4718>(link);
    if (family.contains(QStringLiteral("2650"))) return std::make_unique<DVM_CAL_2650>(link);
    if (family.contains(QStringLiteral("2600"))) return std::make_unique<DVM_CAL_2600>(link);
    return std::make_unique<DVM_4718>(link);
}

}  // namespace Communication
