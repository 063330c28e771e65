#pragma once

#include <QString>
#include <memory>

#include "sim/SimInstrument.h"

class Clock;
class FtdiApi;
class GpibLibrary;
class OverlaySerialPortTable;
class SimEthernetModule;
class SimFtdiAdapters;
class SimGpibBus;
class Simulation;

// One simulated instrument behind every link the program has, as --simulate puts it in place of
// the hardware: serial port 1, GPIB address 15, a USB adapter (beside a cable with nothing
// behind it) and an Ethernet module on loopback.
class SimulatedHardware {
public:
    SimulatedHardware(SimFamily family, Clock& clock, OverlaySerialPortTable& ports);
    ~SimulatedHardware();

    Simulation& simulation() { return *m_simulation; }
    GpibLibrary* gpib() const;
    FtdiApi* usb() const;

    // Where the module listens; searches for it must go to this address only, so that a
    // simulated run never sends into the real network.
    QString moduleAddress() const { return m_moduleAddress; }
    // 0 when the module found no port to listen on.
    quint16 managementPort() const;

private:
    std::unique_ptr<Simulation> m_simulation;
    std::unique_ptr<SimGpibBus> m_gpib;
    std::unique_ptr<SimFtdiAdapters> m_usb;
    std::unique_ptr<SimEthernetModule> m_module;
    QString m_moduleAddress;
};
