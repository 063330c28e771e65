/*
 * Builds one Simulation and puts its instrument on serial port 1 of the given table, on an owned
 * simulated GPIB bus, on owned simulated USB adapters and behind an Ethernet module on 127.0.0.1.
 * gpib() and usb() hand the bus and adapters to the program's libraries. managementPort() reports
 * where the module ended up listening.
 */
#include "SimulatedHardware.h"

#include <cstdio>

#include "platform/UdpSocket.h"
#include "sim/SimEthernetModule.h"
#include "sim/SimFtdiAdapters.h"
#include "sim/SimGpibBus.h"
#include "sim/Simulation.h"

namespace {
// The modules' own management port; a second simulated run may already hold it.
constexpr quint16 WellKnownManagementPort = 32767;
}  // namespace

SimulatedHardware::SimulatedHardware(SimFamily family, Clock& clock, OverlaySerialPortTable& ports)
    : m_simulation(std::make_unique<Simulation>(family, clock, nullptr)),
      m_gpib(std::make_unique<SimGpibBus>(clock)),
      m_usb(std::make_unique<SimFtdiAdapters>(clock)),
      m_moduleAddress(QStringLiteral("127.0.0.1")) {
    m_simulation->installOn(ports, 1);
    // Uses the default GPIB address, 15.
    m_simulation->installOnGpib(*m_gpib);
    m_simulation->installOnUsb(*m_usb);
    m_module = std::make_unique<SimEthernetModule>(
        m_simulation->instrument(), clock, createSystemUdpSocket(), createSystemUdpSocket());
    // First tries the well-known management port with the default data port. If that fails, for
    // instance because another run holds the port, it starts again with both ports given as 0. If
    // both attempts fail, it only prints a message and the object is built anyway.
    if (!m_module->start(m_moduleAddress, WellKnownManagementPort,
                         SimEthernetModule::DefaultDataPort) &&
        !m_module->start(m_moduleAddress, 0, 0)) {
        std::fprintf(stderr, "The simulated Ethernet module found no port on %s.\n",
                     qPrintable(m_moduleAddress));
    }
}

SimulatedHardware::~SimulatedHardware() = default;

GpibLibrary* SimulatedHardware::gpib() const { return m_gpib.get(); }

FtdiApi* SimulatedHardware::usb() const { return m_usb.get(); }

quint16 SimulatedHardware::managementPort() const { return m_module->managementPort(); }
