#pragma once

#include "platform/MemorySerialPort.h"
#include "sim/SimLineEngine.h"

#include <QObject>
#include <QPointer>

class Clock;
class SimInstrument;

// A simulated instrument at the far end of an in-memory serial line. Ports come and go as the
// program opens and closes them; only the port attached now gets bytes, and whatever was still
// on its way to an earlier one is dropped.
class SimSerialLine : public QObject, public SerialDevice {
    Q_OBJECT
public:
    using Fault = SimFault;

    SimSerialLine(SimInstrument& instrument, Clock& clock, QObject* parent = nullptr);
    // The line must outlive the ports made for it; one still open is closed here.
    ~SimSerialLine() override;

    void attach(MemorySerialPort* port) override;
    void detach(MemorySerialPort* port) override;
    void receive(const QByteArray& bytes) override;

    void setBaud(int baud) { m_engine.setBaud(baud); }
    int baud() const { return m_engine.baud(); }
    void setFault(Fault fault) { m_engine.setFault(fault); }
    Fault fault() const { return m_engine.fault(); }
    void setReplyDelayMs(int ms) { m_engine.setReplyDelayMs(ms); }
    int replyDelayMs() const { return m_engine.replyDelayMs(); }
    void setStreamMs(int ms) { m_engine.setStreamMs(ms); }
    void setVanishAfterCharacters(int characters) { m_engine.setVanishAfterCharacters(characters); }

    MemorySerialPort* attachedPort() const { return m_port; }
    SimInstrument& instrument() { return m_engine.instrument(); }
    SimLineEngine& engine() { return m_engine; }

private:
    SimLineEngine m_engine;
    QPointer<MemorySerialPort> m_port;
};
