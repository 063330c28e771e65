#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class SettingsStore;

// The status codes and flags of the FTDI D2XX calls that the program names. The numbers are the
// library's own; the libftdi1 backend and the simulated adapters answer with the same ones.
namespace Ftdi {
using Status = quint32;
inline constexpr Status FT_OK = 0;
inline constexpr Status FT_INVALID_HANDLE = 1;
inline constexpr Status FT_DEVICE_NOT_FOUND = 2;
inline constexpr Status FT_DEVICE_NOT_OPENED = 3;
inline constexpr Status FT_IO_ERROR = 4;
inline constexpr Status FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr Status FT_INVALID_PARAMETER = 6;
inline constexpr Status FT_OTHER_ERROR = 18;

inline constexpr quint32 FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr quint32 FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr quint32 FT_LIST_BY_INDEX = 0x40000000;
inline constexpr quint32 FT_LIST_NUMBER_ONLY = 0x80000000;

inline constexpr quint8 FT_BITS_8 = 8;
inline constexpr quint8 FT_STOP_BITS_1 = 0;
inline constexpr quint8 FT_PARITY_NONE = 0;
inline constexpr quint16 FT_FLOW_NONE = 0;
inline constexpr quint32 FT_PURGE_RX = 1;
inline constexpr quint32 FT_PURGE_TX = 2;

// The adapter's own default: it holds a short reply this long before it hands it over.
inline constexpr int DefaultLatencyMs = 16;
}  // namespace Ftdi

// An open adapter as the backend knows it; 0 is none.
using FtHandle = qintptr;

// Why a backend cannot reach adapters at all, or could not open one, beyond "not there".
enum class FtdiProblem {
    None,
    // No backend: the program was built without libftdi1 and no D2XX library is installed.
    NoLibrary,
    // An adapter is there but the user may not open it (no udev rule, not in the right group).
    NoPermission,
};

// The few D2XX calls the USB link makes, shaped as the vendor library has them: each returns a
// D2XX status. Unlike FT_Read, read() never waits: it hands over at most what getStatus says
// is waiting, so every wait of the program stays on its Clock.
class FtdiApi {
public:
    virtual ~FtdiApi() = default;

    // FT_ListDevices with FT_LIST_NUMBER_ONLY.
    virtual Ftdi::Status listCount(quint32& count) = 0;
    // FT_ListDevices with FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION / FT_OPEN_BY_SERIAL_NUMBER:
    // the raw 256-byte buffer texts (the caller cuts them at the first NUL).
    virtual Ftdi::Status listDescription(quint32 index, QByteArray& text) = 0;
    virtual Ftdi::Status listSerialNumber(quint32 index, QByteArray& text) = 0;

    // FT_OpenEx with FT_OPEN_BY_SERIAL_NUMBER.
    virtual Ftdi::Status openBySerialNumber(const QByteArray& serialNumber, FtHandle& handle) = 0;
    virtual Ftdi::Status setBaudRate(FtHandle handle, quint32 baud) = 0;
    virtual Ftdi::Status setDataCharacteristics(FtHandle handle, quint8 wordLength,
                                                quint8 stopBits, quint8 parity) = 0;
    virtual Ftdi::Status setFlowControl(FtHandle handle, quint16 flow, quint8 xon,
                                        quint8 xoff) = 0;
    virtual Ftdi::Status setTimeouts(FtHandle handle, quint32 readMs, quint32 writeMs) = 0;
    virtual Ftdi::Status setLatencyTimer(FtHandle handle, quint8 ms) = 0;
    virtual Ftdi::Status purge(FtHandle handle, quint32 mask) = 0;
    virtual Ftdi::Status write(FtHandle handle, const QByteArray& bytes, quint32& written) = 0;
    // FT_GetStatus: the bytes waiting in the receive queue.
    virtual Ftdi::Status getStatus(FtHandle handle, quint32& rxBytes) = 0;
    // Up to `size` of the waiting bytes, appended to `into`; never waits for more.
    virtual Ftdi::Status read(FtHandle handle, quint32 size, QByteArray& into) = 0;
    virtual Ftdi::Status close(FtHandle handle) = 0;

    // Why the backend is unusable, or why the last open failed when the adapter was there.
    virtual FtdiProblem problem() const = 0;
    // "libftdi1", "D2XX" or the like, for what the windows say.
    virtual QString backendName() const = 0;
};

// No backend at all: lists nothing, opens nothing.
class NoFtdiApi final : public FtdiApi {
public:
    Ftdi::Status listCount(quint32& count) override;
    Ftdi::Status listDescription(quint32, QByteArray&) override;
    Ftdi::Status listSerialNumber(quint32, QByteArray&) override;
    Ftdi::Status openBySerialNumber(const QByteArray&, FtHandle& handle) override;
    Ftdi::Status setBaudRate(FtHandle, quint32) override;
    Ftdi::Status setDataCharacteristics(FtHandle, quint8, quint8, quint8) override;
    Ftdi::Status setFlowControl(FtHandle, quint16, quint8, quint8) override;
    Ftdi::Status setTimeouts(FtHandle, quint32, quint32) override;
    Ftdi::Status setLatencyTimer(FtHandle, quint8) override;
    Ftdi::Status purge(FtHandle, quint32) override;
    Ftdi::Status write(FtHandle, const QByteArray&, quint32& written) override;
    Ftdi::Status getStatus(FtHandle, quint32& rxBytes) override;
    Ftdi::Status read(FtHandle, quint32, QByteArray&) override;
    Ftdi::Status close(FtHandle) override;
    FtdiProblem problem() const override { return FtdiProblem::NoLibrary; }
    QString backendName() const override { return QString(); }
};

// The backend the settings ask for ("USB_Library": "libftdi1", the default, or "D2XX" for the
// vendor's library where it is installed); NoFtdiApi when neither can be had.
std::unique_ptr<FtdiApi> createFtdiApi(const SettingsStore& settings);

// Whether this build has the libftdi1 backend.
bool libFtdiBuiltIn();
