#pragma once

#include "platform/FtdiApi.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class SettingsStore;
struct LinkState;

// One FTDI USB adapter: what D2XX lists for it, and what the program learns through it.
struct UsbDeviceRecord {
    QString Description;
    QString SerialNumber;  // the key by which the adapter is opened
    // Valid only while the adapter is open; -1 marks one that failed to open while the
    // adapters were asked who is behind them.
    FtHandle Handle = 0;
    QString Identity;  // the reply to "*IDN?" through this adapter, CR and LF removed
    bool InUse = false;
};

// An adapter left open between the exchanges of one operation.
struct HeldUsbDevice {
    FtHandle handle = 0;
    QString serialNumber;
};

// What a USB exchange reports besides its text.
enum class UsbStatus { Complete = 0, OpenFailed = 1, Failed = 2 };

// What one awaited USB exchange came to.
struct UsbExchangeResult {
    // None when no adapter is chosen: nothing was tried.
    std::optional<UsbStatus> status;
    // Nothing was sent: input nobody asked for was waiting before the command (a Failed status).
    bool strayBeforeSend = false;
    // What was collected, also on failure.
    QString text;
};

// The USB exchange of module USB: the instrument behind an FTDI adapter, opened by its serial
// number for each exchange and closed again at its end. The FTDI library tells nobody when
// bytes arrive, so every wait for input looks at the adapter's queue on the link's clock.
namespace Communication {

// The adapter runs the instrument's line: 9600 baud, 8 data bits, 1 stop bit, no parity, no
// flow control.
inline constexpr quint32 UsbBaud = 9600;
inline constexpr quint32 UsbReadTimeoutMs = 5000;
// The adapter holds short replies for its latency timer, 16 ms unless told otherwise, which
// every exchange would pay; 2 ms is the shortest that still lets a 9600-baud reply fill
// whole USB packets.
inline constexpr quint8 UsbLatencyMs = 2;
// The adapter's receive buffer: the most one read takes.
inline constexpr quint32 UsbReadChunk = 2048;
// The longest line readUsbLine collects before it stops.
inline constexpr int UsbLineLimit = 100;
// An I/O error is the library's word for a hiccup it recovers from, and also for an adapter
// that has gone; one that persists this many polls in a row is taken as gone.
inline constexpr int UsbIoErrorPolls = 3;
// Between looks at the adapter's receive queue while input is awaited.
inline constexpr int UsbPollStepMs = 2;

// Lists the adapters into devices: their number, or 0 when there are none or a call fails (then
// devices stays as it was).
int ListUsbDevices(LinkState& link, QList<UsbDeviceRecord>& devices);

// Opens the adapter and sets up its line; the handle goes into device.Handle. An adapter whose
// line cannot be set up is closed again.
bool OpenUsbDevice(LinkState& link, const QString& SerialNumber, UsbDeviceRecord& device);

// True when every character went out.
bool UsbWrite(LinkState& link, const QString& text, FtHandle handle);

// One line as it arrives, CR or LF included, stopping after the line end or past UsbLineLimit
// bytes; "" when a read fails or nothing more comes within the read time-out.
QCoro::Task<QString> readUsbLine(LinkState& link, UsbDeviceRecord device);

// One command and its reply with link.CurrentUsbDevice. timeout: whole seconds without a byte
// before the wait ends. PacketEndCondition 0: the reply ends with a read whose last byte is CR
// or LF; 1: at an acknowledgement ("*", a digit, CR); otherwise only the time ends it.
QCoro::Task<UsbExchangeResult> exchangeUsb(LinkState& link, QString command, qint16 timeout,
                                           qint16 PacketEndCondition);

// Takes what arrives at the held adapter within quietMs (and what the last read took past its
// reply's end) and drops it.
QCoro::Task<QString> drainUsb(LinkState& link, int quietMs);

// Closes the adapter an operation kept open between its exchanges.
void ReleaseUsbDevice(LinkState& link);

// The longest one USB exchange can take, for a given time-out.
qint64 usbExchangeBoundMs(qint16 timeout);

// The chosen adapter, from and to the settings ("USB_Name", "USB_SerialNumber"); saving also
// makes USB the stored link ("DVM1_Interface" = "USB").
void LoadUsbSettings(LinkState& link, const SettingsStore& settings);
void SaveUsbSettings(const LinkState& link, SettingsStore& settings);

// The plain words for an adapter the user may not open.
QString usbPermissionText();

}  // namespace Communication
