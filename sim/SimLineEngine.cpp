#include "sim/SimLineEngine.h"

#include "platform/Clock.h"
#include "sim/SimInstrument.h"

#include <algorithm>

namespace {
// The instrument's input buffer is finite; a stream without CR must not grow without end.
constexpr qsizetype MaxLineLength = 4096;
constexpr int ChunkMs = 5;
// Unpaced, a stream goes as fast as the terminal takes it: a burst every millisecond is more
// than any reader drains, and the attachment drops what it cannot pass on.
constexpr qsizetype StreamBurstCharacters = 4096;
constexpr int UnpacedTickMs = 1;
// A tick that comes late sends what the wire would have carried meanwhile, but never more than
// this at once, so a stalled event loop cannot make one huge piece.
constexpr qsizetype MaxStreamPiece = 64 * 1024;
constexpr int LongestStreamMs = 3600 * 1000;
}  // namespace

SimLineEngine::SimLineEngine(SimInstrument& instrument, Clock& clock, QObject* parent)
    : QObject(parent), m_instrument(instrument), m_clock(clock) {}

void SimLineEngine::setBaud(int baud) { m_baud = qMax(0, baud); }

void SimLineEngine::setStreamMs(int ms) { m_streamMs = std::clamp(ms, 1, LongestStreamMs); }

// Character times are fractions of a millisecond: on the real clock they are kept to the
// microsecond, or every reply would come up to a millisecond late.
qint64 SimLineEngine::nowUs() const { return m_clock.monotonicUs(); }

int SimLineEngine::msUntil(qint64 atUs) const {
    return static_cast<int>((std::max(atUs - nowUs(), qint64(0)) + 999) / 1000);
}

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
    m_streaming = false;
    m_streamCarry.clear();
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
    // The lone CR that wakes a freshly opened line is no command: the faults wait for a real one.
    const bool isCommand = !line.trimmed().isEmpty();
    if (m_fault == SimFault::Vanish && isCommand && m_vanishAfter < 0) {
        vanishAt(arrivedUs);
        return;
    }
    QString reply = m_instrument.handle(QString::fromLatin1(line));
    const qint64 busyUs = qint64(m_instrument.takeBusyTime()) * 1000;
    const qint64 dueUs = arrivedUs + busyUs + qint64(m_replyDelayMs) * 1000;
    if ((m_fault == SimFault::Stream || m_fault == SimFault::Noise) && isCommand) {
        if (!m_streaming) startStream(dueUs);
        return;
    }
    if (m_fault == SimFault::Vanish && isCommand) {
        vanishAt(transmit(reply.toLatin1().left(m_vanishAfter), dueUs));
        return;
    }
    if (reply.isEmpty() || m_fault == SimFault::Silent) return;
    QByteArray bytes = reply.toLatin1();
    if (m_fault == SimFault::Garbage) bytes = garbage(std::max<qsizetype>(bytes.size(), 16));
    const SimReplyShape shape =
        m_shaper ? m_shaper(QString::fromLatin1(line).trimmed()) : SimReplyShape();
    qint64 endUs = transmit(bytes, dueUs + qint64(shape.extraDelayMs) * 1000);
    for (int copy = 1; copy < shape.copies; ++copy)
        endUs = transmit(bytes, endUs + qint64(shape.copyGapMs) * 1000);
    if (!shape.strayAfter.isEmpty())
        transmit(shape.strayAfter, endUs + qint64(shape.strayAfterMs) * 1000);
}

void SimLineEngine::vanishAt(qint64 atUs) {
    m_vanishing = true;
    const quint64 generation = m_generation;
    // Later, not inside the program's own write call; after the last piece already on its way.
    m_clock.callAfter(msUntil(atUs), this, [this, generation] {
        if (generation == m_generation && m_vanish) m_vanish();
    });
}

void SimLineEngine::startStream(qint64 earliestUs) {
    m_streaming = true;
    m_streamNoise = m_fault == SimFault::Noise;
    m_streamStartUs = std::max({earliestUs, nowUs(), m_outputFreeUs});
    m_streamEndUs = m_streamStartUs + qint64(m_streamMs) * 1000;
    m_streamSent = 0;
    m_streamCarry.clear();
    // The wire is taken until the stream ends: a reply given meanwhile comes after it.
    m_outputFreeUs = m_streamEndUs;
    const quint64 generation = m_generation;
    m_clock.callAfter(msUntil(m_streamStartUs), this,
                      [this, generation] { streamTick(generation); });
}

void SimLineEngine::streamTick(quint64 generation) {
    if (generation != m_generation || !m_streaming) return;
    const qint64 now = nowUs();
    qint64 due = m_streamSent;
    if (m_baud > 0) {
        // Every character whose ten bits have crossed the wire by now.
        due = (std::min(now, m_streamEndUs) - m_streamStartUs) * m_baud / 10000000;
    } else if (now < m_streamEndUs) {
        due += StreamBurstCharacters;
    }
    const qsizetype length = static_cast<qsizetype>(std::min(due - m_streamSent, MaxStreamPiece));
    m_streamSent = std::max(due, m_streamSent);
    if (length > 0 && m_sink) m_sink(m_streamNoise ? garbage(length) : streamLines(length));
    // The sink may have ended the connection.
    if (generation != m_generation) return;
    if (now >= m_streamEndUs) {
        m_streaming = false;
        m_streamCarry.clear();
        return;
    }
    const int nextMs = m_baud > 0 ? std::min(ChunkMs, msUntil(m_streamEndUs)) : UnpacedTickMs;
    m_clock.callAfter(std::max(nextMs, 1), this, [this, generation] { streamTick(generation); });
}

QByteArray SimLineEngine::streamLines(qsizetype length) {
    QByteArray bytes;
    bytes.reserve(length);
    while (bytes.size() < length) {
        if (m_streamCarry.isEmpty())
            m_streamCarry = QByteArray::number(++m_streamLine % 1000000) + "\r\n";
        const qsizetype take = std::min(length - bytes.size(), m_streamCarry.size());
        bytes += m_streamCarry.left(take);
        m_streamCarry.remove(0, take);
    }
    return bytes;
}

qint64 SimLineEngine::transmit(const QByteArray& bytes, qint64 earliestUs) {
    const qint64 start = std::max({earliestUs, nowUs(), m_outputFreeUs});
    if (bytes.isEmpty()) return start;
    m_outputFreeUs = start + lineTimeUs(bytes.size());
    if (m_baud <= 0) {
        deliverAt(bytes, start);
        return start;
    }
    // Each piece arrives when its last character has crossed the wire.
    const int chunk = charactersPerChunk();
    for (qsizetype from = 0; from < bytes.size(); from += chunk) {
        const qsizetype to = std::min<qsizetype>(bytes.size(), from + chunk);
        deliverAt(bytes.mid(from, to - from), start + lineTimeUs(to));
    }
    return m_outputFreeUs;
}

void SimLineEngine::deliverAt(const QByteArray& bytes, qint64 atUs) {
    const quint64 generation = m_generation;
    m_clock.callAfter(msUntil(atUs), this, [this, generation, bytes] {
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
