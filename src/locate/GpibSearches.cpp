#include "GpibSearches.h"

#include "LinkOptions.h"
#include "drivers/Context.h"
#include "link/GpibLink.h"
#include "link/Utility.h"
#include "link/Vbib32.h"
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
VBIB32* busOf(Operation& op) { return op.link().gpib; }

// Opens a device at address 1 the way the scan and the address change start, and shows the
// board failure under the title if there is one. True when the bus can be used.
bool boardReady(Context& ctx, VBIB32* gpib, const QString& title, bool openTwice) {
    if (!gpib) {
        ctx.dialogs.messageBox(gpibBoardMessage(Gpib::ENEB, -1), title, MsgIcon::Critical);
        return false;
    }
    qint16 device = Communication::openGpibDevice(*gpib, FirstScanAddress);
    // A refused registration has ended the program and said so; nothing more to show.
    if (gpib->ended()) return false;
    if (openTwice) {
        // Every descriptor is freed once used: the library has only so many, and a scan
        // repeated through a long session would otherwise run out of them.
        if (device != -1) gpib->ibonl(device, 0);
        ctx.clock.sleep(BoardSettleMs);
        device = Communication::openGpibDevice(*gpib, FirstScanAddress);
    }
    const QString failure = gpibBoardMessage(gpib->iberr(), device);
    if (device != -1) gpib->ibonl(device, 0);
    if (failure.isEmpty()) return true;
    ctx.dialogs.messageBox(failure, title, MsgIcon::Critical);
    return false;
}

// Opens the device at the address, clears it, writes the text and reads up to 30 characters
// when the write went through; the device is taken offline again. The reply trimmed of blanks.
QString askDevice(VBIB32& gpib, qint16 address, const QString& text) {
    const qint16 device = Communication::openGpibDevice(gpib, address);
    gpib.ibclr(device);
    gpib.ibwrt(device, text);
    QString reply;
    if (gpib.iberr() == 0)
        reply = trimBlanks(gpib.ibrd(device, QString(IdentificationLength, QLatin1Char(' '))));
    if (device != -1) gpib.ibonl(device, 0);
    return reply;
}

// Non-zero when a device listens at the address; a bus error shows in iberr afterwards.
bool listens(VBIB32& gpib, qint16 address) {
    return gpib.ibln(Communication::GpibBoard, address, Communication::GpibSecondary) != 0;
}
}  // namespace

GpibBusScan::GpibBusScan(Context& ctx, QObject* parent) : LocateSearch(parent), m_ctx(ctx) {}

void GpibBusScan::run(Operation& op) {
    VBIB32* gpib = busOf(op);
    if (!boardReady(m_ctx, gpib, IdentificationTitle, true)) return;

    QString findings;
    for (qint16 address = FirstScanAddress; address <= LastScanAddress; ++address) {
        const bool listener = listens(*gpib, address);
        if (gpib->iberr() == Gpib::EBUS) {
            m_ctx.dialogs.messageBox(NoDevicesOnBus, IdentificationTitle, MsgIcon::Critical);
            return;
        }
        if (!listener) continue;

        const QString identification = askDevice(*gpib, address, QStringLiteral("*IDN?\n"));
        if (cancelRequested()) return;
        findings += scanFinding(address, identification);

        const MsgResult answer =
            m_ctx.dialogs.messageBox(useInstrumentQuestion(findings), IdentificationTitle,
                                     MsgIcon::Question, MsgButtons::YesNo, MsgResult::Yes);
        if (answer == MsgResult::Yes) {
            emit chosen(address);
            return;
        }
    }
    m_ctx.dialogs.messageBox(
        findings.isEmpty() ? QStringLiteral("No GPIB Devices Found") : findings, QString(),
        MsgIcon::Information);
}

GpibAddressChange::GpibAddressChange(Context& ctx, QObject* parent)
    : LocateSearch(parent), m_ctx(ctx) {}

void GpibAddressChange::run(Operation& op, qint16 from, qint16 to) {
    VBIB32* gpib = busOf(op);
    if (!boardReady(m_ctx, gpib, AddressChangeTitle, false)) return;

    listens(*gpib, from);
    if (gpib->iberr() == Gpib::EBUS) {
        m_ctx.dialogs.messageBox(NoDevicesOnBus, AddressChangeTitle, MsgIcon::Critical);
        return;
    }

    askDevice(*gpib, from, gpibAddressCommand(to));
    m_ctx.clock.sleep(AddressSettleMs);

    const bool listener = listens(*gpib, to);
    if (gpib->iberr() == Gpib::EBUS) {
        m_ctx.dialogs.messageBox(NoDevicesOnBus, IdentificationTitle, MsgIcon::Critical);
        return;
    }
    if (!listener) {
        m_ctx.dialogs.messageBox(QStringLiteral("No GPIB Devices Listening"));
        return;
    }

    if (askDevice(*gpib, to, QStringLiteral("*IDN?\n")).isEmpty()) {
        m_ctx.dialogs.messageBox(QStringLiteral("GPIB Address change failed"));
        return;
    }
    emit changed(to);
    m_ctx.dialogs.messageBox(QStringLiteral("GPIB Address changed to ") + QString::number(to));
}
