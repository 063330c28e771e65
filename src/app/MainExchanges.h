#pragma once

#include "drivers/InstrumentSession.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class Clock;

// The main window's own exchanges with the instrument, each inside an operation the window
// began: the information read, the protected modes and the reboot. No widgets; the window
// shows what they return.
namespace MainExchanges {

// "T", the instrument's information: its reply text, or nothing when there is no instrument
// to ask or the program is ending (a stopped exchange leaves no information to show).
QCoro::Task<std::optional<QString>> readInformation(InstrumentSession::Operation& op,
                                                    Clock& clock);

// "Send Setup Password" and "Send Cal Password": true once the instrument took the password.
QCoro::Task<bool> enterSetup(InstrumentSession::Operation& op);
QCoro::Task<bool> enterCalibration(InstrumentSession::Operation& op);

// "Exit Setup Mode": the protected mode left, then "L" (no acknowledgement awaited).
QCoro::Task<> leaveSetup(InstrumentSession::Operation& op);

// "Reboot": "SYSTEM:REBOOT" (the instrument restarts without acknowledging).
QCoro::Task<> reboot(InstrumentSession::Operation& op);

}  // namespace MainExchanges
