/*
 * Plays a GPIB board's library calls against simulated instruments. Each call may first apply
 * pending address moves, then checks injected errors, then acts on the device list and the
 * descriptor map. It records the outcome in ibsta, iberr and ibcnt through succeed or fail, and
 * ends by appending a Call stamped with the clock's monotonic time, so a test can read back the
 * sequence with each status. ibwrt hands the command to the instrument and keeps its reply as the
 * device's output, which ibrd drains up to the buffer size or the EOS byte.
 */
#include "sim/SimGpibBus.h"

#include "platform/Clock.h"
#include "sim/SimInstrument.h"

namespace {
// Highest primary address ibdev accepts; the address command also takes this as its top, with 1 as
// its bottom.
constexpr int HighestAddress = 30;
}  // namespace

SimGpibBus::SimGpibBus(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

SimGpibBus::~SimGpibBus() = default;

void SimGpibBus::attach(SimInstrument& instrument, int address) {
    // An instrument already on the bus is only readdressed, and any pending move is dropped, so
    // the address command handler is not installed a second time.
    if (Device* known = deviceOf(&instrument)) {
        known->address = address;
        known->movingTo.reset();
        return;
    }
    Device device;
    device.instrument = &instrument;
    device.address = address;
    m_devices.append(device);

    // Guarded pointers let the handler outlive either side: with the bus or the instrument gone,
    // the command is still acknowledged but nothing moves.
    const QPointer<SimGpibBus> bus(this);
    const QPointer<SimInstrument> moving(&instrument);
    instrument.addCommand(QStringLiteral("SYST:COMM:GPIB:ADDR"),
                          [bus, moving](const QString& args) {
                              bool ok = false;
                              const int to = args.toInt(&ok);
                              if (!ok) return SimInstrument::ack(SimInstrument::Refused);
                              if (to < 1 || to > HighestAddress)
                                  return SimInstrument::ack(SimInstrument::OutOfRange);
                              // The move is only recorded; moving now would put the device at the
                              // new address before the controller has read this acknowledgement at
                              // the old one.
                              if (bus && moving) bus->moveLater(moving, to);
                              return SimInstrument::ack(SimInstrument::Done);
                          });
}

void SimGpibBus::detach(const SimInstrument& instrument) {
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].instrument == &instrument) {
            m_devices.removeAt(i);
            return;
        }
    }
}

int SimGpibBus::addressOf(const SimInstrument& instrument) const {
    for (const Device& device : m_devices) {
        if (device.instrument == &instrument) return device.address;
    }
    return -1;
}

void SimGpibBus::setDeviceFault(int address, DeviceFault fault) {
    if (Device* device = deviceAt(address)) device->fault = fault;
}

void SimGpibBus::failCalls(SimGpibCall call, qint32 error, int times) {
    // An error of 0 or a count of 0 removes the rule for that call kind; otherwise the new rule
    // replaces any earlier one, since the map holds one rule per kind.
    if (error == 0 || times == 0) {
        m_failures.remove(call);
        return;
    }
    m_failures.insert(call, qMakePair(error, times));
}

QList<SimGpibCall> SimGpibBus::callKinds() const {
    QList<SimGpibCall> kinds;
    for (const Call& call : m_calls) kinds << call.call;
    return kinds;
}

QList<QByteArray> SimGpibBus::writesTo(int address) const {
    QList<QByteArray> writes;
    for (const Call& call : m_calls) {
        if (call.call == SimGpibCall::Ibwrt && call.address == address) writes << call.data;
    }
    return writes;
}

SimGpibBus::Device* SimGpibBus::deviceAt(int address) {
    for (Device& device : m_devices) {
        // The instrument test skips entries whose guarded pointer has cleared because the
        // instrument was destroyed, so such an entry no longer answers at its address.
        if (device.address == address && device.instrument) return &device;
    }
    return nullptr;
}

SimGpibBus::Device* SimGpibBus::deviceOf(const SimInstrument* instrument) {
    for (Device& device : m_devices) {
        if (device.instrument == instrument) return &device;
    }
    return nullptr;
}

void SimGpibBus::moveLater(const SimInstrument* instrument, int address) {
    if (Device* device = deviceOf(instrument)) device->movingTo = address;
}

void SimGpibBus::applyMoves() {
    for (Device& device : m_devices) {
        if (!device.movingTo) continue;
        device.address = *device.movingTo;
        device.movingTo.reset();
        // Any reply still waiting at the old address is dropped with the move.
        device.output.clear();
    }
}

std::optional<qint32> SimGpibBus::injectedError(SimGpibCall call) {
    // The board error outranks the per-call rules and does not use them up; ibonl is exempt so
    // descriptors can still be taken offline.
    if (m_boardError != 0 && call != SimGpibCall::Ibonl) return m_boardError;
    auto failure = m_failures.find(call);
    if (failure == m_failures.end()) return std::nullopt;
    const qint32 error = failure->first;
    // A positive count is decremented and the rule erased at zero; -1 never reaches zero, so it
    // fails every call until cleared. Example: times 2 fails two ibwrt calls, and the third goes
    // through.
    if (failure->second > 0 && --failure->second == 0) m_failures.erase(failure);
    return error;
}

qint32 SimGpibBus::succeed(qint32 count, qint32 extraBits) {
    // CMPL is set on success and failure alike; only ERR marks a failure.
    m_ibsta = Gpib::CMPL | extraBits;
    m_ibcnt = count;
    return m_ibsta;
}

qint32 SimGpibBus::fail(qint32 error, qint32 extraBits) {
    m_ibsta = Gpib::ERR | Gpib::CMPL | extraBits;
    m_iberr = error;
    m_ibcnt = 0;
    return m_ibsta;
}

void SimGpibBus::log(SimGpibCall call, qint32 ud, qint32 address, const QByteArray& data) {
    // The entry copies ibsta and iberr as they stand, so each call logs after succeed or fail has
    // run.
    m_calls.append(Call{call, ud, address, data, m_clock.monotonicMs(), m_ibsta, m_iberr});
}

QByteArray SimGpibBus::gpibMessage(const QString& reply) {
    // An empty reply, as from the reboot command, gives no message at all, so the next read times
    // out.
    if (reply.isEmpty()) return QByteArray();
    QString message = reply;
    // Example: "1.0\r\n2.0\r\n" becomes "1.0\r2.0\r", the trailing CR is chopped to "1.0\r2.0",
    // and LF is appended as the message end.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    while (message.endsWith(QLatin1Char('\r'))) message.chop(1);
    return message.toLatin1() + '\n';
}

qint32 SimGpibBus::ibdev(qint32 boardIndex, qint32 pad, qint32 sad, qint32 tmo, qint32 eot,
                         qint32 eos) {
    // Addressing the bus applies moves whose acknowledgement was never read.
    applyMoves();
    qint32 ud = -1;
    if (const auto error = injectedError(SimGpibCall::Ibdev)) {
        fail(*error);
    } else if (m_openFails) {
        fail(Gpib::EDVR);
    } else if (pad < 0 || pad > HighestAddress) {
        fail(Gpib::EARG);
    } else {
        // A forced descriptor is used once and does not advance the counter; otherwise descriptors
        // count up from 1.
        ud = m_forcedDescriptor.value_or(m_nextDescriptor++);
        m_forcedDescriptor.reset();
        m_descriptors.insert(ud, Descriptor{pad, tmo, eos});
        succeed();
    }
    // The arguments are logged on failure too, where ud stays -1.
    QByteArray arguments;
    for (const qint32 argument : {boardIndex, pad, sad, tmo, eot, eos})
        arguments += (arguments.isEmpty() ? "" : ",") + QByteArray::number(argument);
    log(SimGpibCall::Ibdev, ud, pad, arguments);
    return ud;
}

qint32 SimGpibBus::ibln(qint32 ud, qint32 pad, qint32 sad, qint16* listen) {
    Q_UNUSED(sad);
    applyMoves();
    qint16 found = 0;
    if (const auto error = injectedError(SimGpibCall::Ibln)) {
        fail(*error);
    } else {
        // listen is 1 only when a live device sits at pad; the descriptor passed as ud is not
        // consulted.
        found = deviceAt(pad) ? 1 : 0;
        succeed();
    }
    if (listen) *listen = found;
    log(SimGpibCall::Ibln, ud, pad);
    return m_ibsta;
}

qint32 SimGpibBus::ibclr(qint32 ud) {
    applyMoves();
    const auto descriptor = m_descriptors.constFind(ud);
    // -1 marks an unknown descriptor and fails the call with EDVR; a known descriptor whose
    // address has no device fails with ENOL.
    const qint32 address = descriptor == m_descriptors.constEnd() ? -1 : descriptor->address;
    if (const auto error = injectedError(SimGpibCall::Ibclr)) {
        fail(*error);
    } else if (address < 0) {
        fail(Gpib::EDVR);
    } else if (Device* device = deviceAt(address)) {
        device->output.clear();
        // Clearing also ends a cut-off reply, so the next answer reads to its END.
        device->unfinished = false;
        succeed();
    } else {
        fail(Gpib::ENOL);
    }
    log(SimGpibCall::Ibclr, ud, address);
    return m_ibsta;
}

qint32 SimGpibBus::ibwrt(qint32 ud, const QByteArray& data) {
    applyMoves();
    const auto descriptor = m_descriptors.constFind(ud);
    const qint32 address = descriptor == m_descriptors.constEnd() ? -1 : descriptor->address;
    if (const auto error = injectedError(SimGpibCall::Ibwrt)) {
        fail(*error);
    } else if (address < 0) {
        fail(Gpib::EDVR);
    } else if (Device* device = deviceAt(address)) {
        // Trailing LF and CR are stripped so keyword matching sees the bare command.
        QString command = QString::fromLatin1(data);
        while (command.endsWith(QLatin1Char('\n')) || command.endsWith(QLatin1Char('\r')))
            command.chop(1);
        // A new command drops an answer nobody read, as a 488.2 instrument does.
        const QString reply = device->instrument->handle(command);
        switch (device->fault) {
            case DeviceFault::None:
                // Every write replaces the output, so an answer nobody read is lost even when this
                // command itself returns nothing.
                device->output = gpibMessage(reply);
                device->unfinished = false;
                // The lost-answer rule matches the exact stripped command and fires once, on
                // whichever device hears it first.
                if (!m_loseAnswerTo.isEmpty() && command == m_loseAnswerTo) {
                    device->output.clear();
                    m_loseAnswerTo.clear();
                }
                // The cut keeps the first m_cutAfter bytes, and unfinished keeps ibrd from ever
                // flagging END; it applies to one answer only.
                if (m_cutAfter >= 0) {
                    device->output.truncate(m_cutAfter);
                    device->unfinished = true;
                    m_cutAfter = -1;
                }
                break;
            case DeviceFault::Silent:
                device->output.clear();
                break;
            case DeviceFault::VanishAfterWrite:
                // The device has already acted on the command; the write still reports success
                // with the full byte count.
                m_devices.removeIf([device](const Device& d) { return &d == device; });
                break;
        }
        // ibcnt counts every byte sent, the stripped terminators included.
        succeed(qint32(data.size()));
    } else {
        fail(Gpib::ENOL);
    }
    log(SimGpibCall::Ibwrt, ud, address, data);
    return m_ibsta;
}

qint32 SimGpibBus::ibrd(qint32 ud, QByteArray& buffer) {
    // Moves are not applied first, so a move whose acknowledgement is being read waits until that
    // reply is drained.
    const auto descriptor = m_descriptors.constFind(ud);
    const qint32 address = descriptor == m_descriptors.constEnd() ? -1 : descriptor->address;
    QByteArray read;
    if (const auto error = injectedError(SimGpibCall::Ibrd)) {
        fail(*error);
    } else if (address < 0) {
        fail(Gpib::EDVR);
    } else {
        // address is at least 0 here, so the descriptor was found and its time-out code can be
        // read.
        Device* device = deviceAt(address);
        if (!device || device->output.isEmpty()) {
            // Nobody talks: the library waits out the device's time-out.
            m_owedWaitMs = Gpib::timeoutMs(descriptor->timeoutCode);
            fail(Gpib::EABO, Gpib::TIMO);
        } else {
            // The REOS bit turns on stopping at the EOS byte held in the low 8 bits of eos.
            // Example: output "*5\n" read into a 2-byte buffer gives "*5" without END; the next
            // read gives "\n", drains a finished message and sets END.
            const bool stopAtEos = descriptor->eos & Gpib::REOS;
            const char eosByte = char(descriptor->eos & 0xFF);
            bool end = false;
            // The caller's buffer size bounds the read; a zero-size buffer reads nothing and still
            // succeeds.
            while (read.size() < buffer.size() && read.size() < device->output.size()) {
                const char byte = device->output.at(read.size());
                read.append(byte);
                if (stopAtEos && byte == eosByte) {
                    end = true;
                    break;
                }
            }
            device->output.remove(0, read.size());
            if (device->output.isEmpty() && !device->unfinished) end = true;
            // Only the first read.size() bytes of the buffer are overwritten; the rest keeps its
            // contents.
            buffer.replace(0, read.size(), read);
            succeed(qint32(read.size()), end ? Gpib::END : 0);
            // Once the reply is drained a pending move takes effect, so from the next call the
            // device answers at its new address.
            if (device->output.isEmpty()) applyMoves();
        }
    }
    log(SimGpibCall::Ibrd, ud, address, read);
    return m_ibsta;
}

qint32 SimGpibBus::ibonl(qint32 ud, qint32 v) {
    const auto descriptor = m_descriptors.constFind(ud);
    const qint32 address = descriptor == m_descriptors.constEnd() ? -1 : descriptor->address;
    if (const auto error = injectedError(SimGpibCall::Ibonl)) {
        fail(*error);
    } else if (address < 0) {
        fail(Gpib::EDVR);
    } else {
        // Only v == 0 takes the descriptor offline; other values succeed and keep it.
        if (v == 0) m_descriptors.remove(ud);
        succeed();
    }
    log(SimGpibCall::Ibonl, ud, address);
    return m_ibsta;
}

qint32 SimGpibBus::RegisterGpibGlobalsForThread(qint32*, qint32*, qint32*, qint32*) {
    ++m_registerCalls;
    // Unscripted, the first registration answers 0 and later ones 1 until unregistered; scripted
    // results are used in order, and a scripted 0 also marks the thread registered.
    qint32 result = m_registered ? 1 : 0;
    if (!m_registrationScript.isEmpty()) result = m_registrationScript.takeFirst();
    if (result == 0) m_registered = true;
    return result;
}

qint32 SimGpibBus::UnregisterGpibGlobalsForThread() {
    ++m_unregisterCalls;
    m_registered = false;
    return 0;
}
