#include "Communication.h"

#include "DvmDriver.h"
#include "link/LinkState.h"
#include "platform/Clock.h"

namespace Communication {

namespace {
bool acknowledged(const QString& reply) { return reply.startsWith(QStringLiteral("*0")); }
}  // namespace

bool EnterSetupMode(const SendFunction& send, Clock& clock) {
    clock.sleep(150);
    const bool ok = acknowledged(send(QStringLiteral("SYSTEM:PASSWORD 6203518"), true, 5, 1));
    clock.sleep(50);
    return ok;
}

bool EnterCalibrationMode(const SendFunction& send, Clock& clock) {
    const bool ok = acknowledged(send(QStringLiteral("CALIBRATE:PASSWORD 6942"), true, 10, 1));
    clock.sleep(50);
    return ok;
}

bool LeaveProtectedMode(const SendFunction& send, Clock& clock) {
    clock.sleep(150);
    const QString reply = send(LeaveCommand, true, 10, 1);
    clock.sleep(50);
    return acknowledged(reply);
}

namespace {
SendFunction through(IDVM& driver) {
    return [&driver](const QString& command, bool waitForAck, qint16 timeout, qint16 packetEnd) {
        return driver.SendString(command, waitForAck, timeout, packetEnd);
    };
}
}  // namespace

bool EnterSetupMode(IDVM& driver, LinkState& link) {
    return EnterSetupMode(through(driver), link.clock);
}

bool EnterCalibrationMode(IDVM& driver, LinkState& link) {
    return EnterCalibrationMode(through(driver), link.clock);
}

bool LeaveProtectedMode(IDVM& driver, LinkState& link) {
    return LeaveProtectedMode(through(driver), link.clock);
}

std::unique_ptr<IDVM> CreateDriver(LinkState& link, const QString& family) {
    if (family.contains(QStringLiteral("4700"))) return std::make_unique<DVM_4718>(link);
    if (family.contains(QStringLiteral("2650"))) return std::make_unique<DVM_CAL_2650>(link);
    if (family.contains(QStringLiteral("2600"))) return std::make_unique<DVM_CAL_2600>(link);
    return std::make_unique<DVM_4718>(link);
}

}  // namespace Communication
