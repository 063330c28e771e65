/*
 * Simulates a set of FTDI USB serial adapters behind the driver's status-returning calls, so tests
 * can plug, unplug and talk to instruments. Each Adapter may own a SimLineEngine toward an
 * instrument. Host writes go to the engine, and the engine's output comes back through fromLine
 * into a chip buffer. That buffer moves to the host's receive queue when it reaches PacketData
 * bytes or when the latency timer runs out. Handles map to adapter indices, and an unplug marks
 * every handle on the adapter dead until it is closed. Open, close, purge and unplug all empty
 * both buffers and void any pending latency timer.
 */
#include "sim/SimFtdiAdapters.h"

#include "sim/SimLineEngine.h"

#include "platform/Clock.h"

using namespace Ftdi;

struct SimFtdiAdapters::Adapter {
    int index = 0;
    QString description;
    QString serialNumber;
    std::unique_ptr<SimLineEngine> engine;
    bool plugged = true;
    bool open = false;
    int latencyMs = DefaultLatencyMs;
    // Bytes in the chip, not yet sent to the host; and those in the host's receive queue.
    QByteArray chip;
    QByteArray queue;
    // Bumped whenever the chip is emptied, so a flush timer set before does nothing.
    quint64 flushGeneration = 0;
    // Keeps fromLine to one latency timer per adapter at a time.
    bool flushPending = false;
    // Every byte the host wrote, kept for tests to read back. Opening and closing the adapter
    // leave it as it is.
    QByteArray written;
    // Counts the opens that succeeded.
    int opens = 0;
    std::function<void(const QByteArray&)> writeHook;
};

SimFtdiAdapters::SimFtdiAdapters(Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {}

SimFtdiAdapters::~SimFtdiAdapters() = default;

int SimFtdiAdapters::addAdapter(const QString& description, const QString& serialNumber,
                                SimInstrument* instrument, int baud) {
    auto adapter = std::make_unique<Adapter>();
    adapter->description = description;
    adapter->serialNumber = serialNumber;
    const int index = int(m_adapters.size());
    adapter->index = index;
    if (instrument) {
        // Without an instrument the adapter has no engine. Writes are then only recorded, and
        // bytes reach the host only through inject.
        adapter->engine = std::make_unique<SimLineEngine>(*instrument, m_clock);
        adapter->engine->setBaud(baud);
        Adapter* raw = adapter.get();
        // The raw pointer stays valid because each Adapter lives on the heap behind its
        // unique_ptr, which does not move when m_adapters grows.
        adapter->engine->setSink([this, raw](const QByteArray& bytes) { fromLine(*raw, bytes); });
        // An instrument that vanishes from its line unplugs this adapter by its index.
        adapter->engine->setVanishHandler([this, index] { unplug(index); });
    }
    m_adapters.push_back(std::move(adapter));
    return index;
}

SimLineEngine* SimFtdiAdapters::engine(int index) {
    if (index < 0 || index >= count()) return nullptr;
    return m_adapters[size_t(index)]->engine.get();
}

void SimFtdiAdapters::setWriteHook(int index, std::function<void(const QByteArray&)> hook) {
    if (index >= 0 && index < count()) m_adapters[size_t(index)]->writeHook = std::move(hook);
}

void SimFtdiAdapters::inject(int index, const QByteArray& bytes) {
    if (index >= 0 && index < count()) fromLine(*m_adapters[size_t(index)], bytes);
}

void SimFtdiAdapters::unplug(int index) {
    if (index < 0 || index >= count()) return;
    Adapter& adapter = *m_adapters[size_t(index)];
    adapter.plugged = false;
    // The handles open on it are dead for good: putting the adapter back does not revive them.
    for (auto it = m_handles.cbegin(); it != m_handles.cend(); ++it) {
        if (it.value() == index) m_deadHandles.insert(it.key());
    }
    // The buffers are emptied and the generation bumped, so a latency timer already set finds
    // nothing to do.
    adapter.open = false;
    adapter.chip.clear();
    adapter.queue.clear();
    ++adapter.flushGeneration;
    adapter.flushPending = false;
    if (adapter.engine) adapter.engine->restart();
}

void SimFtdiAdapters::plug(int index) {
    if (index < 0 || index >= count()) return;
    Adapter& adapter = *m_adapters[size_t(index)];
    adapter.plugged = true;
    // Plugging the adapter back resets the latency to the default, but handles from before stay
    // dead.
    adapter.latencyMs = DefaultLatencyMs;
}

bool SimFtdiAdapters::plugged(int index) const {
    return index >= 0 && index < count() && m_adapters[size_t(index)]->plugged;
}

int SimFtdiAdapters::latencyMs(int index) const {
    if (index < 0 || index >= count()) return 0;
    return latencyOf(*m_adapters[size_t(index)]);
}

int SimFtdiAdapters::latencyOf(const Adapter& adapter) const {
    // A fixed latency, when set, overrides every adapter's own latency.
    return m_fixedLatencyMs.value_or(adapter.latencyMs);
}

QByteArray SimFtdiAdapters::written(int index) const {
    if (index < 0 || index >= count()) return QByteArray();
    return m_adapters[size_t(index)]->written;
}

int SimFtdiAdapters::opens(int index) const {
    if (index < 0 || index >= count()) return 0;
    return m_adapters[size_t(index)]->opens;
}

int SimFtdiAdapters::openHandles(int index) const {
    int open = 0;
    // Counts every handle not yet closed, dead ones included, because dead handles stay in
    // m_handles until close.
    for (int onAdapter : m_handles) open += onAdapter == index ? 1 : 0;
    return open;
}

QList<SimFtdiAdapters::Adapter*> SimFtdiAdapters::pluggedAdapters() const {
    QList<Adapter*> present;
    for (const auto& adapter : m_adapters) {
        if (adapter->plugged) present << adapter.get();
    }
    return present;
}

void SimFtdiAdapters::fromLine(Adapter& adapter, const QByteArray& bytes) {
    // Nobody has the adapter open: what the instrument sends is lost, as on a real line.
    if (!adapter.plugged || !adapter.open) return;
    adapter.chip += bytes;
    // A full packet goes to the host at once, and a chip holding more than PacketData bytes moves
    // whole.
    if (adapter.chip.size() >= PacketData) {
        flush(adapter);
        return;
    }
    // Only the first bytes after an empty chip set a timer. With a latency of 16 ms, bytes
    // arriving at 0 ms and at 10 ms both reach the host at 16 ms.
    if (adapter.flushPending || adapter.chip.isEmpty()) return;
    adapter.flushPending = true;
    const quint64 generation = adapter.flushGeneration;
    m_clock.callAfter(latencyOf(adapter), this, [this, &adapter, generation] {
        if (generation == adapter.flushGeneration) flush(adapter);
    });
}

void SimFtdiAdapters::flush(Adapter& adapter) {
    adapter.queue += adapter.chip;
    adapter.chip.clear();
    ++adapter.flushGeneration;
    adapter.flushPending = false;
}

SimFtdiAdapters::Adapter* SimFtdiAdapters::adapterOf(FtHandle handle, Status& status) {
    const auto it = m_handles.constFind(handle);
    if (it == m_handles.constEnd()) {
        status = FT_INVALID_HANDLE;
        return nullptr;
    }
    Adapter* adapter = m_adapters[size_t(*it)].get();
    // An unplugged adapter and a handle that outlived an unplug both get m_unplugStatus, so tests
    // choose the error the host sees.
    if (!adapter->plugged || m_deadHandles.contains(handle)) {
        status = m_unplugStatus;
        return nullptr;
    }
    status = FT_OK;
    return adapter;
}

Status SimFtdiAdapters::listCount(quint32& count) {
    // Only plugged adapters are counted, and the list indices below refer to them in order. These
    // indices shift when an earlier adapter is unplugged and can differ from the index addAdapter
    // returned.
    count = quint32(pluggedAdapters().size());
    return FT_OK;
}

Status SimFtdiAdapters::listDescription(quint32 index, QByteArray& text) {
    const QList<Adapter*> present = pluggedAdapters();
    if (index >= quint32(present.size())) return FT_DEVICE_NOT_FOUND;
    text = present.at(index)->description.toLatin1();
    // The text is padded with NUL bytes, or cut, to exactly 256 bytes.
    text.resize(256, '\0');
    return FT_OK;
}

Status SimFtdiAdapters::listSerialNumber(quint32 index, QByteArray& text) {
    const QList<Adapter*> present = pluggedAdapters();
    if (index >= quint32(present.size())) return FT_DEVICE_NOT_FOUND;
    text = present.at(index)->serialNumber.toLatin1();
    text.resize(256, '\0');
    return FT_OK;
}

Status SimFtdiAdapters::openBySerialNumber(const QByteArray& serialNumber, FtHandle& handle) {
    handle = 0;
    for (size_t i = 0; i < m_adapters.size(); ++i) {
        Adapter& adapter = *m_adapters[i];
        if (!adapter.plugged || adapter.serialNumber.toLatin1() != serialNumber) continue;
        // Any FtdiProblem other than None makes every open fail, and so does a second open of the
        // same adapter.
        if (m_problem != FtdiProblem::None || adapter.open) return FT_DEVICE_NOT_OPENED;
        adapter.open = true;
        ++adapter.opens;
        adapter.latencyMs = DefaultLatencyMs;
        adapter.chip.clear();
        adapter.queue.clear();
        ++adapter.flushGeneration;
        adapter.flushPending = false;
        if (adapter.engine) adapter.engine->restart();
        // Handles come from a counter, so a closed handle is never given out again.
        handle = m_nextHandle++;
        m_handles.insert(handle, int(i));
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

Status SimFtdiAdapters::setBaudRate(FtHandle handle, quint32 baud) {
    Status status;
    Adapter* adapter = adapterOf(handle, status);
    if (adapter && adapter->engine) adapter->engine->setBaud(int(baud));
    return status;
}

Status SimFtdiAdapters::setDataCharacteristics(FtHandle handle, quint8 wordLength,
                                               quint8 stopBits, quint8 parity) {
    Status status;
    adapterOf(handle, status);
    // The handle is checked first. Only a usable handle is then held to 8 data bits, one stop bit
    // and no parity.
    if (status == FT_OK && (wordLength != FT_BITS_8 || stopBits != FT_STOP_BITS_1 ||
                            parity != FT_PARITY_NONE))
        return FT_INVALID_PARAMETER;  // the instrument's line knows 8N1 only
    return status;
}

// Flow control and timeouts are accepted on any usable handle and otherwise ignored.
Status SimFtdiAdapters::setFlowControl(FtHandle handle, quint16, quint8, quint8) {
    Status status;
    adapterOf(handle, status);
    return status;
}

Status SimFtdiAdapters::setTimeouts(FtHandle handle, quint32, quint32) {
    Status status;
    adapterOf(handle, status);
    return status;
}

Status SimFtdiAdapters::setLatencyTimer(FtHandle handle, quint8 ms) {
    Status status;
    Adapter* adapter = adapterOf(handle, status);
    if (!adapter) return status;
    // A latency of 0 is refused. A value that was set lasts until the adapter is reopened or
    // plugged back.
    if (ms == 0) return FT_INVALID_PARAMETER;
    adapter->latencyMs = ms;
    return FT_OK;
}

Status SimFtdiAdapters::purge(FtHandle handle, quint32 mask) {
    Status status;
    Adapter* adapter = adapterOf(handle, status);
    // Only the receive bit has an effect, because writes go straight to the engine and nothing
    // waits to be sent.
    if (adapter && (mask & FT_PURGE_RX)) {
        adapter->chip.clear();
        adapter->queue.clear();
        ++adapter->flushGeneration;
        adapter->flushPending = false;
    }
    return status;
}

Status SimFtdiAdapters::write(FtHandle handle, const QByteArray& bytes, quint32& written) {
    written = 0;
    Status status;
    Adapter* adapter = adapterOf(handle, status);
    if (!adapter) return status;
    adapter->written += bytes;
    written = quint32(bytes.size());
    if (adapter->engine) adapter->engine->receive(bytes);
    // The hook sees the bytes after the engine has received them.
    if (adapter->writeHook) adapter->writeHook(bytes);
    return FT_OK;
}

Status SimFtdiAdapters::getStatus(FtHandle handle, quint32& rxBytes) {
    rxBytes = 0;
    Status status;
    Adapter* adapter = adapterOf(handle, status);
    // Bytes still in the chip are not counted, so a polling host sees data only after the latency
    // timer runs out or a packet fills.
    if (adapter) rxBytes = quint32(adapter->queue.size());
    return status;
}

Status SimFtdiAdapters::read(FtHandle handle, quint32 size, QByteArray& into) {
    Status status;
    Adapter* adapter = adapterOf(handle, status);
    if (!adapter) return status;
    // Up to size bytes are appended to into, which is not cleared first. An empty queue still
    // returns FT_OK.
    const qsizetype taken = std::min<qsizetype>(qsizetype(size), adapter->queue.size());
    into += adapter->queue.left(taken);
    adapter->queue.remove(0, taken);
    return FT_OK;
}

Status SimFtdiAdapters::close(FtHandle handle) {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return FT_INVALID_HANDLE;
    Adapter& adapter = *m_adapters[size_t(*it)];
    m_handles.erase(it);
    // A dead handle is only forgotten, because the adapter may since have been reopened under
    // another handle whose state must stay.
    if (m_deadHandles.remove(handle)) return FT_OK;
    adapter.open = false;
    adapter.chip.clear();
    adapter.queue.clear();
    ++adapter.flushGeneration;
    adapter.flushPending = false;
    // The engine is restarted too, as on open and unplug.
    if (adapter.engine) adapter.engine->restart();
    return FT_OK;
}
