#include "SerialPorts.h"

#include "drivers/Instrument.h"
#include "link/LinkState.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"

QList<SerialPortEntry> listSerialPorts(SerialControl& comm, int portAfter) {
    if (comm.PortOpen()) comm.setPortOpen(false);
    QList<SerialPortEntry> entries;
    for (int port = SerialPortTable::FirstPort; port <= SerialPortTable::LastPort; ++port) {
        // A port counts only when it opens: a listed device that is busy or gone is no choice.
        const bool opens = comm.setCommPort(port) && comm.setPortOpen(true);
        comm.setPortOpen(false);
        if (opens) entries.append({port, comm.deviceName()});
    }
    comm.setCommPort(portAfter);
    return entries;
}

SerialProbe::SerialProbe(SerialControl& comm, std::unique_ptr<Instrument> driver, QObject* parent)
    : QObject(parent), m_comm(comm), m_driver(std::move(driver)) {}

SerialProbe::~SerialProbe() = default;

QCoro::Task<QString> SerialProbe::identification(Operation& op, int port) {
    // Not even the lone CR goes out for an operation asked to stop.
    if (op.stopRequested()) co_return QString();
    // An open port refuses a new number, and the probe would then ask the wrong port.
    if (m_comm.PortOpen()) m_comm.setPortOpen(false);
    m_comm.setCommPort(port);
    m_driver->setSerialPort(&m_comm);
    m_comm.setPortOpen(true);
    // Ends whatever half-typed command the instrument may be holding.
    m_comm.Output(QStringLiteral("\r"));
    emit asking(port);
    const QString identification = co_await op.identification(*m_driver);
    m_comm.setPortOpen(false);
    co_return identification;
}

