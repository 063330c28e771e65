#pragma once

#include "Reply.h"
#include "link/Exchange.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class IDVM;
struct LinkState;

// The protected modes and the choice of driver. Each mode procedure sends its password command
// through the given driver and reports only whether the reply began with "*0".
namespace Communication {

// One awaited exchange.
using SendFunction = std::function<QCoro::Task<Reply>(QString command, ExchangeOptions options)>;
inline const QString LeaveCommand = QStringLiteral("CAL:PASSWORD 0");

QCoro::Task<bool> enterSetupMode(SendFunction send, Clock& clock);
QCoro::Task<bool> enterCalibrationMode(SendFunction send, Clock& clock);
QCoro::Task<bool> leaveProtectedMode(SendFunction send, Clock& clock);

// "4700" -> reference meter, "2650", "2600"; anything else -> reference meter. First match wins.
std::unique_ptr<IDVM> CreateDriver(LinkState& link, const QString& family);

}  // namespace Communication
