#pragma once

#include "sim/SimLineEngine.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Clock;
class QSocketNotifier;
class SimInstrument;

// A simulated instrument behind a pseudo-terminal, so that the program (or any terminal
// program) reaches it through a real serial device path. Unix only; elsewhere start() fails.
class SimPty : public QObject {
    Q_OBJECT
public:
    using Fault = SimFault;

    SimPty(SimInstrument& instrument, Clock& clock, QObject* parent = nullptr);
    ~SimPty() override;

    bool start();
    // Closes the terminal: the program's side sees the device go away.
    void stop();
    bool isRunning() const { return m_master >= 0; }
    // The device path the program opens, such as /dev/pts/5; "" when not running.
    QString slavePath() const { return m_slavePath; }

    void setBaud(int baud) { m_engine.setBaud(baud); }
    void setFault(Fault fault) { m_engine.setFault(fault); }
    void setReplyDelayMs(int ms) { m_engine.setReplyDelayMs(ms); }
    void setStreamMs(int ms) { m_engine.setStreamMs(ms); }
    void setVanishAfterCharacters(int characters) { m_engine.setVanishAfterCharacters(characters); }
    SimLineEngine& engine() { return m_engine; }

signals:
    // The device went away through the Vanish fault; the terminal is closed by then.
    void vanished();

private:
    void vanishOnceRead(int pollsLeft);
    qsizetype unreadByProgram() const;
    void readMaster();
    void write(const QByteArray& bytes);
    void flushOutbox();

    Clock& m_clock;
    SimLineEngine m_engine;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_outbox;
    // Counts the terminals opened, so that a vanish meant for one never closes the next.
    quint64 m_session = 0;
};
