#pragma once

#include <utility>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <optional>

#include "platform/GpibLibrary.h"

class Clock;
class SimInstrument;

enum class SimGpibCall { Ibdev, Ibln, Ibclr, Ibwrt, Ibrd, Ibonl };

// A GPIB board with simulated instruments on its bus, in place of the machine's GPIB library.
// Each instrument answers through its command interpreter. Over GPIB an instrument sends its
// reply lines separated by CR and ends the message with LF and EOI, so one read that stops at
// the line feed takes the whole reply. Like the real libraries, a call that succeeds leaves the
// error code of an earlier failure in place; only the ERR bit of the status tells.
class SimGpibBus : public QObject, public GpibLibrary {
    Q_OBJECT
public:
    enum class DeviceFault {
        None,
        // Listens and acts on commands, but never has anything to read.
        Silent,
        // Takes the next command, then leaves the bus (power cut, cable pulled).
        VanishAfterWrite,
    };

    struct Call {
        SimGpibCall call;
        qint32 ud;        // the descriptor, or the board index for ibln
        qint32 address;   // the primary address the call concerns; -1 when none
        QByteArray data;  // what was written or read; ibdev: its arguments, comma-separated
        qint64 atMs;      // on the clock's time line
        qint32 ibsta;
        qint32 iberr;
    };

    explicit SimGpibBus(Clock& clock, QObject* parent = nullptr);
    ~SimGpibBus() override;

    // Puts the instrument on the bus; "SYST:COMM:GPIB:ADDR nn" moves it to address nn once its
    // acknowledgement has been read or the controller next addresses the bus.
    void attach(SimInstrument& instrument, int address);
    void detach(const SimInstrument& instrument);
    // -1 when the instrument is not on the bus.
    int addressOf(const SimInstrument& instrument) const;
    void setDeviceFault(int address, DeviceFault fault);
    // The next time any device hears this command it acts on it but its answer never comes:
    // one reply lost, the device fine afterwards.
    void loseAnswerOnce(const QString& command) { m_loseAnswerTo = command; }
    // The next answer stops after this many bytes and its transfer never ends (no EOI): a
    // device that hangs mid-reply.
    void cutAnswersAfter(int bytes) { m_cutAfter = bytes; }

    // Every call but ibonl fails with this error (7, 14, 21); 0 clears it.
    void setBoardError(qint32 error) { m_boardError = error; }
    // The next `times` calls of one kind fail with the error; times -1 = until cleared with 0.
    void failCalls(SimGpibCall call, qint32 error, int times = 1);
    // ibdev cannot open a device: -1 with a system error (EDVR), as when the driver is broken.
    void setOpenFails(bool fails) { m_openFails = fails; }
    // The raw value the next ibdev returns as descriptor (to see how bit 15 comes back).
    void setNextDescriptor(qint32 raw) { m_forcedDescriptor = raw; }
    // What the next registrations answer, in order; afterwards 0, or 1 while registered.
    void scriptRegistration(const QList<qint32>& results) { m_registrationScript = results; }

    int registerCalls() const { return m_registerCalls; }
    int unregisterCalls() const { return m_unregisterCalls; }
    const QList<Call>& calls() const { return m_calls; }
    QList<SimGpibCall> callKinds() const;
    // Everything written to the device at an address, one entry per ibwrt.
    QList<QByteArray> writesTo(int address) const;
    // Descriptors opened with ibdev and not yet taken offline.
    int openDescriptors() const { return int(m_descriptors.size()); }
    void clearLog() { m_calls.clear(); }

    // The bus keeps its time on the program's clock, which belongs to one thread, so it is
    // called on that thread. It answers at once; a read that nobody answers reports its
    // time-out as the wait it owes (takeWaitMs), which the caller waits out on that clock.
    bool callsMayBlock() const override { return false; }
    int takeWaitMs() override { return std::exchange(m_owedWaitMs, 0); }
    qint32 ibdev(qint32 boardIndex, qint32 pad, qint32 sad, qint32 tmo, qint32 eot,
                 qint32 eos) override;
    qint32 ibln(qint32 ud, qint32 pad, qint32 sad, qint16* listen) override;
    qint32 ibclr(qint32 ud) override;
    qint32 ibwrt(qint32 ud, const QByteArray& data) override;
    qint32 ibrd(qint32 ud, QByteArray& buffer) override;
    qint32 ibonl(qint32 ud, qint32 v) override;
    qint32 RegisterGpibGlobalsForThread(qint32* ibsta, qint32* iberr, qint32* ibcnt,
                                        qint32* ibcntl) override;
    qint32 UnregisterGpibGlobalsForThread() override;
    qint32 ThreadIbsta() const override { return m_ibsta; }
    qint32 ThreadIberr() const override { return m_iberr; }
    qint32 ThreadIbcnt() const override { return m_ibcnt; }
    qint32 ThreadIbcntl() const override { return m_ibcnt; }

private:
    struct Device {
        QPointer<SimInstrument> instrument;
        int address = -1;
        std::optional<int> movingTo;
        QByteArray output;
        DeviceFault fault = DeviceFault::None;
        // The talker has not finished: running out of output is no end of the message.
        bool unfinished = false;
    };
    struct Descriptor {
        qint32 address;
        qint32 timeoutCode;
        qint32 eos;
    };

    Device* deviceAt(int address);
    Device* deviceOf(const SimInstrument* instrument);
    void moveLater(const SimInstrument* instrument, int address);
    void applyMoves();
    std::optional<qint32> injectedError(SimGpibCall call);
    qint32 succeed(qint32 count = 0, qint32 extraBits = 0);
    qint32 fail(qint32 error, qint32 extraBits = 0);
    void log(SimGpibCall call, qint32 ud, qint32 address, const QByteArray& data = {});
    static QByteArray gpibMessage(const QString& reply);

    Clock& m_clock;
    int m_owedWaitMs = 0;
    QList<Device> m_devices;
    QMap<qint32, Descriptor> m_descriptors;
    qint32 m_nextDescriptor = 1;
    std::optional<qint32> m_forcedDescriptor;
    qint32 m_boardError = 0;
    bool m_openFails = false;
    QMap<SimGpibCall, QPair<qint32, int>> m_failures;  // error, calls left (-1: all)
    QList<qint32> m_registrationScript;
    bool m_registered = false;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    qint32 m_ibsta = 0;
    qint32 m_iberr = 0;
    qint32 m_ibcnt = 0;
    QList<Call> m_calls;
    int m_cutAfter = -1;
    QString m_loseAnswerTo;
};
