#include "UsbLink.h"

#include "LinkState.h"
#include "SerialLink.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/WireLog.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <utility>

namespace Communication {

namespace {
constexpr int ActivityEveryMs = 50;
constexpr int LongestPacingMs = 20;
// More adapters than one USB bus can carry is a library answering nonsense.
constexpr quint32 MostAdapters = 127;
constexpr char CR = '\r';
constexpr char LF = '\n';

QString key(const char* name) { return QString::fromLatin1(name); }

// The list texts end at the first NUL of their buffer.
QString listedText(const QByteArray& buffer) {
    const qsizetype nul = buffer.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? buffer : buffer.left(nul));
}

bool isAdapterGone(Ftdi::Status status) {
    return status == Ftdi::FT_INVALID_HANDLE || status == Ftdi::FT_DEVICE_NOT_FOUND ||
           status == Ftdi::FT_DEVICE_NOT_OPENED;
}

// The reply ends at the first "*" when a digit and a CR follow it.
bool acknowledged(const QString& reply, qsizetype& starAt) {
    if (starAt < 0) starAt = reply.indexOf(QLatin1Char('*'));
    if (starAt < 0 || reply.size() < starAt + 3) return false;
    const QChar digit = reply.at(starAt + 1);
    return digit >= QLatin1Char('0') && digit <= QLatin1Char('9') &&
           reply.at(starAt + 2) == QLatin1Char(CR);
}

// Until look() holds or ms have passed. The FTDI library announces nothing, so the adapter's
// queue is looked at every pollMs (0: only at the end); bytes can also reach it in anything the
// event loop handles (the simulated adapters deliver from timers), so after every pass of the
// loop as well.
ReadyOrTimeout queueWait(Clock& clock, int ms, std::function<bool()> look, int pollMs) {
    return ReadyOrTimeout(clock, ms, std::move(look), pollMs)
        .wakeOn(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake);
}

QString adapterLostText(const UsbDeviceRecord& device) {
    return QStringLiteral("USB adapter ") + device.SerialNumber +
           QStringLiteral(" closed: it went away during an exchange");
}

QString adapterNotOpenedText(const UsbDeviceRecord& device) {
    return QStringLiteral("USB adapter ") + device.SerialNumber +
           QStringLiteral(" could not be opened");
}
}  // namespace

int ListUsbDevices(LinkState& link, QList<UsbDeviceRecord>& devices) {
    if (!link.usb) return 0;
    FtdiApi& api = *link.usb;
    quint32 count = 0;
    if (api.listCount(count) != Ftdi::FT_OK || count == 0 || count > MostAdapters) return 0;

    QList<UsbDeviceRecord> listed(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray description;
        QByteArray serialNumber;
        if (api.listDescription(i, description) != Ftdi::FT_OK) return 0;
        if (api.listSerialNumber(i, serialNumber) != Ftdi::FT_OK) return 0;
        listed[i].Description = listedText(description);
        listed[i].SerialNumber = listedText(serialNumber);
    }
    devices = listed;
    return int(count);
}

bool OpenUsbDevice(LinkState& link, const QString& SerialNumber, UsbDeviceRecord& device) {
    if (SerialNumber.isEmpty() || !link.usb) return false;
    FtdiApi& api = *link.usb;
    FtHandle handle = 0;
    if (api.openBySerialNumber(SerialNumber.toLatin1(), handle) != Ftdi::FT_OK) return false;

    const bool ready =
        api.setBaudRate(handle, UsbBaud) == Ftdi::FT_OK &&
        api.setDataCharacteristics(handle, Ftdi::FT_BITS_8, Ftdi::FT_STOP_BITS_1,
                                   Ftdi::FT_PARITY_NONE) == Ftdi::FT_OK &&
        api.setFlowControl(handle, Ftdi::FT_FLOW_NONE, 0, 0) == Ftdi::FT_OK &&
        api.setTimeouts(handle, UsbReadTimeoutMs, 0) == Ftdi::FT_OK;
    if (!ready) {
        api.close(handle);
        return false;
    }
    // An adapter that keeps its default latency still works, only slower; and what an earlier
    // conversation left in the queues is no reply to the next command.
    if (api.setLatencyTimer(handle, UsbLatencyMs) != Ftdi::FT_OK)
        qCDebug(lcWire) << "USB" << SerialNumber << "keeps its default latency timer";
    api.purge(handle, Ftdi::FT_PURGE_RX | Ftdi::FT_PURGE_TX);
    device.Handle = handle;
    return true;
}

bool UsbWrite(LinkState& link, const QString& text, FtHandle handle) {
    if (!link.usb) return false;
    const QByteArray bytes = text.toLatin1();
    quint32 written = 0;
    return link.usb->write(handle, bytes, written) == Ftdi::FT_OK &&
           written == quint32(bytes.size());
}

QCoro::Task<QString> readUsbLine(LinkState& link, UsbDeviceRecord device) {
    if (!link.usb) co_return QString();
    FtdiApi& api = *link.usb;
    Clock& clock = link.clock;
    const FtHandle handle = device.Handle;
    QByteArray line;
    qint64 lastByteAt = clock.monotonicMs();
    for (;;) {
        quint32 waiting = 0;
        const Ftdi::Status status = api.getStatus(handle, waiting);
        if (isAdapterGone(status)) co_return QString();
        if (waiting == 0) {
            // The vendor's read waits up to its read time-out for the next byte; so does this
            // one, on the program's clock.
            const qint64 left = lastByteAt + UsbReadTimeoutMs - clock.monotonicMs();
            if (left <= 0) co_return QString();
            co_await queueWait(
                clock, int(std::min<qint64>(UsbPollStepMs, left)),
                [&api, handle] {
                    quint32 now = 0;
                    return api.getStatus(handle, now) != Ftdi::FT_OK || now > 0;
                },
                0);
            continue;
        }
        QByteArray byte;
        const Ftdi::Status read = api.read(handle, 1, byte);
        if (read != Ftdi::FT_OK && read != Ftdi::FT_IO_ERROR) co_return QString();
        if (byte.isEmpty()) co_return QString();
        line += byte.left(1);
        lastByteAt = clock.monotonicMs();
        if (line.endsWith(CR) || line.endsWith(LF) || line.size() > UsbLineLimit)
            co_return QString::fromLatin1(line);
    }
}

qint64 usbExchangeBoundMs(qint16 timeout) {
    const qint64 timeoutMs = qint64(std::max<qint16>(timeout, 0)) * 1000;
    return LongestPacingMs + timeoutMs * MaxStreamTimeouts + ActivityEveryMs;
}

QCoro::Task<UsbExchangeResult> exchangeUsb(LinkState& link, QString command, qint16 timeout,
                                           qint16 PacketEndCondition) {
    UsbExchangeResult result;
    UsbDeviceRecord& device = link.CurrentUsbDevice;
    if (device.SerialNumber.isEmpty()) co_return result;
    Clock& clock = link.clock;
    link.usbStatus.forgetLoss();

    device.InUse = true;
    const auto notInUse = qScopeGuard([&device] { device.InUse = false; });
    const bool reused = link.usbHeld.handle != 0 && link.usbHeld.serialNumber == device.SerialNumber;
    if (!reused) {
        ReleaseUsbDevice(link);
        if (!OpenUsbDevice(link, device.SerialNumber, device)) {
            result.status = UsbStatus::OpenFailed;
            link.LinkFailed = true;
            const bool refused = link.usb && link.usb->problem() == FtdiProblem::NoPermission;
            link.usbStatus.setError(LinkStatus::Error::OpenFailed,
                                    refused ? usbPermissionText() : adapterNotOpenedText(device));
            co_return result;
        }
        link.usbStatus.setOpen(true);
    } else {
        device.Handle = link.usbHeld.handle;
    }
    FtdiApi& api = *link.usb;
    const FtHandle handle = device.Handle;
    // Held open for the rest of the operation, so that an answer arriving after its exchange
    // has ended is still seen before the next command instead of vanishing with a close.
    bool keepOpen = link.usbHold;
    const auto close = qScopeGuard([&] {
        if (keepOpen) {
            link.usbHeld = {handle, device.SerialNumber};
        } else {
            if (link.usbHeld.handle == handle) link.usbHeld = {};
            api.close(handle);
            if (link.usbStatus.isOpen()) link.usbStatus.setOpen(false);
        }
        device.Handle = 0;
    });

    // The pacing gap comes before the look for stray input, as on the other links: an answer
    // sent twice or late starts within it, and is seen before this command goes out instead of
    // being read as its answer.
    co_await ClockDelay(clock, gapBeforeSendMs(link, clock.monotonicMs()));
    {
        quint32 pending = 0;
        QString waiting = std::exchange(link.usbLeftover, QString());
        if (reused && api.getStatus(handle, pending) == Ftdi::FT_OK && pending > 0) {
            QByteArray chunk;
            api.read(handle, std::min(pending, UsbReadChunk), chunk);
            waiting += QString::fromLatin1(chunk);
        }
        if (link.step.strayBeforeSend(waiting, clock.monotonicMs())) {
            result.status = UsbStatus::Failed;
            result.strayBeforeSend = true;
            co_return result;
        }
        link.dropped += waiting;
    }

    const bool written = UsbWrite(link, command + QLatin1Char(CR), handle);
    link.LastExchangeTime = clock.monotonicMs();

    const qint64 timeoutMs = qint64(std::max<qint16>(timeout, 0)) * 1000;
    const qint64 sentAt = clock.monotonicMs();
    qint64 lastBytesAt = sentAt;
    qint64 nextActivityAt = sentAt + ActivityEveryMs;
    QString reply;
    qsizetype starAt = -1;
    int ioErrors = 0;
    bool done = false;
    // A command that did not go out has no reply to wait for; a failed write is also how an
    // adapter pulled before the exchange shows.
    bool failed = !written;
    bool gone = false;
    if (!written) {
        quint32 waiting = 0;
        gone = isAdapterGone(api.getStatus(handle, waiting));
    }

    while (!done && !failed) {
        const qint64 now = clock.monotonicMs();
        if (now - lastBytesAt >= timeoutMs) break;
        // Every byte restarts the wait; a device that never stops talking still ends.
        if (now - sentAt >= timeoutMs * MaxStreamTimeouts) {
            failed = true;
            break;
        }

        quint32 waiting = 0;
        Ftdi::Status polled = Ftdi::FT_OK;
        // One poll step: a status that is not FT_OK ends it at once, so consecutive I/O
        // errors are counted without waiting between them.
        co_await queueWait(
            clock, int(std::min<qint64>(UsbPollStepMs, lastBytesAt + timeoutMs - now)),
            [&] {
                polled = api.getStatus(handle, waiting);
                return polled != Ftdi::FT_OK || waiting > 0;
            },
            0);

        if (polled != Ftdi::FT_OK) {
            if (polled == Ftdi::FT_IO_ERROR && ++ioErrors < UsbIoErrorPolls) continue;
            failed = gone = true;
            break;
        }
        ioErrors = 0;

        if (waiting > 0) {
            QByteArray chunk;
            const Ftdi::Status read = api.read(handle, std::min(waiting, UsbReadChunk), chunk);
            if (read != Ftdi::FT_OK && read != Ftdi::FT_IO_ERROR) {
                failed = gone = true;
                break;
            }
            if (!chunk.isEmpty()) {
                reply += QString::fromLatin1(chunk);
                lastBytesAt = clock.monotonicMs();
                // Noise that never ends a line is no reply the instrument gives.
                if (reply.size() > MaxReplyCharacters) {
                    failed = true;
                    break;
                }
                if (PacketEndCondition == 0) {
                    done = chunk.endsWith(CR) || chunk.endsWith(LF);
                } else if (PacketEndCondition == 1) {
                    done = acknowledged(reply, starAt);
                }
            }
        }

        if (clock.monotonicMs() >= nextActivityAt) {
            link.showActivity(reply);
            nextActivityAt = clock.monotonicMs() + ActivityEveryMs;
        }
    }

    if (done && !failed && PacketEndCondition <= 1) {
        // A read takes whatever the adapter holds: what came after the reply's end is kept
        // for the look before the next command, not handed out as part of this reply.
        const qsizetype end = LineStep::replyEnd(reply, PacketEndCondition);
        if (end >= 0 && end < reply.size()) {
            link.usbLeftover = reply.mid(end);
            reply.truncate(end);
        }
    }
    result.status = done && !failed ? UsbStatus::Complete : UsbStatus::Failed;
    if (result.status == UsbStatus::Complete) link.lastReplyAt = clock.monotonicMs();
    if (gone) keepOpen = false;
    if (gone) {
        qCWarning(lcWire) << "USB" << device.SerialNumber << "went away during" << command;
        link.usbStatus.setLost(adapterLostText(device));
    }
    result.text = reply;
    co_return result;
}

QCoro::Task<QString> drainUsb(LinkState& link, int quietMs) {
    // What the last read took past its reply's end was heard too.
    QString drained = std::exchange(link.usbLeftover, QString());
    if (!link.usb || link.usbHeld.handle == 0) co_return drained;
    FtdiApi& api = *link.usb;
    const FtHandle handle = link.usbHeld.handle;
    Clock& clock = link.clock;
    const qint64 until = clock.monotonicMs() + quietMs;
    for (qint64 now = clock.monotonicMs(); now < until; now = clock.monotonicMs()) {
        quint32 waiting = 0;
        Ftdi::Status status = Ftdi::FT_OK;
        co_await queueWait(
            clock, int(until - now),
            [&] {
                status = api.getStatus(handle, waiting);
                return status != Ftdi::FT_OK || waiting > 0;
            },
            UsbPollStepMs);
        if (status != Ftdi::FT_OK) break;
        if (waiting == 0) continue;
        QByteArray chunk;
        if (api.read(handle, std::min(waiting, UsbReadChunk), chunk) != Ftdi::FT_OK) break;
        drained += QString::fromLatin1(chunk);
    }
    co_return drained;
}

void ReleaseUsbDevice(LinkState& link) {
    if (link.usbHeld.handle != 0 && link.usb) link.usb->close(link.usbHeld.handle);
    link.usbHeld = {};
    if (link.usbStatus.isOpen()) link.usbStatus.setOpen(false);
}

void LoadUsbSettings(LinkState& link, const SettingsStore& settings) {
    UsbDeviceRecord& device = link.CurrentUsbDevice;
    device.Description = settings.read(key(SettingsKeys::USB_Name), QString());
    device.SerialNumber = settings.read(key(SettingsKeys::USB_SerialNumber), QString());
    device.Handle = 0;
    device.Identity.clear();
    device.InUse = false;
}

void SaveUsbSettings(const LinkState& link, SettingsStore& settings) {
    settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("USB"));
    settings.write(key(SettingsKeys::USB_Name), link.CurrentUsbDevice.Description);
    settings.write(key(SettingsKeys::USB_SerialNumber), link.CurrentUsbDevice.SerialNumber);
}

QString usbPermissionText() {
    return QStringLiteral("no permission to open the USB adapter; see README");
}

}  // namespace Communication
