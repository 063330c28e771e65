#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "ExchangeLog.h"
#include "Instrument.h"
#include "Reply.h"
#include "SessionStatus.h"

#include <QCoro/QCoroTask>

class Clock;
class SerialControl;
struct LinkState;

// How far an operation of many exchanges has come, or how long a single long wait has run.
struct OperationProgress {
    // Exchanges done of total; total 0: a single wait, given allowedS from startedAtMs.
    int done = 0;
    int total = 0;
    // "Reading range 37 of 149 — 2V DC", "Backing up in the instrument"
    QString text;
    int allowedS = 0;
    qint64 startedAtMs = 0;

    bool isWait() const { return total == 0 && allowedS > 0; }
    // What a person reads at nowMs: the text, and for a wait the time it has run of its allowance
    // ("Backing up in the instrument: 12 s of 120 s").
    QString textAt(qint64 nowMs) const;
};

// The one door to the instrument. Every window, procedure and search runs its work as an
// operation of the session, one at a time: an operation is awaited with the window system
// running, so a click elsewhere could otherwise start a second conversation on the same line and
// take the first one's reply as its own. While an operation runs the session says so (busyChanged),
// and every window's operation buttons follow that one signal.
class InstrumentSession : public QObject {
    Q_OBJECT
public:
    // driver: the program's current driver (it may be replaced or absent); dvm1: the serial
    // port whose loss during an exchange is reported as such.
    InstrumentSession(std::unique_ptr<Instrument>& driver, LinkState& link, SerialControl* dvm1,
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
        QCoro::Task<Reply> exchange(QString command, ExchangeOptions options);
        // One exchange through another driver (a search's probe) on the same link state.
        QCoro::Task<Reply> exchangeThrough(Instrument& driver, QString command,
                                           ExchangeOptions options);
        // The identification as the driver asks for it; "" when the exchange is refused.
        QCoro::Task<QString> identification(Instrument& driver);
        QCoro::Task<QString> reading();
        // After the last command of a series: true when the line stays quiet for a moment.
        // Otherwise an answer came that nobody asked for, so the last answer taken may have
        // been another's, and the next exchange first puts the line back in step.
        QCoro::Task<bool> settle();
        QCoro::Task<bool> enterSetup();
        QCoro::Task<bool> enterCalibration();
        // Leaving goes out even when the line could not be put back in step.
        QCoro::Task<bool> leaveProtected();

        // The window that runs this operation asked it to stop (it was closed): every further
        // exchange is refused (Reply::Status::Stopped) except the one leaving a protected mode,
        // so a sequence ends at its next exchange and the instrument is not left in setup.
        bool stopRequested() const;

        // How far the operation has come, for its window: before the exchange of step done + 1 of
        // total.
        void showProgress(int done, int total, const QString& text);
        // One exchange that may take long (a backup inside the instrument): its window shows how
        // long it has run of allowedS.
        void showWait(const QString& text, int allowedS);
        // The next exchange's reply comes as about lines lines: its window counts them.
        void expectLines(int lines, const QString& text);
        // How the operation ended, in a few words ("149 ranges read").
        void showResult(const QString& text);

        // The caller found the answer to command malformed for what it asked (a factor line
        // that is no number): the next exchange first puts the line back in step.
        void markOutOfStep(const QString& command);

        Instrument* driver() const;
        LinkState& link() const;

    private:
        ProtectedModes::SendFunction sender();
        friend class InstrumentSession;
        Operation(InstrumentSession* session, bool borrowed)
            : m_session(session), m_borrowed(borrowed) {}
        InstrumentSession* m_session = nullptr;
        // Lent to a preamble inside someone's operation: ending it ends nothing.
        bool m_borrowed = false;
    };

    // Work that must reach the instrument before anything else an operation sends (an output
    // left on, put to standby). It runs inside every operation, once, just before that
    // operation's first exchange, whoever runs it; it goes when owner goes. A preamble awaits
    // its exchanges; it must not capture what its coroutine uses after the first co_await (the
    // function object may be gone by then): call a member coroutine instead.
    using Preamble = std::function<QCoro::Task<>(Operation&)>;
    void addPreamble(QObject* owner, Preamble preamble);

    // Starts an operation for owner (the window that runs it). Refused (an empty Operation,
    // nothing sent) while another one runs.
    [[nodiscard]] Operation begin(QObject* owner);
    bool busy() const { return m_running; }
    QObject* owner() const { return m_owner; }

    Instrument* driver() const { return m_driver.get(); }
    Clock& clock() const;

    // The link, the instrument's mode and the last result, for every window's status line.
    SessionStatus& status() { return m_status; }
    // The driver or its link was changed outside an operation (a link window chose another).
    void refreshLink();
    // How the last operation ended, in a few words.
    void setResult(const QString& result) { m_status.setResult(result); }

    // Every exchange that passes here, whichever window or search runs it.
    ExchangeLog& log() { return m_log; }

    // A window closed while its own operation runs is deleted once that operation has ended,
    // never under it; otherwise at once (deleteLater).
    void deleteWhenIdle(QObject* window);
    // The window was shown again before its deferred deletion: it stays.
    void keep(QObject* window);
    // Stops owner's operation at its next exchange (see Operation::stopRequested).
    void requestStop(QObject* owner);

signals:
    void busyChanged(bool busy);
    // owner's operation reports how far it has come.
    void progressed(QObject* owner, const OperationProgress& progress);

private:
    struct Request {
        QString command;
        ExchangeOptions options;
        // Sent even when the line cannot be put back in step first.
        bool evenOutOfStep = false;
    };
    // The link's part of an exchange, run (once more after a resynchronisation) by exchange().
    using Run = std::function<QCoro::Task<Reply>()>;
    // request and run belong to the caller, which awaits the exchange at once.
    QCoro::Task<Reply> exchange(Instrument& driver, const Request& request, const Run& run);
    QCoro::Task<Reply> exchangeInStep(Instrument& driver, const Request& request, const Run& run);
    // A mode command (enter, leave) ended: what the status line says of the mode follows it.
    void noteModeCommand(SessionStatus::Mode wanted);
    friend QCoro::Task<Reply> leaveExchange(InstrumentSession& session, Instrument& driver,
                                            QString command, ExchangeOptions options);
    // One exchange at a time on the line: window events run while an exchange is awaited, and
    // an exchange asked for meanwhile (from an event that holds someone's Operation) is refused
    // rather than interleaved with the one under way. False then.
    bool beginExchange();
    // How the answer to the resynchronising query is known: the identification, or, when the
    // identification itself is in doubt, the information block with its clock line.
    struct LineCheck {
        bool usesInformation = false;
        // Where the query's answer ends in what was heard; nothing while it has not come.
        std::optional<qsizetype> answerEnd(const QString& text) const;
        // Where that answer begins, before end; what came before it was late or stray.
        qsizetype answerStart(const QString& text, qsizetype end) const;
    };
    // Sends a query with an answer of its own shape until that answer comes with nothing after
    // it, dropping everything before; false when the line keeps talking past
    // ResynchroniseTalkMs or stays silent.
    QCoro::Task<bool> resynchronise(Instrument& driver);
    void end();
    QCoro::Task<> runPreambles();
    void logEnd(Instrument& driver, const QString& command, const QString& outcome);
    // A long reply is coming in: its lines are counted against the ones expected.
    void watchReply(const QString& replySoFar);

    std::unique_ptr<Instrument>& m_driver;
    LinkState& m_link;
    ExchangeLog m_log;
    bool m_running = false;
    bool m_exchanging = false;
    bool m_lineLost = false;
    bool m_preamblesDone = false;
    bool m_stopRequested = false;
    // The line is out of step: the next exchange on m_outOfStepLine resynchronises first.
    bool m_outOfStep = false;
    QString m_outOfStepLine;
    QString m_doubtfulCommand;
    QString m_lastCommand;
    bool m_resynchroniseFailed = false;
    // Lines on which an instrument has answered in this run.
    QSet<QString> m_answeredLines;
    struct PreambleEntry {
        QPointer<QObject> owner;
        Preamble run;
    };
    QList<PreambleEntry> m_preambles;
    QPointer<QObject> m_owner;
    QList<QPointer<QObject>> m_deleteAfterOperation;
    SessionStatus m_status;
    // The lines the reply under way is expected to have, and what it is; 0: not counted.
    int m_expectedLines = 0;
    QString m_expectedText;
    // How the last exchange through the session ended; Stopped until one has been sent.
    Reply::Status m_lastStatus = Reply::Status::Stopped;
};

using Operation = InstrumentSession::Operation;

// Putting the line back in step is given this long in all; it gives up sooner when nothing at
// all is heard for the first bound (an answer 20 s late is still waited for), or for the second
// once an attempt has failed in the same operation (the instrument is gone).
inline constexpr qint64 ResynchroniseTalkMs = 30000;
inline constexpr qint64 ResynchroniseSilenceMs = 20000;
inline constexpr qint64 ResynchroniseSilenceAfterFailureMs = 4000;
// After the query's answer the line must stay this quiet: anything more is another stray.
inline constexpr int ResynchroniseQuietMs = 250;
