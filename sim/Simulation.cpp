/*
 * Owns one SimInstrument and the SimSerialLine that carries its replies, and attaches the
 * instrument to a serial port table, a simulated GPIB bus and simulated USB adapters. The names
 * shown for the port and the adapter come from the family text.
 */
#include "sim/Simulation.h"

#include "sim/SimFtdiAdapters.h"
#include "sim/SimGpibBus.h"

#include "platform/MemorySerialPort.h"
#include "platform/SerialPortTable.h"

#include <memory>

Simulation::Simulation(SimFamily family, Clock& clock, QObject* parent)
    : QObject(parent), m_instrument(family, clock), m_serialLine(m_instrument, clock) {
    m_serialLine.setBaud(DefaultBaud);
}

QString Simulation::serialDeviceName() const {
    return QStringLiteral("simulated ") + simFamilyText(m_instrument.family());
}

void Simulation::installOn(OverlaySerialPortTable& table, int port) {
    const QString name = serialDeviceName();
    // The factory captures this, so each port the table opens is a new MemorySerialPort over the
    // same line, and the Simulation must outlive them all.
    table.setPort(port, name, [this, name]() -> std::unique_ptr<SerialBackend> {
        return std::make_unique<MemorySerialPort>(&m_serialLine, name);
    });
}

void Simulation::installOnGpib(SimGpibBus& bus, int address) {
    bus.attach(m_instrument, address);
}

QString Simulation::usbSerialNumber() const {
    // With family text "2600" this gives "BVX260001".
    return QStringLiteral("BVX") + simFamilyText(m_instrument.family()) + QStringLiteral("01");
}

int Simulation::installOnUsb(SimFtdiAdapters& adapters) {
    const int own = adapters.addAdapter(QStringLiteral("Belvoraxen ") +
                                            simFamilyText(m_instrument.family()) +
                                            QStringLiteral(" USB"),
                                        usbSerialNumber(), &m_instrument, DefaultBaud);
    // This cable has no instrument behind it (nullptr), and its index is not returned.
    adapters.addAdapter(QStringLiteral("FT232R USB UART"), QStringLiteral("A50285BI"), nullptr);
    return own;
}
