#pragma once

#include <QString>

#include <memory>

class IDVM;
struct LinkState;

// The protected modes and the choice of driver. Each mode procedure sends its password command
// through the given driver and reports only whether the reply began with "*0".
namespace Communication {

bool EnterSetupMode(IDVM& driver, LinkState& link);
bool EnterCalibrationMode(IDVM& driver, LinkState& link);
bool LeaveProtectedMode(IDVM& driver, LinkState& link);

// "4700" -> reference meter, "2650", "2600"; anything else -> reference meter. First match wins.
std::unique_ptr<IDVM> CreateDriver(LinkState& link, const QString& family);

}  // namespace Communication
