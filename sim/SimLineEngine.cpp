#include "sim/SimLineEngine.h"

#include "platform/Clock.h"
#include "sim/SimInstrument.h"

#include <algorithm>

namespace {
// The instrument's input buffer is finite; a stream without CR must not grow without end.
constexpr qsizetype MaxLineLength = 4096;
constexpr int ChunkMs = 5;
}  // namespace

SimLineEngine::SimLineEngine(SimInstrument& instrument, Clock& clock, QObject* parent)
    : QObject(parent), m_instrument(instrument), m_clock(clock) {}

void SimLineEngine::setBaud(int baud) { m_baud = qMax(0, baud); }

qint64 SimLineEngine::nowUs() const { return m_clock.monotonicMs() * 1000; }

qint64 SimLineEngine::lineTimeUs(qsizetype characters) const {
    if (m_baud <= 0) return 0;
    const qint64 bits = static_cast<qint64>(characters) * 10 * 1000000;
    return (bits + m_baud - 1) / m_baud;
}

int SimLineEngine::charactersPerChunk() const {
    if (m_baud <= 0) return 0;
    return qMax(1, m_baud / 10 * ChunkMs / 1000);
}

void SimLineEngine::restart() {
    ++m_generation;
    m_line.clear();
    m_vanishing = false;
    const qint64 now = nowUs();
    m_inputFreeUs = now;
    m_outputFreeUs = now;
}

void SimLineEngine::receive(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // A write that follows another still on the wire queues behind it.
    const qint64 start = std::max(nowUs(), m_inputFreeUs);
    m_inputFreeUs = start + lineTimeUs(bytes.size());
    if (m_vanishing) return;

    if (m_fault == SimFault::Echo) {
        // Each byte goes back as soon as it has come in.
        transmit(bytes, start + lineTimeUs(1));
        return;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char byte = bytes.at(i);
        if (byte == '\n') continue;
        if (byte != '\r') {
            if (m_line.size() < MaxLineLength) m_line.append(byte);
            continue;
        }
        const QByteArray line = m_line;
        m_line.clear();
        command(line, start + lineTimeUs(i + 1));
        if (m_vanishing) return;
    }
}

void SimLineEngine::command(const QByteArray& line, qint64 arrivedUs) {
    if (m_fault == SimFault::Vanish && !line.trimmed().isEmpty()) {
        m_vanishing = true;
        const quint64 generation = m_generation;
        // Later, not inside the program's own write call.
        m_clock.callAfter(static_cast<int>((std::max(arrivedUs - nowUs(), qint64(0)) + 999) / 1000),
                          this, [this, generation] {
                              if (generation == m_generation && m_vanish) m_vanish();
                          });
        return;
    }
    QString reply = m_instrument.handle(QString::fromLatin1(line));
    const qint64 busyUs = qint64(m_instrument.takeBusyTime()) * 1000;
    if (reply.isEmpty() || m_fault == SimFault::Silent) return;
    QByteArray bytes = reply.toLatin1();
    if (m_fault == SimFault::Garbage) bytes = garbage(std::max<qsizetype>(bytes.size(), 16));
    transmit(bytes, arrivedUs + busyUs + qint64(m_replyDelayMs) * 1000);
}

void SimLineEngine::transmit(const QByteArray& bytes, qint64 earliestUs) {
    const qint64 start = std::max({earliestUs, nowUs(), m_outputFreeUs});
    m_outputFreeUs = start + lineTimeUs(bytes.size());
    if (m_baud <= 0) {
        deliverAt(bytes, start);
        return;
    }
    // Each piece arrives when its last character has crossed the wire.
    const int chunk = charactersPerChunk();
    for (qsizetype from = 0; from < bytes.size(); from += chunk) {
        const qsizetype to = std::min<qsizetype>(bytes.size(), from + chunk);
        deliverAt(bytes.mid(from, to - from), start + lineTimeUs(to));
    }
}

void SimLineEngine::deliverAt(const QByteArray& bytes, qint64 atUs) {
    const qint64 waitUs = std::max(atUs - nowUs(), qint64(0));
    const quint64 generation = m_generation;
    m_clock.callAfter(static_cast<int>((waitUs + 999) / 1000), this, [this, generation, bytes] {
        if (generation == m_generation && m_sink) m_sink(bytes);
    });
}

QByteArray SimLineEngine::garbage(qsizetype length) {
    QByteArray noise(length, '\0');
    for (qsizetype i = 0; i < length; ++i) {
        m_noise = m_noise * 1103515245u + 12345u;
        char byte = static_cast<char>(m_noise >> 23);
        // Noise must never end a line or pass for an acknowledgement.
        if (byte == '\r' || byte == '\n' || byte == '*') byte = static_cast<char>(byte ^ 0x80);
        noise[i] = byte;
    }
    noise[0] = static_cast<char>(noise.at(0) | 0x80);
    noise[length / 2] = '\0';
    return noise;
}
