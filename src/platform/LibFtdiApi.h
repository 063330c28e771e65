#pragma once

#include "FtdiApi.h"

#include <QList>

#include <map>
#include <memory>

struct ftdi_context;
struct libusb_device;

// FTDI adapters through libftdi1 (over libusb), the program's own way to them on Linux. Lists
// every device of vendor 0403, opens one by its serial number (taking it from the kernel's serial
// driver, which would otherwise hold it), and keeps what a read brought in beyond what was asked
// for until the next read, so the link can take the receive queue in chunks.
class LibFtdiApi final : public FtdiApi {
public:
    LibFtdiApi();
    ~LibFtdiApi() override;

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
    QString backendName() const override { return QStringLiteral("libftdi1"); }

private:
    struct Adapter;
    struct Listed {
        QByteArray description;
        QByteArray serialNumber;
        Ftdi::Status status = Ftdi::FT_OK;
    };
    Adapter* find(FtHandle handle);
    // After a failed transfer: FT_DEVICE_NOT_FOUND when the adapter no longer answers at all.
    Ftdi::Status failure(Adapter& adapter);

    std::map<FtHandle, std::unique_ptr<Adapter>> m_open;
    FtHandle m_nextHandle = 1;
    QList<Listed> m_listed;
    FtdiProblem m_problem = FtdiProblem::None;
};
