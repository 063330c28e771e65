/*
 * Builds what the program talks to, based on the Choice. Under simulation, SimulatedHardware
 * provides GPIB, USB and a module on loopback. Otherwise a runtime GPIB library and an FTDI API
 * built from settings are used. Either way the context receives the chosen libraries and the
 * Ethernet port.
 */
#include "Backends.h"

#include "platform/FtdiApi.h"
#include "platform/RuntimeGpibLibrary.h"
#include "platform/Settings.h"
#include "platform/UdpSocket.h"
#include "sim/SimulatedHardware.h"

Backends::Backends(Clock& clock, SettingsStore& settings, Dialogs& dialogs, const Choice& choice)
    : m_systemPorts(settings),
      m_ports(choice.simulate && !choice.realPortsToo ? nullptr : &m_systemPorts),
      m_ethernet(clock, dialogs, createSystemUdpSocket(), createSystemUdpSocket()),
      m_dvm1Comm(m_ports, clock),
      m_scannerComm(m_ports, clock),
      m_ctx(clock, settings, dialogs, m_dvm1Comm, m_scannerComm) {
    if (choice.simulate) {
        // Built after m_ports in the body, but declared first, so it is destroyed after every
        // member that uses it.
        m_simulated = std::make_unique<SimulatedHardware>(*choice.simulate, clock, m_ports);
        // This is 0 when the module found no port.
        m_ethernet.managementPort = m_simulated->managementPort();
        // The search stays on this machine: no interface's broadcast, only the module's address.
        m_ethernet.interfaces = [] { return QList<NetworkInterfaceInfo>(); };
        // keepForThisRun is optional. When set, it stores the module's loopback address under the
        // broadcast key for this run only.
        if (choice.keepForThisRun) {
            choice.keepForThisRun(QString::fromLatin1(SettingsKeys::EthernetBroadcast),
                                  m_simulated->moduleAddress());
        }
    } else {
        m_gpibLibrary = std::make_unique<RuntimeGpibLibrary>();
        m_usbLibrary = createFtdiApi(settings);
    }
    // Exactly one of the two sources was created above, so the library handed over is never a
    // leftover one.
    m_ctx.gpib.setLibrary(m_simulated ? m_simulated->gpib() : m_gpibLibrary.get(), &clock);
    m_ctx.link.usb = m_simulated ? m_simulated->usb() : m_usbLibrary.get();
    m_ctx.link.ethernet = &m_ethernet;
}

Backends::~Backends() {
    // The lines close while the instruments and libraries behind them still exist.
    if (m_dvm1Comm.PortOpen()) m_dvm1Comm.setPortOpen(false);
    if (m_scannerComm.PortOpen()) m_scannerComm.setPortOpen(false);
}
