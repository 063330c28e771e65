#include "GpibSearches.h"

#include "LinkOptions.h"
#include "drivers/Context.h"
#include "link/GpibLink.h"
#include "link/Utility.h"
#include "link/GpibBus.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
const QString IdentificationTitle = QStringLiteral("Instrument Identification");
const QString AddressChangeTitle = QStringLiteral("GPIB Address Change");
const QString NoDevicesOnBus = QStringLiteral("No GPIB Devices on Bus");
constexpr qint16 FirstScanAddress = 1;
constexpr qint16 LastScanAddress = 30;
constexpr int IdentificationLength = 30;
// The board is opened twice before a scan; the first open may find it still settling.
constexpr int BoardSettleMs = 300;
// The instrument needs a moment on its new address before it answers there.
constexpr int AddressSettleMs = 250;

// The bus as the operation holds it; null where the program has no GPIB wrappers, which is
// no board at all.
GpibBus* busOf(Operation& op) { return op.link().gpib; }

// Opens a device at address 1 the way the scan and the address change start, and shows the
// board failure under the title if there is one. True when the bus can be used.
QCoro::Task<bool> boardReady(Context& ctx, GpibBus* gpib, QString title, bool openTwice) {
    if (!gpib) {
        ctx.dialogs.tell(gpibBoardMessage(Gpib::ENEB, -1), title, MsgIcon::Critical);
        co_return false;
    }
    qint16 device = co_await Communication::openGpibDeviceAsync(*gpib, FirstScanAddress);
    // A refused registration has ended the program and said so; nothing more to show.
    if (gpib->ended()) co_return false;
    if (openTwice) {
        // Every descriptor is freed once used: the library has only so many, and a scan
        // repeated through a long session would otherwise run out of them.
        if (device != -1) co_await gpib->ibonlAsync(device, 0);
        co_await ClockDelay(ctx.clock, BoardSettleMs);
        device = co_await Communication::openGpibDeviceAsync(*gpib, FirstScanAddress);
    }
    const QString failure = gpibBoardMessage(gpib->iberr(), device);
    if (device != -1) co_await gpib->ibonlAsync(device, 0);
    if (failure.isEmpty()) co_return true;
    ctx.dialogs.tell(failure, title, MsgIcon::Critical);
    co_return false;
}

// Opens the device at the address, clears it, writes the text and reads up to 30 characters
// when the write went through; the device is taken offline again. The reply trimmed of blanks.
QCoro::Task<QString> askDevice(GpibBus& gpib, qint16 address, QString text) {
    const qint16 device = co_await Communication::openGpibDeviceAsync(gpib, address);
    co_await gpib.ibclrAsync(device);
    co_await gpib.ibwrtAsync(device, text);
    QString reply;
    if (gpib.iberr() == 0) {
        const QString buffer(IdentificationLength, QLatin1Char(' '));
        reply = trimBlanks(co_await gpib.ibrdAsync(device, buffer));
    }
    if (device != -1) co_await gpib.ibonlAsync(device, 0);
    co_return reply;
}

// Non-zero when a device listens at the address; a bus error shows in iberr afterwards.
QCoro::Task<bool> listens(GpibBus& gpib, qint16 address) {
    const qint16 listener =
        co_await gpib.iblnAsync(Communication::GpibBoard, address, Communication::GpibSecondary);
    co_return listener != 0;
}
}  // namespace

GpibBusScan::GpibBusScan(Context& ctx, QObject* parent) : LocateSearch(parent), m_ctx(ctx) {}

QCoro::Task<> GpibBusScan::run(Operation& op) {
    GpibBus* gpib = busOf(op);
    const bool ready = co_await boardReady(m_ctx, gpib, IdentificationTitle, true);
    if (!ready) co_return;

    const QString question = QStringLiteral("*IDN?\n");
    QString findings;
    for (qint16 address = FirstScanAddress; address <= LastScanAddress; ++address) {
        if (cancelRequested() || op.stopRequested()) co_return;
        const bool listener = co_await listens(*gpib, address);
        if (gpib->iberr() == Gpib::EBUS) {
            m_ctx.dialogs.tell(NoDevicesOnBus, IdentificationTitle, MsgIcon::Critical);
            co_return;
        }
        if (!listener) continue;

        const QString identification = co_await askDevice(*gpib, address, question);
        if (cancelRequested() || op.stopRequested()) co_return;
        findings += scanFinding(address, identification);

        const MsgResult answer =
            co_await m_ctx.dialogs.ask(useInstrumentQuestion(findings), IdentificationTitle,
                                       MsgIcon::Question, MsgButtons::YesNo, MsgResult::Yes);
        if (cancelRequested() || op.stopRequested()) co_return;
        if (answer == MsgResult::Yes) {
            emit chosen(address);
            co_return;
        }
    }
    m_ctx.dialogs.tell(findings.isEmpty() ? QStringLiteral("No GPIB Devices Found") : findings,
                       QString(), MsgIcon::Information);
}

GpibAddressChange::GpibAddressChange(Context& ctx, QObject* parent)
    : LocateSearch(parent), m_ctx(ctx) {}

QCoro::Task<> GpibAddressChange::run(Operation& op, qint16 from, qint16 to) {
    GpibBus* gpib = busOf(op);
    const bool ready = co_await boardReady(m_ctx, gpib, AddressChangeTitle, false);
    if (!ready) co_return;

    co_await listens(*gpib, from);
    if (gpib->iberr() == Gpib::EBUS) {
        m_ctx.dialogs.tell(NoDevicesOnBus, AddressChangeTitle, MsgIcon::Critical);
        co_return;
    }

    co_await askDevice(*gpib, from, gpibAddressCommand(to));
    co_await ClockDelay(m_ctx.clock, AddressSettleMs);

    const bool listener = co_await listens(*gpib, to);
    if (gpib->iberr() == Gpib::EBUS) {
        m_ctx.dialogs.tell(NoDevicesOnBus, IdentificationTitle, MsgIcon::Critical);
        co_return;
    }
    if (!listener) {
        m_ctx.dialogs.tell(QStringLiteral("No GPIB Devices Listening"));
        co_return;
    }

    const QString answer = co_await askDevice(*gpib, to, QStringLiteral("*IDN?\n"));
    if (answer.isEmpty()) {
        m_ctx.dialogs.tell(QStringLiteral("GPIB Address change failed"));
        co_return;
    }
    emit changed(to);
    m_ctx.dialogs.tell(QStringLiteral("GPIB Address changed to ") + QString::number(to));
}
