#pragma once

#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "platform/MemorySerialPort.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// The far end of an in-memory serial line for link tests: records what the program wrote and
// answers each CR-terminated command with scripted bytes, at scripted virtual times.
class ScriptedLine : public QObject, public SerialDevice {
public:
    struct Chunk {
        int afterMs;  // after the command, on the clock's time line
        QByteArray bytes;
    };
    using Responder = std::function<QList<Chunk>(const QByteArray& command)>;

    explicit ScriptedLine(Clock& clock) : m_clock(clock) {}

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // Answers every command the same way.
    void replyWith(QList<Chunk> chunks) {
        m_responder = [chunks](const QByteArray&) { return chunks; };
    }

    QByteArray written() const { return m_written; }
    QList<QByteArray> commands() const { return m_commands; }
    QList<qint64> commandTimes() const { return m_commandTimes; }
    MemorySerialPort* port() const { return m_port; }
    int attachCount() const { return m_attachCount; }

    void attach(MemorySerialPort* port) override {
        m_port = port;
        ++m_attachCount;
    }
    void detach(MemorySerialPort* port) override {
        if (m_port == port) m_port = nullptr;
    }
    void receive(const QByteArray& bytes) override {
        m_written += bytes;
        m_pending += bytes;
        qsizetype at;
        while ((at = m_pending.indexOf('\r')) >= 0) {
            const QByteArray command = m_pending.left(at);
            m_pending.remove(0, at + 1);
            m_commands << command;
            m_commandTimes << m_clock.monotonicMs();
            // Like the instrument, a lone CR gets no answer.
            if (!m_responder || command.isEmpty()) continue;
            for (const Chunk& chunk : m_responder(command)) {
                QPointer<MemorySerialPort> target = m_port;
                const QByteArray bytes = chunk.bytes;
                m_clock.callAfter(chunk.afterMs, this, [target, bytes] {
                    if (target) target->deliver(bytes);
                });
            }
        }
    }

private:
    Clock& m_clock;
    Responder m_responder;
    QPointer<MemorySerialPort> m_port;
    QByteArray m_written;
    QByteArray m_pending;
    QList<QByteArray> m_commands;
    QList<qint64> m_commandTimes;
    int m_attachCount = 0;
};

#include "link/LinkState.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"

// A serial control on port `port` with a ScriptedLine behind it, the link state, and virtual time
// that does not pump the window system.
struct ScriptedBench {
    explicit ScriptedBench(int port = 1) {
        clock.setPumpEvents(false);
        ScriptedLine* far = &line;
        table.setPort(port, QStringLiteral("scripted"),
                      [far] { return std::make_unique<MemorySerialPort>(far); });
        serial.setCommPort(port);
    }

    VirtualClock clock;
    ScriptedLine line{clock};
    OverlaySerialPortTable table;
    SerialControl serial{table, clock};
    LinkState link{clock};
};
