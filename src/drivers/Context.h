#pragma once

#include "Instrument.h"
#include "InstrumentSession.h"
#include "link/LinkState.h"
#include "link/GpibBus.h"

#include <functional>
#include <memory>

class Clock;
class Dialogs;
class SerialControl;
class SettingsStore;

// The progress window as the windows below the application see it: shown while a long reply
// comes in, fed by ShowActivity on every poll.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void Show() = 0;
    virtual void SetMaxLines(qint16 NewMax) = 0;
    virtual void SetMaxCharacters(qint16 NewMax) = 0;
    virtual void Unload() = 0;
};

// The program-wide state, created once at start-up and handed to every window. Tests build it
// from fakes (VirtualClock, MemorySettingsStore, ScriptedDialogs, in-memory ports).
struct Context {
    Context(Clock& c, SettingsStore& s, Dialogs& d, SerialControl& dvm1, SerialControl& scanner)
        : clock(c), settings(s), dialogs(d), link(c), gpib(d), DVM1Comm(dvm1),
          ScannerComm(scanner), session(CurrentDriver, link, &dvm1) {
        link.gpib = &gpib;
    }

    Clock& clock;
    SettingsStore& settings;
    Dialogs& dialogs;
    LinkState link;
    // The GPIB wrappers over the machine's GPIB library (none until main() gives one, as on a
    // machine without GPIB) or over the simulated bus.
    GpibBus gpib;
    SerialControl& DVM1Comm;
    SerialControl& ScannerComm;
    std::unique_ptr<Instrument> CurrentDriver;
    // Every exchange with the instrument runs as an operation of this session.
    InstrumentSession session;
    // The main window's status box, where whole-instrument operations report their result.
    std::function<void(const QString&)> ShowMainStatus;
    // Set by the main window; null where there is none (tests of a single window).
    ProgressWindow* progress = nullptr;
    // Where the copies of an instrument's tables taken before each write are kept; empty: the
    // application's data folder.
    QString snapshotFolder;
};
