#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class Clock;
class SerialBackend;
class SerialPortTable;

// The serial port control of the main window (DVM1Comm, ScannerComm): a port number, an open
// state, and characters in and out. Characters are 8-bit: byte n is character n both ways.
// The line settings are 9600 baud, no parity, 8 data bits, 1 stop bit, never changed.
class SerialControl : public QObject {
    Q_OBJECT
public:
    SerialControl(SerialPortTable& ports, Clock& clock, QObject* parent = nullptr);
    ~SerialControl() override;

    int CommPort() const { return m_port; }
    // Fails (false, nothing changed) while the port is open, as the control refuses it then.
    bool setCommPort(int port);
    bool PortOpen() const;
    // Opening fails (false) when the port does not exist or cannot be opened.
    bool setPortOpen(bool open);
    // Sends the characters; nothing happens when the port is closed.
    bool Output(const QString& text);
    // Every character received so far; empties the receive buffer.
    QString Input();
    // True when input is waiting; may look at the device itself rather than trust a notifier.
    bool hasInput();
    // Awaits input for up to ms; true when input is waiting (false also when the port closed).
    QCoro::Task<bool> inputWithin(int ms);
    // A reply did not come: give a stalled real port a fresh start.
    void recover();
    QString deviceName() const;

    // Set when an exchange on this line ended without its reply: the instrument may still be
    // answering, and that answer must not be taken for the next command's.
    bool unsettled() const { return m_unsettled; }
    void setUnsettled(bool unsettled) { m_unsettled = unsettled; }

signals:
    // Input arrived.
    void readyRead();
    // Open state changed (opened, closed, or lost).
    void openChanged(bool open);
    // The device vanished while open; the port is closed by then. Once per loss.
    void portLost(int port, const QString& reason);

private:
    void onLost(const QString& reason);

    SerialPortTable& m_ports;
    Clock& m_clock;
    int m_port = 1;
    bool m_unsettled = false;
    std::unique_ptr<SerialBackend> m_line;
};
