#pragma once

#include "SerialBackend.h"

#include <QSerialPort>

// A real serial device through QSerialPort, with the repairs Qt 6.4 needs: it does not close
// itself on a resource error, it can keep stale bytes across an open, and its read notifier
// can stall for good after a zero-length read.
class QSerialBackend final : public SerialBackend {
    Q_OBJECT
public:
    explicit QSerialBackend(const QString& devicePath);
    ~QSerialBackend() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    bool hasInput() override;
    void recover() override;
    QString deviceName() const override { return m_path; }

private:
    void onError(QSerialPort::SerialPortError error);
    QByteArray takeFromDevice();
    // Closes the port (Qt leaves it open after the device went away) and says so once.
    void reportLost(const QString& reason);

    QString m_path;
    QSerialPort m_port;
    bool m_lostReported = false;
};
