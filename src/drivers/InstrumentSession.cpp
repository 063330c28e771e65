/*
 * Serialises all traffic with the instrument. One owner at a time begins an operation, and every
 * exchange it makes passes through exchange and exchangeInStep. These run the registered preambles
 * once per operation, refuse an overlapping exchange as busy, try to bring an out-of-step line
 * back in step, retry once after stray input, and write sent, received, dropped and end entries to
 * the log. Operation is a handle whose destruction ends the run, except for the borrowed one lent
 * to preambles. The session's flags (running, exchanging, out of step and on which line, last
 * command) are shared by both and decide whether later exchanges go out.
 */
#include "InstrumentSession.h"

#include <QScopeGuard>

#include "Instrument.h"
#include "link/LinkState.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"

InstrumentSession::InstrumentSession(std::unique_ptr<Instrument>& driver, LinkState& link,
                                     SerialControl* dvm1, QObject* parent)
    : QObject(parent), m_driver(driver), m_link(link), m_log(link.clock) {
    // A line that goes away under an exchange makes its reply "port lost", whatever came.
    const auto lostUnderExchange = [this] {
        // Only a loss during an exchange spoils its reply; a loss between exchanges just refreshes
        // the link status through the other connections.
        if (m_exchanging) m_lineLost = true;
    };
    if (dvm1) connect(dvm1, &SerialControl::portLost, this, lostUnderExchange);
    connect(&link.usbStatus, &LinkStatus::lost, this, lostUnderExchange);
    if (dvm1) connect(dvm1, &SerialControl::openChanged, this, &InstrumentSession::refreshLink);
    connect(&link.usbStatus, &LinkStatus::openChanged, this, &InstrumentSession::refreshLink);
    connect(&link.usbStatus, &LinkStatus::lost, this, &InstrumentSession::refreshLink);
    // The link state reports each partial reply here; the destructor clears the callback so the
    // link state never calls a destroyed session.
    link.watchReply = [this](const QString& replySoFar) { watchReply(replySoFar); };
}

InstrumentSession::~InstrumentSession() { m_link.watchReply = nullptr; }

void InstrumentSession::watchReply(const QString& replySoFar) {
    // Progress comes only after expectLines has set a positive count during a running operation;
    // exchange resets the count to zero afterwards.
    if (m_expectedLines <= 0 || !m_running) return;
    const int lines = int(replySoFar.count(QLatin1Char('\r')));
    // Lines are counted by carriage returns and done is capped: expecting 10 with 12 counted gives
    // done 10 and text ending "12 lines".
    emit progressed(m_owner, {.done = std::min(lines, m_expectedLines),
                              .total = m_expectedLines,
                              .text = QStringLiteral("%1: %2 lines").arg(m_expectedText).arg(lines)});
}

InstrumentSession::Operation InstrumentSession::begin(QObject* owner) {
    // A second begin while one runs gets an empty Operation, whose exchanges all come back busy.
    if (m_running) return Operation();
    m_running = true;
    m_owner = owner;
    // Cleared so each operation runs the preambles again before its first exchange.
    m_preamblesDone = false;
    m_stopRequested = false;
    emit busyChanged(true);
    return Operation(this, false);
}

void InstrumentSession::end() {
    m_link.usbHold = false;
    // The USB adapter held open across the operation's exchanges is let go here.
    Communication::ReleaseUsbDevice(m_link);
    // A failed resynchronisation stops must-go commands from retrying only within one operation.
    m_resynchroniseFailed = false;
    m_running = false;
    m_stopRequested = false;
    m_owner = nullptr;
    emit busyChanged(false);
    refreshLink();
    // The list is taken out first, so it is already empty when the deletions are queued; QPointer
    // skips windows already destroyed.
    const QList<QPointer<QObject>> closed = std::exchange(m_deleteAfterOperation, {});
    for (const QPointer<QObject>& window : closed) {
        if (window) window->deleteLater();
    }
}

Clock& InstrumentSession::clock() const { return m_link.clock; }

void InstrumentSession::refreshLink() {
    if (!m_driver) {
        m_status.setLink(QString(), QString());
        return;
    }
    m_status.setLink(m_driver->linkName(), m_driver->linkCondition());
}

void InstrumentSession::noteModeCommand(SessionStatus::Mode wanted) {
    m_status.setMode(SessionStatus::modeAfter(m_status.mode(), wanted, m_lastStatus));
}

QString OperationProgress::textAt(qint64 nowMs) const {
    if (!isWait()) return text;
    // Example: started at 1000 ms, now 6500, allowed 30 gives "text: 5 s of 30 s"; a start later
    // than now reads as 0 s.
    const qint64 ranS = std::max<qint64>(0, nowMs - startedAtMs) / 1000;
    return QStringLiteral("%1: %2 s of %3 s").arg(text).arg(ranS).arg(allowedS);
}

void InstrumentSession::addPreamble(QObject* owner, Preamble preamble) {
    // Entries are not deduplicated; one whose owner has been destroyed is pruned at the next run.
    m_preambles.append({owner, std::move(preamble)});
}

QCoro::Task<> InstrumentSession::runPreambles() {
    // Set before the first preamble runs: its own exchanges must not start the preambles again.
    if (m_preamblesDone || !m_running) co_return;
    m_preamblesDone = true;
    m_preambles.removeIf([](const PreambleEntry& entry) { return !entry.owner; });
    // A copy is iterated, so a preamble that adds another does not disturb the loop. The borrowed
    // handle lets preambles exchange without ending the operation or seeing its stop request.
    const QList<PreambleEntry> preambles = m_preambles;
    Operation borrowed(this, true);
    for (const PreambleEntry& entry : preambles) {
        // The owner is checked again because an earlier preamble's awaits may have destroyed it.
        if (entry.owner) co_await entry.run(borrowed);
    }
}

void InstrumentSession::deleteWhenIdle(QObject* window) {
    if (!window) return;
    // Deleting the window that owns the running operation is deferred: its stop is requested and
    // end() deletes it once the operation finishes.
    if (m_running && m_owner == window) {
        requestStop(window);
        if (!m_deleteAfterOperation.contains(window)) m_deleteAfterOperation << window;
        return;
    }
    window->deleteLater();
}

// Cancels a deferred deletion, for a window that is to stay after all.
void InstrumentSession::keep(QObject* window) { m_deleteAfterOperation.removeAll(window); }

void InstrumentSession::requestStop(QObject* owner) {
    // Only the owner of the running operation can stop it.
    if (m_running && owner && m_owner == owner) m_stopRequested = true;
}

bool InstrumentSession::beginExchange() {
    if (m_exchanging) return false;
    m_exchanging = true;
    // Cleared so a loss before this exchange does not spoil its reply.
    m_lineLost = false;
    return true;
}

namespace {
// Where a driver sends, whatever its family: a probe of another family on the same port is the
// same line.
QString lineOf(Instrument& driver) { return driver.lineKey(); }

QCoro::Task<Reply> commandReply(Instrument& driver, QString command, ExchangeOptions options) {
    co_return Reply::fromCommand(co_await driver.exchange(std::move(command), options));
}

QCoro::Task<Reply> identityReply(Instrument& driver) {
    co_return Reply::fromLink(co_await driver.identification());
}

QCoro::Task<Reply> readingReply(Instrument& driver) {
    co_return Reply::fromLink(co_await driver.reading());
}

// How an exchange ended, as the log shows it.
QString outcomeOf(const Reply& reply, const ExchangeOptions& options) {
    QString text;
    switch (reply.status()) {
    case Reply::Status::Accepted:
        text = QStringLiteral("accepted *0");
        break;
    case Reply::Status::Refused:
        // A refusal with no code shows as *0.
        text = QStringLiteral("refused *%1").arg(reply.code().value_or(0));
        break;
    case Reply::Status::Answered:
        text = QStringLiteral("answered");
        break;
    case Reply::Status::TimedOut:
        text = QStringLiteral("timed out: no whole reply within %1 s").arg(options.timeoutS);
        break;
    case Reply::Status::Busy:
        text = QStringLiteral("busy: another exchange was under way, nothing sent");
        break;
    case Reply::Status::NoLink:
        // A command sent without waiting ends here too; so does one with no port to go to.
        text = options.waitForAck ? QStringLiteral("no link: nothing came back")
                                  : QStringLiteral("no reply asked for");
        break;
    case Reply::Status::DeviceUnavailable:
        text = QStringLiteral("device unavailable");
        break;
    case Reply::Status::PortLost:
        text = QStringLiteral("port lost");
        break;
    case Reply::Status::Stopped:
        text = QStringLiteral("stopped, nothing sent");
        break;
    }
    if (reply.outOfStep()) text += QStringLiteral("; line out of step");
    if (reply.previousInDoubt())
        text += QStringLiteral("; the answer taken for the command before is in doubt");
    return text;
}

Reply outOfStepReply(bool previousInDoubt) {
    // An out-of-step refusal looks like a waited time-out with no text, flagged out of step.
    Reply reply =
        Reply::fromLink({.status = LinkReply::Status::TimedOut, .text = {}, .waited = true});
    reply.setOutOfStep(true);
    reply.setPreviousInDoubt(previousInDoubt);
    return reply;
}
}  // namespace

// Leaving a protected mode goes out even when the line could not be put back in step.
QCoro::Task<Reply> leaveExchange(InstrumentSession& session, Instrument& driver, QString command,
                                 ExchangeOptions options) {
    InstrumentSession::Request request{command, options};
    // evenOutOfStep lets the leave command go out after a failed resynchronisation, and calling
    // session.exchange directly skips the stop check in exchangeThrough.
    request.evenOutOfStep = true;
    const InstrumentSession::Run run = [&driver, command, options] {
        return commandReply(driver, command, options);
    };
    co_return co_await session.exchange(driver, request, run);
}

void InstrumentSession::logEnd(Instrument& driver, const QString& command,
                               const QString& outcome) {
    // An empty command logs the outcome alone.
    const QString text = command.isEmpty() ? outcome : command + QStringLiteral(": ") + outcome;
    m_log.add(ExchangeLog::Event::Ended, driver.linkName(), text);
}

QCoro::Task<Reply> InstrumentSession::exchange(Instrument& driver, const Request& request,
                                               const Run& run) {
    Reply reply = co_await exchangeInStep(driver, request, run);
    // Reset after every exchange, so watchReply stops reporting until expectLines is called again.
    m_expectedLines = 0;
    m_lastStatus = reply.status();
    // Probes of other drivers during a search leave the status line alone.
    if (&driver == m_driver.get()) refreshLink();
    co_return reply;
}

QCoro::Task<Reply> InstrumentSession::exchangeInStep(Instrument& driver, const Request& request,
                                                     const Run& run) {
    // Busy is checked before the preambles run and again after, since awaiting them lets another
    // exchange begin meanwhile.
    if (m_exchanging) {
        logEnd(driver, request.command, outcomeOf(Reply::busy(), request.options));
        co_return Reply::busy();
    }
    co_await runPreambles();
    if (!beginExchange()) {
        logEnd(driver, request.command, outcomeOf(Reply::busy(), request.options));
        co_return Reply::busy();
    }
    // Clears the exchanging flag on every return path below.
    const auto done = qScopeGuard([this] { m_exchanging = false; });
    const QString line = lineOf(driver);
    // The operation's own instrument keeps its USB adapter open between exchanges; a
    // search's probe of one adapter after another closes each again, as before.
    m_link.usbHold = &driver == m_driver.get();
    // A command that must go out anyway does not wait for another try at a line that has
    // already failed to come back in this operation.
    const bool tryAgain = !(request.evenOutOfStep && m_resynchroniseFailed);
    // (No co_await inside && or ||: GCC 12 evaluates it whatever the operands before it say.)
    if (m_outOfStep && m_outOfStepLine == line && tryAgain) {
        // An out-of-step line is resynchronised before sending, unless this is a must-go command
        // and a resynchronisation already failed in this operation. If it fails, an ordinary
        // command is refused, while a must-go one still goes out.
        const bool backInStep = co_await resynchronise(driver);
        if (!backInStep && !request.evenOutOfStep) {
            logEnd(driver, request.command, QStringLiteral("not sent: the line is out of step"));
            co_return outOfStepReply(false);
        }
    }

    const QString linkName = driver.linkName();
    // The command is logged once the link has said whether it went out: a link that finds
    // stray input waiting sends nothing.
    qint64 sentAt = m_link.clock.monotonicMs();
    // sentAt was taken before run, so the Sent entry logged later carries the moment the command
    // went out.
    Reply reply = co_await run();
    bool previousInDoubt = false;
    // Stray input means the link sent nothing. The previous command becomes doubtful, the line is
    // marked out of step, and after a resynchronisation the command is run once more; stray input
    // a second time gives up with an out-of-step reply.
    if (m_link.step.hasStray()) {
        // Nothing was sent: the answer taken for the command before may have been this
        // input's first part. Back in step first, then the command goes out.
        m_log.add(ExchangeLog::Event::Dropped, linkName, m_link.step.takeStray());
        previousInDoubt = true;
        m_doubtfulCommand = m_lastCommand;
        m_outOfStep = true;
        m_outOfStepLine = line;
        // (Awaited into a local: GCC 12 breaks `if (!co_await ...) co_return ...;`.)
        const bool backInStep = co_await resynchronise(driver);
        if (!backInStep) {
            logEnd(driver, request.command, QStringLiteral("not sent: the line is out of step"));
            co_return outOfStepReply(true);
        }
        sentAt = m_link.clock.monotonicMs();
        reply = co_await run();
        const QString strayAgain = m_link.step.takeStray();
        if (strayAgain.size() > 0) {
            m_log.add(ExchangeLog::Event::Dropped, linkName, strayAgain);
            logEnd(driver, request.command, QStringLiteral("not sent: the line is out of step"));
            co_return outOfStepReply(true);
        }
    }
    // Input the link dropped is always taken away, but logged only when it is more than
    // whitespace.
    const QString dropped = std::exchange(m_link.dropped, QString());
    if (!dropped.trimmed().isEmpty()) m_log.add(ExchangeLog::Event::Dropped, linkName, dropped);
    m_log.add(ExchangeLog::Event::Sent, linkName, request.command, sentAt);
    const QString partial = std::exchange(m_link.partialReply, QString());
    // When the reply holds nothing heard, the partial reply is logged instead, so a time-out still
    // shows what arrived.
    const QString heard = reply.heard().isEmpty() ? partial : reply.heard();
    if (!heard.isEmpty()) m_log.add(ExchangeLog::Event::Received, linkName, heard);
    const ExchangeOptions& options = request.options;
    // The line step records every exchange that ran, with this request's options and the reply
    // text.
    m_link.step.exchanged(options.waitForAck, qint16(options.end), qint16(options.timeoutS),
                          reply.text(), m_link.clock.monotonicMs());
    m_lastCommand = request.command;

    // A line lost during the exchange overrides whatever reply came.
    if (m_lineLost) reply = Reply::portLost();
    // A time-out on a line that never answered is an empty port, not a late answer: a
    // search must not spend the resynchronisation's bound on every port it tries.
    const bool timedOut =
        reply.status() == Reply::Status::TimedOut && m_answeredLines.contains(line);
    const bool twoAnswers = LineStep::acknowledgementCount(reply.text()) > 1;
    // A line counts as answered only after a reply that did not fail and held at most one
    // acknowledgement.
    if (!reply.failed() && !twoAnswers) m_answeredLines.insert(line);
    // Only commands that wait for an acknowledgement can put the line out of step this way.
    // Example: a search probing a fresh port that times out leaves the line unmarked; the same
    // time-out on a port that answered before marks it out of step.
    if (options.waitForAck && (timedOut || twoAnswers)) {
        m_outOfStep = true;
        m_outOfStepLine = line;
        m_doubtfulCommand = request.command;
        reply.setOutOfStep(true);
    }
    // Also set on the retried reply, so the caller learns that the answer taken for the previous
    // command is doubtful.
    reply.setPreviousInDoubt(previousInDoubt);
    logEnd(driver, request.command, outcomeOf(reply, options));
    co_return reply;
}

// The moved-from handle is left null and unborrowed, so its destructor ends nothing.
InstrumentSession::Operation::Operation(Operation&& other) noexcept
    : m_session(std::exchange(other.m_session, nullptr)),
      m_borrowed(std::exchange(other.m_borrowed, false)) {}

InstrumentSession::Operation& InstrumentSession::Operation::operator=(Operation&& other) noexcept {
    if (this != &other) {
        // Assigning over an owning handle ends its operation first.
        if (m_session && !m_borrowed) m_session->end();
        m_session = std::exchange(other.m_session, nullptr);
        m_borrowed = std::exchange(other.m_borrowed, false);
    }
    return *this;
}

InstrumentSession::Operation::~Operation() {
    if (m_session && !m_borrowed) m_session->end();
}

Instrument* InstrumentSession::Operation::driver() const {
    return m_session ? m_session->m_driver.get() : nullptr;
}

LinkState& InstrumentSession::Operation::link() const { return m_session->m_link; }

QCoro::Task<Reply> InstrumentSession::Operation::exchange(QString command,
                                                         ExchangeOptions options) {
    // No session means the operation was refused; no driver gives a default reply.
    if (!m_session) co_return Reply::busy();
    Instrument* current = driver();
    if (!current) co_return Reply();
    co_return co_await exchangeThrough(*current, std::move(command), options);
}

bool InstrumentSession::Operation::stopRequested() const {
    // A preamble lent to the operation still sends what it owes (an output to standby).
    return m_session && !m_borrowed && m_session->m_stopRequested;
}

QCoro::Task<Reply> InstrumentSession::Operation::exchangeThrough(Instrument& probe, QString command,
                                                                ExchangeOptions options) {
    if (!m_session) co_return Reply::busy();
    // A stop request is checked before each exchange: nothing is sent and the log shows it as
    // stopped.
    if (stopRequested()) {
        m_session->logEnd(probe, command, outcomeOf(Reply::stopped(), options));
        co_return Reply::stopped();
    }
    const Request request{command, options};
    // The command and options are captured by value; probe is captured by reference and must
    // outlive the exchange.
    const Run run = [&probe, command, options] { return commandReply(probe, command, options); };
    co_return co_await m_session->exchange(probe, request, run);
}

QCoro::Task<QString> InstrumentSession::Operation::identification(Instrument& probe) {
    if (!m_session || stopRequested()) co_return QString();
    const Request request{QStringLiteral("*IDN?"), IdentifyOptions};
    const Run run = [&probe] { return identityReply(probe); };
    const Reply reply = co_await m_session->exchange(probe, request, run);
    // Busy and out-of-step replies give "", as do a refused or stopped operation, so the caller
    // sees them all as no identification.
    if (reply.status() == Reply::Status::Busy || reply.outOfStep()) co_return QString();
    co_return reply.text();
}

QCoro::Task<QString> InstrumentSession::Operation::reading() {
    Instrument* current = driver();
    if (!current || stopRequested()) co_return QString();  // also when the operation was refused
    // The driver reads by its link's own rule; the session only needs to know a reading went.
    const Request request{QStringLiteral("READ?"),
                          {.waitForAck = true, .timeoutS = 20, .end = PacketEnd::FirstLine}};
    const Run run = [current] { return readingReply(*current); };
    // These options feed only the log and the line step; the reading itself goes out by the link's
    // own rule through readingReply.
    const Reply reply = co_await m_session->exchange(*current, request, run);
    // The text is returned whatever the status, so a failed reading comes back as whatever text
    // its reply held.
    co_return reply.text();
}

QCoro::Task<bool> InstrumentSession::Operation::settle() {
    Instrument* current = driver();
    // Reports true without looking when there is no driver or session, or when another exchange is
    // under way.
    if (!current || !m_session) co_return true;
    InstrumentSession& session = *m_session;
    if (!session.beginExchange()) co_return true;
    QString heard;
    {
        // The guard's scope ends before the line step is consulted, so the flag is clear again
        // right after the drain.
        const auto done = qScopeGuard([&session] { session.m_exchanging = false; });
        heard = co_await current->drain(ResynchroniseQuietMs);
    }
    LineStep& step = session.m_link.step;
    // strayBeforeSend decides whether what the drain heard counts as stray; if it does, it is
    // logged as dropped and the last command becomes the doubtful one.
    if (!step.strayBeforeSend(heard, session.m_link.clock.monotonicMs())) co_return true;
    session.m_log.add(ExchangeLog::Event::Dropped, current->linkName(), step.takeStray());
    markOutOfStep(session.m_lastCommand);
    co_return false;
}

void InstrumentSession::Operation::showProgress(int done, int total, const QString& text) {
    if (!m_session) return;
    emit m_session->progressed(m_session->m_owner,
                               {.done = done, .total = total, .text = text});
}

void InstrumentSession::Operation::showWait(const QString& text, int allowedS) {
    if (!m_session) return;
    // startedAtMs lets textAt count the seconds the wait has run.
    emit m_session->progressed(m_session->m_owner,
                               {.done = 0, .total = 0, .text = text, .allowedS = allowedS,
                                .startedAtMs = m_session->m_link.clock.monotonicMs()});
}

void InstrumentSession::Operation::expectLines(int lines, const QString& text) {
    if (!m_session) return;
    // The count holds only until the next exchange finishes, so it must be set just before the
    // exchange it describes.
    m_session->m_expectedLines = lines;
    m_session->m_expectedText = text;
    emit m_session->progressed(m_session->m_owner, {.done = 0, .total = lines, .text = text});
}

void InstrumentSession::Operation::showResult(const QString& text) {
    if (m_session) m_session->setResult(text);
}

void InstrumentSession::Operation::markOutOfStep(const QString& command) {
    if (!m_session) return;
    Instrument* current = driver();
    if (!current) return;
    m_session->m_outOfStep = true;
    m_session->m_outOfStepLine = lineOf(*current);
    m_session->m_doubtfulCommand = command;
}

ProtectedModes::SendFunction InstrumentSession::Operation::sender() {
    // The function captures this, so the Operation must outlive every call made through it.
    return [this](QString command, ExchangeOptions options) {
        return exchange(std::move(command), options);
    };
}

// driver() is null whenever m_session is, so the m_session dereference after || only runs with a
// session.
QCoro::Task<bool> InstrumentSession::Operation::enterSetup() {
    // Asked for from an event while an exchange waits: it belongs to nobody's operation.
    if (!driver() || m_session->m_exchanging) co_return false;
    InstrumentSession* session = m_session;
    // Stopped stands unless the mode command's exchange runs and records its own status for
    // noteModeCommand.
    session->m_lastStatus = Reply::Status::Stopped;
    const bool entered = co_await ProtectedModes::enterSetup(sender(), link().clock);
    session->noteModeCommand(SessionStatus::Mode::Setup);
    co_return entered;
}

QCoro::Task<bool> InstrumentSession::Operation::enterCalibration() {
    // Asked for from an event while an exchange waits: it belongs to nobody's operation.
    if (!driver() || m_session->m_exchanging) co_return false;
    InstrumentSession* session = m_session;
    session->m_lastStatus = Reply::Status::Stopped;
    const bool entered = co_await ProtectedModes::enterCalibration(sender(), link().clock);
    session->noteModeCommand(SessionStatus::Mode::Calibration);
    co_return entered;
}

QCoro::Task<bool> InstrumentSession::Operation::leaveProtected() {
    Instrument* current = driver();
    if (!current || m_session->m_exchanging) co_return false;
    // Leaving goes out even when the line could not be put back in step: an instrument left
    // in a protected mode is worse than one more command on a confused line.
    InstrumentSession* session = m_session;
    // Sends through leaveExchange, so leaving goes out even on an out-of-step line and even after
    // a stop request.
    const ProtectedModes::SendFunction leave = [session, current](QString command,
                                                                 ExchangeOptions options) {
        return leaveExchange(*session, *current, std::move(command), options);
    };
    session->m_lastStatus = Reply::Status::Stopped;
    const bool left = co_await ProtectedModes::leave(leave, link().clock);
    // The mode is noted whether or not leaving was accepted; the last status is what modeAfter
    // weighs.
    session->noteModeCommand(SessionStatus::Mode::Normal);
    co_return left;
}
