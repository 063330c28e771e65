#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class Clock;
class SimInstrument;

// What can go wrong on the line between the program and the instrument.
enum class SimFault {
    None,
    // Every byte comes straight back, as from an instrument set to echo or a loop-back plug;
    // nothing reaches the instrument.
    Echo,
    // The instrument hears and acts, but its replies never arrive.
    Silent,
    // Replies arrive as noise: NUL, 8-bit bytes, no line ends.
    Garbage,
    // At the next command the device goes away; nothing reaches the instrument.
    Vanish,
};

// The instrument's end of a serial line, whatever carries it: cuts the bytes into command lines
// at CR, hands each to the instrument and sends the reply back through a sink, paced like an
// 8N1 line when a baud rate is set. All timing runs on the Clock, so tests on virtual time see
// exactly the delays a real line would have.
class SimLineEngine : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QByteArray&)>;

    SimLineEngine(SimInstrument& instrument, Clock& clock, QObject* parent = nullptr);

    void setSink(Sink sink) { m_sink = std::move(sink); }
    // How the attachment makes the device vanish (pull the cable, close the terminal).
    void setVanishHandler(std::function<void()> vanish) { m_vanish = std::move(vanish); }

    // 0 delivers at once; otherwise 10 bits per character each way.
    void setBaud(int baud);
    int baud() const { return m_baud; }
    void setFault(SimFault fault) { m_fault = fault; }
    SimFault fault() const { return m_fault; }
    void setReplyDelayMs(int ms) { m_replyDelayMs = qMax(0, ms); }
    int replyDelayMs() const { return m_replyDelayMs; }

    // Bytes from the program.
    void receive(const QByteArray& bytes);
    // A new connection: a half-received line and every byte still on its way are dropped.
    void restart();

    SimInstrument& instrument() { return m_instrument; }
    // Characters per delivery when paced: about 5 ms of line time.
    int charactersPerChunk() const;

private:
    void command(const QByteArray& line, qint64 arrivedUs);
    void transmit(const QByteArray& bytes, qint64 earliestUs);
    void deliverAt(const QByteArray& bytes, qint64 atUs);
    qint64 nowUs() const;
    qint64 lineTimeUs(qsizetype characters) const;
    QByteArray garbage(qsizetype length);

    SimInstrument& m_instrument;
    Clock& m_clock;
    Sink m_sink;
    std::function<void()> m_vanish;
    int m_baud = 0;
    SimFault m_fault = SimFault::None;
    int m_replyDelayMs = 0;
    QByteArray m_line;
    // When the receiving and the sending wire are free again, on the clock's time line.
    qint64 m_inputFreeUs = 0;
    qint64 m_outputFreeUs = 0;
    quint64 m_generation = 0;
    bool m_vanishing = false;
    quint32 m_noise = 0x4718u;
};
