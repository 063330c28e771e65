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
    // At the next command the device goes away; nothing reaches the instrument. With
    // vanishAfterCharacters set, the instrument hears the command and the device goes once that
    // many characters of its reply are out: a cable pulled while a reply is coming in.
    Vanish,
    // After the next command the instrument sends numbered lines and never the acknowledgement,
    // for streamMs: a dump that lost its end, a device stuck in a loop.
    Stream,
    // After the next command, noise without line ends for streamMs.
    Noise,
};

// How the instrument's answer to one command goes out: later than it should, more than once,
// or followed by characters nobody asked for. The faults a line out of step is made of.
struct SimReplyShape {
    int extraDelayMs = 0;
    int copies = 1;
    int copyGapMs = 60;
    QByteArray strayAfter;
    int strayAfterMs = 0;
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
    // How long a Stream or Noise fault keeps sending once a command has started it. While the
    // fault stays on, the commands heard meanwhile get no reply; once it is off, their replies
    // follow the stream on the wire. A new connection ends a stream at once.
    void setStreamMs(int ms);
    int streamMs() const { return m_streamMs; }
    bool isStreaming() const { return m_streaming; }
    // With the Vanish fault: -1, the device goes at the next command, unheard; n >= 0, the
    // instrument hears the command and the device goes after n characters of its reply (after
    // the whole reply when it is shorter).
    void setVanishAfterCharacters(int characters) { m_vanishAfter = qMax(-1, characters); }
    int vanishAfterCharacters() const { return m_vanishAfter; }

    // Asked for every command the instrument answers; the default shape sends it once, on time.
    void setReplyShaper(std::function<SimReplyShape(const QString& command)> shaper) {
        m_shaper = std::move(shaper);
    }

    // Bytes from the program.
    void receive(const QByteArray& bytes);
    // A new connection: a half-received line and every byte still on its way are dropped.
    void restart();

    SimInstrument& instrument() { return m_instrument; }
    // Characters per delivery when paced: about 5 ms of line time.
    int charactersPerChunk() const;

private:
    void command(const QByteArray& line, qint64 arrivedUs);
    // Returns when the last character has crossed the wire.
    qint64 transmit(const QByteArray& bytes, qint64 earliestUs);
    void deliverAt(const QByteArray& bytes, qint64 atUs);
    void vanishAt(qint64 atUs);
    void startStream(qint64 earliestUs);
    void streamTick(quint64 generation);
    QByteArray streamLines(qsizetype length);
    qint64 nowUs() const;
    int msUntil(qint64 atUs) const;
    qint64 lineTimeUs(qsizetype characters) const;
    QByteArray garbage(qsizetype length);

    SimInstrument& m_instrument;
    Clock& m_clock;
    Sink m_sink;
    std::function<void()> m_vanish;
    std::function<SimReplyShape(const QString&)> m_shaper;
    int m_baud = 0;
    SimFault m_fault = SimFault::None;
    int m_replyDelayMs = 0;
    int m_streamMs = 30000;
    int m_vanishAfter = -1;
    QByteArray m_line;
    // When the receiving and the sending wire are free again, on the clock's time line.
    qint64 m_inputFreeUs = 0;
    qint64 m_outputFreeUs = 0;
    quint64 m_generation = 0;
    bool m_vanishing = false;
    quint32 m_noise = 0x4718u;

    bool m_streaming = false;
    bool m_streamNoise = false;
    qint64 m_streamStartUs = 0;
    qint64 m_streamEndUs = 0;
    qint64 m_streamSent = 0;
    quint32 m_streamLine = 0;
    // The rest of a stream line that did not fit the last piece: never more than one line.
    QByteArray m_streamCarry;
};
