#include "sim/SimSerialLine.h"

SimSerialLine::SimSerialLine(SimInstrument& instrument, Clock& clock, QObject* parent)
    : QObject(parent), m_engine(instrument, clock) {
    m_engine.setSink([this](const QByteArray& bytes) {
        if (m_port) m_port->deliver(bytes);
    });
    m_engine.setVanishHandler([this] {
        if (m_port) m_port->unplug();
    });
}

SimSerialLine::~SimSerialLine() {
    // Quietly: a port that outlives us must not call back into a line that is gone.
    if (m_port) m_port->close();
}

void SimSerialLine::attach(MemorySerialPort* port) {
    m_port = port;
    m_engine.restart();
}

void SimSerialLine::detach(MemorySerialPort* port) {
    if (m_port != port) return;
    m_port = nullptr;
    m_engine.restart();
}

void SimSerialLine::receive(const QByteArray& bytes) { m_engine.receive(bytes); }
