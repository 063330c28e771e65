/*
 * Each mode call returns false when no driver is chosen; otherwise it hands the current driver and
 * the link to Communication.
 */
#include "Context.h"

#include "Communication.h"

bool Context::EnterSetupMode() {
    return CurrentDriver && Communication::EnterSetupMode(*CurrentDriver, link);
}

bool Context::EnterCalibrationMode() {
    return CurrentDriver && Communication::EnterCalibrationMode(*CurrentDriver, link);
}

bool Context::LeaveProtectedMode() {
    return CurrentDriver && Communication::LeaveProtectedMode(*CurrentDriver, link);
}
