#include "SerialSearches.h"

#include "LinkOptions.h"
#include "PortEntries.h"
#include "SerialPorts.h"
#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "link/Utility.h"
#include "platform/Dialogs.h"
#include "platform/SerialControl.h"
#include "platform/Settings.h"

namespace {
const QString IdentificationTitle = QStringLiteral("Instrument Identification");

QString key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

AutoLocateSearch::AutoLocateSearch(Context& ctx, QString family, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_family(std::move(family)) {}

QCoro::Task<std::optional<int>> AutoLocateSearch::run(Operation& op, QList<int> ports) {
    SerialProbe probe(m_ctx.DVM1Comm, Instrument::forFamily(m_ctx.link, m_family));
    connect(&probe, &SerialProbe::asking, this, [this](int port) {
        emit progress(QStringLiteral("Checking Port ") + QString::number(port));
    });
    m_ctx.link.LinkFailed = false;

    SerialControl& comm = m_ctx.DVM1Comm;
    for (int port : std::as_const(ports)) {
        const QString reply = trimBlanks(co_await probe.identification(op, port));
        // An answer that came while the window closed is not taken: the link of the run
        // changes only at the end of a search the technician waited for.
        if (op.stopRequested()) break;
        if (probe.driver().recognises(reply)) {
            const QString line = foundLine(reply, port);
            emit found(line);
            emit progress(line);
            comm.setCommPort(port);
            if (m_ctx.CurrentDriver) {
                m_ctx.CurrentDriver->useLink(LinkKind::Serial);
                m_ctx.CurrentDriver->setSerialPort(&comm);
            }
            co_return port;
        }
        emit progress(reply.isEmpty() ? QStringLiteral("No Reply")
                                      : QStringLiteral("Reply: ") + reply);
    }

    comm.setCommPort(storedPortNumber(m_ctx.settings, key(SettingsKeys::DVM1_CommPort)));
    if (!op.stopRequested()) emit progress(QStringLiteral("No Meter Found on serial ports"));
    co_return std::nullopt;
}

void AutoLocateSearch::storeFoundPort(Context& ctx, int port) {
    ctx.settings.write(key(SettingsKeys::DVM1_Interface), QStringLiteral("RS232"));
    ctx.settings.write(key(SettingsKeys::DVM1_CommPort), QString::number(port));
}

bool AutoLocateSearch::isStoredPort(const Context& ctx, int port) {
    return ctx.settings.read(key(SettingsKeys::DVM1_Interface)) == QLatin1String("RS232") &&
           ctx.settings.read(key(SettingsKeys::DVM1_CommPort)).trimmed() == QString::number(port);
}

FindDmmSearch::FindDmmSearch(Context& ctx, QObject* parent) : LocateSearch(parent), m_ctx(ctx) {}

QCoro::Task<> FindDmmSearch::run(Operation& op, QList<int> ports, QString family) {
    SerialProbe probe(m_ctx.DVM1Comm, Instrument::forFamily(m_ctx.link, family));
    SerialControl& comm = m_ctx.DVM1Comm;
    // The search borrows the main port control. The current driver keeps talking through it,
    // so it must point at its own port again afterwards, whatever the technician answers and
    // even when the search is cancelled.
    const int portBefore = comm.CommPort();
    for (int port : std::as_const(ports)) {
        const QString identification = co_await probe.identification(op, port);
        // Asking about instruments for a window the technician has left would be pointless.
        if (cancelRequested() || op.stopRequested()) break;

        const QString entry = portListEntry(port);
        if (!isIdentification(identification)) {
            // The next port is asked once this box is read, as the boxes come one at a time.
            co_await m_ctx.dialogs.ask(entry + QStringLiteral(": No response"));
            continue;
        }
        const QString question =
            useInstrumentQuestion(entry + QStringLiteral(": ") + identification);
        const MsgResult answer = co_await m_ctx.dialogs.ask(
            question, IdentificationTitle, MsgIcon::Question, MsgButtons::YesNo, MsgResult::Yes);
        if (cancelRequested() || op.stopRequested()) break;
        if (answer == MsgResult::Yes) {
            emit chosen(port);
            break;
        }
    }
    if (comm.PortOpen()) comm.setPortOpen(false);
    comm.setCommPort(portBefore);
}
