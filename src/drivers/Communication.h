#pragma once

#include <QString>

#include <functional>
#include <memory>

class Clock;
class IDVM;
struct LinkState;

// The protected modes and the choice of driver. Each mode procedure sends its password command
// through the given driver and reports only whether the reply began with "*0".
namespace Communication {

// One exchange: command, wait for the reply, time-out in seconds, packet end; the reply text.
using SendFunction = std::function<QString(const QString&, bool, qint16, qint16)>;
inline const QString LeaveCommand = QStringLiteral("CAL:PASSWORD 0");

bool EnterSetupMode(const SendFunction& send, Clock& clock);
bool EnterCalibrationMode(const SendFunction& send, Clock& clock);
bool LeaveProtectedMode(const SendFunction& send, Clock& clock);

bool EnterSetupMode(IDVM& driver, LinkState& link);
bool EnterCalibrationMode(IDVM& driver, LinkState& link);
bool LeaveProtectedMode(IDVM& driver, LinkState& link);

// "4700" -> reference meter, "2650", "2600"; anything else -> reference meter. First match wins.
std::unique_ptr<IDVM> CreateDriver(LinkState& link, const QString& family);

}  // namespace Communication
