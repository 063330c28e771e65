#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "drivers/InstrumentSession.h"

class Instrument;
class SerialControl;

// A numbered serial port that opened when the ports were listed.
struct SerialPortEntry {
    int port = 0;
    // The system's path for it (a tool tip in the lists).
    QString device;
};

// Every numbered port that opens, in number order, tried on the main port control. The control
// is closed first and left closed, on portAfter: the current driver talks through it and must
// find its own port again.
QList<SerialPortEntry> listSerialPorts(SerialControl& comm, int portAfter);

// Asks the instrument behind a port who it is, the way every serial search asks: the port
// opened afresh, a lone CR, then the driver's identification question inside the operation.
class SerialProbe : public QObject {
    Q_OBJECT
public:
    SerialProbe(SerialControl& comm, std::unique_ptr<Instrument> driver, QObject* parent = nullptr);
    ~SerialProbe() override;

    Instrument& driver() const { return *m_driver; }
    // The identification as the driver returned it ("" for an echo or a refused exchange,
    // "TIMEOUT" for silence). The port is closed again afterwards.
    QCoro::Task<QString> identification(Operation& op, int port);

signals:
    // The port is open and awake; the question goes out next.
    void asking(int port);

private:
    SerialControl& m_comm;
    std::unique_ptr<Instrument> m_driver;
};
