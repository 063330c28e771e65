#pragma once

#include "IDVM.h"
#include "link/LinkState.h"

#include <functional>
#include <memory>

class Clock;
class Dialogs;
class SerialControl;
class SettingsStore;

// The program-wide state, created once at start-up and handed to every window. Tests build it
// from fakes (VirtualClock, MemorySettingsStore, ScriptedDialogs, in-memory ports).
struct Context {
    Context(Clock& c, SettingsStore& s, Dialogs& d, SerialControl& dvm1, SerialControl& scanner)
        : clock(c), settings(s), dialogs(d), link(c), DVM1Comm(dvm1), ScannerComm(scanner) {}

    Clock& clock;
    SettingsStore& settings;
    Dialogs& dialogs;
    LinkState link;
    SerialControl& DVM1Comm;
    SerialControl& ScannerComm;
    std::unique_ptr<IDVM> CurrentDriver;
    // The main window's status box, where whole-instrument operations report their result.
    std::function<void(const QString&)> ShowMainStatus;

    // The mode procedures on the current driver.
    bool EnterSetupMode();
    bool EnterCalibrationMode();
    bool LeaveProtectedMode();
};
