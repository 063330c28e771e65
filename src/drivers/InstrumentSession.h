#pragma once

#include "Reply.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class IDVM;
class SerialControl;
struct LinkState;

// The one door to the instrument. Every window, procedure and search runs its work as an
// operation of the session, one at a time: an exchange waits with the window system running,
// so a click elsewhere could otherwise start a second conversation on the same line and take
// the first one's reply as its own. While an operation runs the session says so (busyChanged),
// and every window's operation buttons follow that one signal.
class InstrumentSession : public QObject {
    Q_OBJECT
public:
    // driver: the program's current driver (it may be replaced or absent); dvm1: the serial
    // port whose loss during an exchange is reported as such.
    InstrumentSession(std::unique_ptr<IDVM>& driver, LinkState& link, SerialControl* dvm1,
                      QObject* parent = nullptr);
    ~InstrumentSession() override;

    // The right to talk to the instrument, held by one window at a time. Move-only; the
    // operation ends when it goes out of scope.
    class Operation {
    public:
        Operation() = default;
        Operation(Operation&& other) noexcept;
        Operation& operator=(Operation&& other) noexcept;
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        ~Operation();

        // False when the session was busy: nothing may be sent.
        explicit operator bool() const { return m_session != nullptr; }

        // One exchange through the current driver.
        Reply send(const QString& command, bool waitForAck, qint16 timeout, qint16 packetEnd);
        // One exchange through another driver (a search's probe) on the same link state.
        Reply sendThrough(IDVM& driver, const QString& command, bool waitForAck, qint16 timeout,
                          qint16 packetEnd);
        // The identification as the driver asks for it; "" when the exchange is refused.
        QString identify(IDVM& driver);
        QString read();

        bool enterSetupMode();
        bool enterCalibrationMode();
        bool leaveProtectedMode();

        IDVM* driver() const;
        LinkState& link() const;

    private:
        friend class InstrumentSession;
        Operation(InstrumentSession* session, bool borrowed)
            : m_session(session), m_borrowed(borrowed) {}
        InstrumentSession* m_session = nullptr;
        // Lent to a preamble inside someone's operation: ending it ends nothing.
        bool m_borrowed = false;
    };

    // Work that must reach the instrument before anything else an operation sends (an output
    // left on, put to standby). It runs inside every operation, once, just before that
    // operation's first exchange, whoever runs it; it goes when owner goes.
    using Preamble = std::function<void(Operation&)>;
    void addPreamble(QObject* owner, Preamble preamble);

    // Starts an operation for owner (the window that runs it). Refused (an empty Operation,
    // nothing sent) while another one runs.
    [[nodiscard]] Operation begin(QObject* owner);
    bool busy() const { return m_running; }
    QObject* owner() const { return m_owner; }

    IDVM* driver() const { return m_driver.get(); }

    // A window closed while its own operation runs is deleted once that operation has ended,
    // never under it; otherwise at once (deleteLater).
    void deleteWhenIdle(QObject* window);
    // The window was shown again before its deferred deletion: it stays.
    void keep(QObject* window);

signals:
    void busyChanged(bool busy);

private:
    template <typename Fn>
    auto guarded(Fn&& fn) -> std::optional<decltype(fn())>;
    Reply exchange(const std::function<QString()>& run);
    void end();
    void runPreambles();

    std::unique_ptr<IDVM>& m_driver;
    LinkState& m_link;
    bool m_running = false;
    bool m_exchanging = false;
    bool m_portLost = false;
    bool m_preamblesDone = false;
    bool m_inPreamble = false;
    struct PreambleEntry {
        QPointer<QObject> owner;
        Preamble run;
    };
    QList<PreambleEntry> m_preambles;
    QPointer<QObject> m_owner;
    QList<QPointer<QObject>> m_deleteAfterOperation;
};

using Operation = InstrumentSession::Operation;
