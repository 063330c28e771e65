#include "GpibLink.h"

#include "LineStep.h"
#include "LinkState.h"
#include "SerialLink.h"
#include "Utility.h"
#include "GpibBus.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/GpibLibrary.h"

#include <algorithm>

namespace Communication {

namespace {
constexpr int WriteToReadGapMs = 25;

// The exchange on a device that is open; the caller takes it offline afterwards.
QCoro::Task<LinkReply> exchangeOnDevice(LinkState& link, GpibBus& gpib, qint16 device,
                                        qint16 address, QString command,
                                        ExchangeOptions options) {
    LinkReply result{.status = LinkReply::Status::NotSent, .text = {},
                     .waited = options.waitForAck};
    if (gpib.iberr() != 0) co_return result;
    if (link.gpibClearDue) {
        // The rest of a reply that was not read whole may still wait in the device's output
        // queue; the device clear empties it before this command could read it as its answer.
        co_await gpib.ibclrAsync(device);
        link.gpibClearDue = false;
    }

    co_await gpib.ibwrtAsync(device, command);
    if (gpib.iberr() != 0) {
        const qint16 listener = co_await gpib.iblnAsync(GpibBoard, address, GpibSecondary);
        if (gpib.iberr() == Gpib::EBUS || listener == 0) co_return result;
        co_await gpib.ibwrtAsync(device, command);
    }

    co_await ClockDelay(link.clock, WriteToReadGapMs);
    if (gpib.iberr() != 0) co_return result;

    const GpibRead read = co_await readGpibReply(link, gpib, device, options.end);
    if (!read.complete) {
        link.gpibClearDue = true;
        // Part of a reply is no reply: it ends as a time-out, as on the other links. A reply
        // that never began reads as nothing at all, which is what the windows take for an
        // address where no instrument answers.
        if (!read.text.trimmed().isEmpty())
            result.status = LinkReply::Status::TimedOut;
        else if (!options.waitForAck)
            result.status = LinkReply::Status::Sent;
        co_return result;
    }
    result.status = LinkReply::Status::Complete;
    result.text = trimBlanks(read.text);
    co_return result;
}
}  // namespace

QCoro::Task<qint16> openGpibDeviceAsync(GpibBus& gpib, qint16 address) {
    return gpib.ibdevAsync(GpibBoard, address, GpibSecondary, GpibTimeout, GpibEoi, GpibEos);
}

bool gpibBoardFailed(const GpibBus& gpib, qint16 descriptor) {
    const qint16 error = gpib.status().iberr;
    return error == Gpib::ENEB || error == Gpib::EBUS || error == Gpib::ELCK || descriptor == -1;
}

QCoro::Task<LinkReply> exchangeGpib(LinkState& link, GpibBus& gpib, qint16 address,
                                    QString command, ExchangeOptions options) {
    link.LinkFailed = false;

    const qint16 device = co_await openGpibDeviceAsync(gpib, address);
    if (gpibBoardFailed(gpib, device)) {
        if (gpib.installed()) {
            gpib.linkStatus().setError(
                LinkStatus::Error::OpenFailed,
                QStringLiteral("GPIB Address ") + QString::number(address) +
                    QStringLiteral(" could not be opened (error ") +
                    QString::number(gpib.status().iberr) + QLatin1Char(')'));
        } else {
            gpib.linkStatus().setError(LinkStatus::Error::NotInstalled,
                                       QStringLiteral("GPIB Interface Not Installed"));
        }
        // A descriptor that came with a board error is still the library's to free.
        if (device != -1) co_await gpib.ibonlAsync(device, 0);
        co_return LinkReply{.status = LinkReply::Status::Unavailable, .text = {},
                            .waited = options.waitForAck};
    }
    gpib.linkStatus().setOpen(true);
    const LinkReply reply =
        co_await exchangeOnDevice(link, gpib, device, address, command, options);
    co_await gpib.ibonlAsync(device, 0);
    gpib.linkStatus().setOpen(false);
    co_return reply;
}

QCoro::Task<GpibRead> readGpibReply(LinkState& link, GpibBus& gpib, qint16 device,
                                    PacketEnd end) {
    GpibRead read;
    const QString blank(GpibReplyLength, QLatin1Char(' '));
    const qint64 startedAt = link.clock.monotonicMs();
    for (;;) {
        const QString piece = co_await gpib.ibrdAsync(device, blank);
        const GpibStatus& status = gpib.status();
        if (status.iberr != 0) co_return read;
        const int count = std::clamp<int>(quint16(status.ibcnt), 0, GpibReplyLength);
        read.text += piece.left(count);
        // The message ends with its line feed and EOI; a reply waiting for its acknowledgement
        // may also end there, as a reading does.
        const bool ended = quint16(status.ibsta) & Gpib::END;
        if (ended ||
            (end == PacketEnd::Acknowledgement && LineStep::acknowledgementCount(read.text) > 0)) {
            read.complete = true;
            co_return read;
        }
        if (count == 0 || read.text.size() > MaxReplyCharacters ||
            link.clock.monotonicMs() - startedAt > GpibReplyBoundMs)
            co_return read;
    }
}

}  // namespace Communication
