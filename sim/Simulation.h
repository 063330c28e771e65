#pragma once

#include "sim/SimInstrument.h"
#include "sim/SimSerialLine.h"

#include <QObject>
#include <QString>

class Clock;
class OverlaySerialPortTable;
class SimFtdiAdapters;
class SimGpibBus;

// The simulated instrument with every link it can sit behind, as the program's --simulate
// option puts it in place of the hardware.
class Simulation : public QObject {
    Q_OBJECT
public:
    // The program's serial settings are 9600 8N1; the simulated line keeps that pace.
    static constexpr int DefaultBaud = 9600;
    // Where the program looks for an instrument on GPIB when nothing is stored.
    static constexpr int DefaultGpibAddress = 15;

    Simulation(SimFamily family, Clock& clock, QObject* parent = nullptr);

    SimInstrument& instrument() { return m_instrument; }
    SimSerialLine& serialLine() { return m_serialLine; }
    // "simulated 2600" and the like: what the port list shows as the device.
    QString serialDeviceName() const;

    // Puts the instrument on serial port number `port` of the table. The Simulation must
    // outlive the table and every port the table makes.
    void installOn(OverlaySerialPortTable& table, int port = 1);
    // Puts the instrument on a simulated GPIB bus as well; the bus and the Simulation may end
    // in either order.
    void installOnGpib(SimGpibBus& bus, int address = DefaultGpibAddress);

    // Puts two USB adapters on the simulated USB: the instrument's own (a description with the
    // maker's name, index returned) and a plain USB-serial cable with nothing behind it. The
    // Simulation must outlive the adapters' use of the instrument.
    int installOnUsb(SimFtdiAdapters& adapters);
    // The serial number of the instrument's own adapter.
    QString usbSerialNumber() const;

private:
    SimInstrument m_instrument;
    SimSerialLine m_serialLine;
};
