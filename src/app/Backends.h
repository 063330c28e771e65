#pragma once

#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "sim/SimInstrument.h"

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Dialogs;
class FtdiApi;
class GpibLibrary;
class SettingsStore;
class SimulatedHardware;

// What stands between the program and the instrument on this workstation, and the context built
// over it: the serial ports, the GPIB and USB libraries and the Ethernet sockets, or, for
// --simulate, the simulated instrument behind every one of them. The windows and the
// command-line tool start from the same.
class Backends {
public:
    struct Choice {
        // The simulated instrument instead of the hardware.
        std::optional<SimFamily> simulate;
        // Under simulation, whether the machine's own serial ports are listed beside it.
        bool realPortsToo = true;
        // Keeps a setting for this run only (the module search's address under simulation).
        std::function<void(const QString& key, const QString& value)> keepForThisRun;
    };

    Backends(Clock& clock, SettingsStore& settings, Dialogs& dialogs, const Choice& choice);
    ~Backends();

    Context& context() { return m_ctx; }
    OverlaySerialPortTable& ports() { return m_ports; }
    // Null without --simulate.
    SimulatedHardware* simulated() const { return m_simulated.get(); }

private:
    // Before the port table: the simulated instrument outlives every line made for it.
    std::unique_ptr<SimulatedHardware> m_simulated;
    SystemSerialPortTable m_systemPorts;
    OverlaySerialPortTable m_ports;
    std::unique_ptr<GpibLibrary> m_gpibLibrary;
    std::unique_ptr<FtdiApi> m_usbLibrary;
    EthernetPort m_ethernet;
    SerialControl m_dvm1Comm;
    SerialControl m_scannerComm;
    Context m_ctx;
};
