#pragma once

#include "platform/FtdiApi.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class SimInstrument;
class SimLineEngine;

// FTDI USB adapters in place of the D2XX library: each has a description and a serial number,
// and either a simulated instrument behind its line (paced at the baud rate) or nothing at all.
// The adapter's chip is modelled as the program meets it: bytes from the line wait in the chip
// until a USB packet's worth (62 bytes) has gathered or the latency timer (16 ms unless set)
// has run out since the first of them, and only then show in the receive queue. An adapter can
// be pulled out and put back at any time, mid-reply too.
class SimFtdiAdapters : public QObject, public FtdiApi {
    Q_OBJECT
public:
    // The data a full-speed USB packet carries after the chip's two status bytes.
    static constexpr int PacketData = 62;

    explicit SimFtdiAdapters(Clock& clock, QObject* parent = nullptr);
    ~SimFtdiAdapters() override;

    // Adds an adapter, plugged in; instrument null = nothing behind its line. Its index.
    int addAdapter(const QString& description, const QString& serialNumber,
                   SimInstrument* instrument, int baud = 9600);
    int count() const { return int(m_adapters.size()); }
    // The instrument's end of the adapter's line (null when nothing is behind it): faults,
    // delays and vanishing are set there; a vanish pulls the adapter out.
    SimLineEngine* engine(int index);

    // For a far end of a test's own: sees every write to the adapter...
    void setWriteHook(int index, std::function<void(const QByteArray&)> hook);
    // ...and puts bytes on the adapter's line as if they had come from the far end.
    void inject(int index, const QByteArray& bytes);

    void unplug(int index);
    void plug(int index);
    bool plugged(int index) const;
    // What the calls on a handle to a pulled adapter answer: FT_IO_ERROR as the vendor's
    // library does, FT_DEVICE_NOT_FOUND as the libftdi1 backend does.
    void setUnplugStatus(Ftdi::Status status) { m_unplugStatus = status; }
    // Every open fails and problem() says so, as without permission to the device nodes.
    void setProblem(FtdiProblem problem) { m_problem = problem; }
    // The latency timer of every adapter stays at this, whatever the program sets (a chip or
    // library that ignores the call); nullopt: the program's setting holds.
    void setFixedLatencyMs(std::optional<int> ms) { m_fixedLatencyMs = ms; }
    // The timer as the adapter runs it now.
    int latencyMs(int index) const;

    // Everything written to the adapter since it was added.
    QByteArray written(int index) const;
    int opens(int index) const;
    // Handles opened and not yet closed, on every adapter.
    int openHandles() const { return int(m_handles.size()); }
    // The handles still open on one adapter (a pulled one's dead handles included).
    int openHandles(int index) const;

    Ftdi::Status listCount(quint32& count) override;
    Ftdi::Status listDescription(quint32 index, QByteArray& text) override;
    Ftdi::Status listSerialNumber(quint32 index, QByteArray& text) override;
    Ftdi::Status openBySerialNumber(const QByteArray& serialNumber, FtHandle& handle) override;
    Ftdi::Status setBaudRate(FtHandle handle, quint32 baud) override;
    Ftdi::Status setDataCharacteristics(FtHandle handle, quint8 wordLength, quint8 stopBits,
                                        quint8 parity) override;
    Ftdi::Status setFlowControl(FtHandle handle, quint16 flow, quint8 xon, quint8 xoff) override;
    Ftdi::Status setTimeouts(FtHandle handle, quint32 readMs, quint32 writeMs) override;
    Ftdi::Status setLatencyTimer(FtHandle handle, quint8 ms) override;
    Ftdi::Status purge(FtHandle handle, quint32 mask) override;
    Ftdi::Status write(FtHandle handle, const QByteArray& bytes, quint32& written) override;
    Ftdi::Status getStatus(FtHandle handle, quint32& rxBytes) override;
    Ftdi::Status read(FtHandle handle, quint32 size, QByteArray& into) override;
    Ftdi::Status close(FtHandle handle) override;
    FtdiProblem problem() const override { return m_problem; }
    QString backendName() const override { return QStringLiteral("simulated"); }

private:
    struct Adapter;
    // The adapter a handle is open on; status says why not when null.
    Adapter* adapterOf(FtHandle handle, Ftdi::Status& status);
    QList<Adapter*> pluggedAdapters() const;
    void fromLine(Adapter& adapter, const QByteArray& bytes);
    void flush(Adapter& adapter);
    int latencyOf(const Adapter& adapter) const;

    Clock& m_clock;
    std::vector<std::unique_ptr<Adapter>> m_adapters;
    QMap<FtHandle, int> m_handles;
    QSet<FtHandle> m_deadHandles;
    FtHandle m_nextHandle = 0x100;
    Ftdi::Status m_unplugStatus = Ftdi::FT_IO_ERROR;
    FtdiProblem m_problem = FtdiProblem::None;
    std::optional<int> m_fixedLatencyMs;
};
