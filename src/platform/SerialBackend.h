#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// One serial line as the program sees it once a port number has been mapped to a device:
// a real device (QSerialBackend) or an in-memory line (MemorySerialPort).
class SerialBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray& bytes) = 0;
    virtual QByteArray readAll() = 0;
    // True when bytes are waiting; may look at the device itself rather than trust a notifier.
    virtual bool hasInput() = 0;
    // Called after a reply did not arrive in time: a real port whose read notifier stalled
    // is opened afresh here.
    virtual void recover() {}
    // What the tool tip of the port shows (a device path).
    virtual QString deviceName() const = 0;

signals:
    void readyRead();
    // The device went away while open (an unplugged adapter). Emitted once; the line is
    // closed by then.
    void lost(const QString& reason);
};
