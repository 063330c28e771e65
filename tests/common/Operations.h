#pragma once

#include "common/VirtualClock.h"
#include "drivers/InstrumentSession.h"
#include "platform/Clock.h"

// A click starts an operation and returns at its first wait; the test lets the virtual time
// line run until no operation holds the session any more, then looks at what it did.
inline void finishOperations(VirtualClock& clock, const InstrumentSession& session) {
    clock.runUntil([&session] { return !session.busy(); });
}
