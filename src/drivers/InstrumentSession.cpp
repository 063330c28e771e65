#include "InstrumentSession.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include "Communication.h"
#include "IDVM.h"
#include "link/LinkState.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/WireLog.h"

InstrumentSession::InstrumentSession(std::unique_ptr<IDVM>& driver, LinkState& link,
                                     SerialControl* dvm1, QObject* parent)
    : QObject(parent), m_driver(driver), m_link(link) {
    if (dvm1) {
        connect(dvm1, &SerialControl::portLost, this, [this] {
            if (m_exchanging) m_portLost = true;
        });
    }
}

InstrumentSession::~InstrumentSession() = default;

InstrumentSession::Operation InstrumentSession::begin(QObject* owner) {
    if (m_running) return Operation();
    m_running = true;
    m_owner = owner;
    m_preamblesDone = false;
    emit busyChanged(true);
    return Operation(this, false);
}

void InstrumentSession::end() {
    m_link.usbHold = false;
    Communication::ReleaseUsbDevice(m_link);
    m_resynchroniseFailed = false;
    m_running = false;
    m_owner = nullptr;
    emit busyChanged(false);
    const QList<QPointer<QObject>> closed = std::exchange(m_deleteAfterOperation, {});
    for (const QPointer<QObject>& window : closed) {
        if (window) window->deleteLater();
    }
}

void InstrumentSession::addPreamble(QObject* owner, Preamble preamble) {
    m_preambles.append({owner, std::move(preamble)});
}

void InstrumentSession::runPreambles() {
    if (m_preamblesDone || m_inPreamble || !m_running) return;
    m_preamblesDone = true;
    m_inPreamble = true;
    const auto done = qScopeGuard([this] { m_inPreamble = false; });
    m_preambles.removeIf([](const PreambleEntry& entry) { return !entry.owner; });
    const QList<PreambleEntry> preambles = m_preambles;
    Operation borrowed(this, true);
    for (const PreambleEntry& entry : preambles) {
        if (entry.owner) entry.run(borrowed);
    }
}

void InstrumentSession::deleteWhenIdle(QObject* window) {
    if (!window) return;
    if (m_running && m_owner == window) {
        if (!m_deleteAfterOperation.contains(window)) m_deleteAfterOperation << window;
        return;
    }
    window->deleteLater();
}

void InstrumentSession::keep(QObject* window) { m_deleteAfterOperation.removeAll(window); }

template <typename Fn>
auto InstrumentSession::guarded(Fn&& fn) -> std::optional<decltype(fn())> {
    // The operation's own code lets window events run only inside its exchanges; an exchange
    // asked for from one of those events belongs to nobody's operation.
    if (m_exchanging) return std::nullopt;
    runPreambles();
    m_exchanging = true;
    m_portLost = false;
    m_link.UsbLost = false;
    const auto done = qScopeGuard([this] { m_exchanging = false; });
    return fn();
}

namespace {
// Where a driver sends, whatever its family: a probe of another family on the same port is the
// same line.
QString lineOf(IDVM& driver) { return driver.LineKey(); }

Reply outOfStepReply(bool previousInDoubt) {
    Reply reply = Reply::fromText(QStringLiteral("TIMEOUT"));
    reply.setOutOfStep(true);
    reply.setPreviousInDoubt(previousInDoubt);
    return reply;
}
}  // namespace

std::optional<qsizetype> InstrumentSession::LineCheck::answerEnd(const QString& text) const {
    // Lines with their ends, so that what follows the answer can be told apart.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]+"));
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    qsizetype from = 0;
    bool clockSeen = false;
    while (from < text.size()) {
        const QRegularExpressionMatch end = lineEnd.match(text, from);
        if (!end.hasMatch()) return std::nullopt;  // the last line is not complete yet
        const QString line = text.mid(from, end.capturedStart() - from).trimmed();
        from = end.capturedEnd();
        if (usesInformation) {
            if (clock.match(line).hasMatch())
                clockSeen = true;
            else if (clockSeen && line == QLatin1String("*0"))
                return from;
            else if (!line.isEmpty())
                clockSeen = false;
        } else if (line.contains(QStringLiteral("Belvoraxen")) && line.count(u',') >= 2) {
            return from;
        }
    }
    return std::nullopt;
}

bool InstrumentSession::resynchronise(IDVM& driver) {
    // The query must not be the command whose answer is in doubt: a second copy of that answer
    // would be taken for the query's.
    LineCheck check;
    check.usesInformation = m_doubtfulCommand.trimmed() == QLatin1String("*IDN?");

    m_link.step.setResynchronising(true);
    const auto resynchronised = qScopeGuard([this] { m_link.step.setResynchronising(false); });
    Clock& clock = m_link.clock;
    const qint64 giveUpAt = clock.monotonicMs() + ResynchroniseTalkMs;
    // An instrument busy with a late answer also leaves the queries unanswered until it is
    // done, so a long silence is waited out; once a resynchronisation has failed in this
    // operation, the instrument is taken as gone and a short silence ends the next.
    const qint64 silenceLimitMs =
        m_resynchroniseFailed ? ResynchroniseSilenceAfterFailureMs : ResynchroniseSilenceMs;
    qint64 lastHeardAt = clock.monotonicMs();
    while (clock.monotonicMs() < giveUpAt && clock.monotonicMs() - lastHeardAt < silenceLimitMs) {
        const QString query = check.usesInformation ? QStringLiteral("T") : QStringLiteral("*IDN?");
        const int timeoutS = check.usesInformation ? 5 : 2;
        // The query goes out once; then everything that arrives is collected until its answer
        // is among it. Sending it again meanwhile would cut its own answer off at the send.
        const qint64 sentAt = clock.monotonicMs();
        QString heard =
            driver.SendString(query, true, qint16(timeoutS), check.usesInformation ? 1 : 0);
        if (m_portLost || m_link.UsbLost) return false;
        const Reply sent = Reply::fromText(heard);
        // No port, no adapter, no device: there is no line to put back in step.
        if (sent.failed() && sent.status() != Reply::Status::TimedOut &&
            clock.monotonicMs() == sentAt)
            break;
        if (sent.failed()) heard.clear();
        qint64 quietSince = clock.monotonicMs();
        std::optional<qsizetype> end = check.answerEnd(heard);
        while (!end && clock.monotonicMs() < giveUpAt &&
               clock.monotonicMs() - quietSince < qint64(timeoutS) * 1000) {
            const qint64 askedAt = clock.monotonicMs();
            const QString more = driver.DrainInput(ResynchroniseQuietMs);
            // A link with nothing to drain answers at once; the wait is still owed.
            if (clock.monotonicMs() == askedAt) clock.sleep(ResynchroniseQuietMs);
            if (more.isEmpty()) continue;
            heard += more;
            quietSince = lastHeardAt = clock.monotonicMs();
            end = check.answerEnd(heard);
        }
        if (!heard.trimmed().isEmpty()) lastHeardAt = clock.monotonicMs();
        if (!end) continue;
        // The query's answer has come, and the instrument answers in order; what still
        // arrives after it belongs to no command and starts the search again.
        const QString after = heard.mid(*end) + driver.DrainInput(ResynchroniseQuietMs);
        if (LineStep::onlyAcknowledgements(after)) {
            qCInfo(lcWire) << "line back in step after" << m_doubtfulCommand;
            m_outOfStep = false;
            m_resynchroniseFailed = false;
            return true;
        }
        // More came after the answer: perhaps this query's answers come twice too.
        check.usesInformation = !check.usesInformation;
    }
    qCWarning(lcWire) << "line could not be put back in step after" << m_doubtfulCommand;
    m_resynchroniseFailed = true;
    return false;
}

Reply InstrumentSession::exchange(IDVM& driver, const Request& request,
                                  const std::function<QString()>& run) {
    const auto outcome = guarded([&]() -> Reply {
        const QString line = lineOf(driver);
        // The operation's own instrument keeps its USB adapter open between exchanges; a
        // search's probe of one adapter after another closes each again, as before.
        m_link.usbHold = &driver == m_driver.get();
        // A command that must go out anyway does not wait for another try at a line that has
        // already failed to come back in this operation.
        const bool tryAgain = !(request.evenOutOfStep && m_resynchroniseFailed);
        if (m_outOfStep && m_outOfStepLine == line && tryAgain && !resynchronise(driver) &&
            !request.evenOutOfStep)
            return outOfStepReply(false);

        QString text = run();
        bool previousInDoubt = false;
        if (m_link.step.hasStray()) {
            // Nothing was sent: the answer taken for the command before may have been this
            // input's first part. Back in step first, then the command goes out.
            m_link.step.takeStray();
            previousInDoubt = true;
            m_doubtfulCommand = m_lastCommand;
            m_outOfStep = true;
            m_outOfStepLine = line;
            if (!resynchronise(driver)) return outOfStepReply(true);
            text = run();
            if (m_link.step.takeStray().size() > 0) return outOfStepReply(true);
        }
        m_link.step.exchanged(request.waitForAck, request.packetEnd, request.timeout, text,
                              m_link.clock.monotonicMs());
        m_lastCommand = request.command;

        Reply reply = (m_portLost || m_link.UsbLost) ? Reply::portLost() : Reply::fromText(text);
        // A time-out on a line that never answered is an empty port, not a late answer: a
        // search must not spend the resynchronisation's bound on every port it tries.
        const bool timedOut =
            reply.status() == Reply::Status::TimedOut && m_answeredLines.contains(line);
        const bool twoAnswers = LineStep::acknowledgementCount(text) > 1;
        if (!reply.failed() && !twoAnswers) m_answeredLines.insert(line);
        if (request.waitForAck && (timedOut || twoAnswers)) {
            m_outOfStep = true;
            m_outOfStepLine = line;
            m_doubtfulCommand = request.command;
            reply.setOutOfStep(true);
        }
        reply.setPreviousInDoubt(previousInDoubt);
        return reply;
    });
    return outcome ? *outcome : Reply::busy();
}

InstrumentSession::Operation::Operation(Operation&& other) noexcept
    : m_session(std::exchange(other.m_session, nullptr)),
      m_borrowed(std::exchange(other.m_borrowed, false)) {}

InstrumentSession::Operation& InstrumentSession::Operation::operator=(Operation&& other) noexcept {
    if (this != &other) {
        if (m_session && !m_borrowed) m_session->end();
        m_session = std::exchange(other.m_session, nullptr);
        m_borrowed = std::exchange(other.m_borrowed, false);
    }
    return *this;
}

InstrumentSession::Operation::~Operation() {
    if (m_session && !m_borrowed) m_session->end();
}

IDVM* InstrumentSession::Operation::driver() const {
    return m_session ? m_session->m_driver.get() : nullptr;
}

LinkState& InstrumentSession::Operation::link() const { return m_session->m_link; }

Reply InstrumentSession::Operation::send(const QString& command, bool waitForAck, qint16 timeout,
                                         qint16 packetEnd) {
    if (!m_session) return Reply::busy();
    IDVM* current = driver();
    if (!current) return Reply();
    return sendThrough(*current, command, waitForAck, timeout, packetEnd);
}

Reply InstrumentSession::Operation::sendThrough(IDVM& probe, const QString& command,
                                                bool waitForAck, qint16 timeout, qint16 packetEnd) {
    if (!m_session) return Reply::busy();
    return m_session->exchange(probe, {command, waitForAck, timeout, packetEnd}, [&] {
        return probe.SendString(command, waitForAck, timeout, packetEnd);
    });
}

QString InstrumentSession::Operation::identify(IDVM& probe) {
    if (!m_session) return QString();
    const Reply reply = m_session->exchange(probe, {QStringLiteral("*IDN?"), true, 2, 0},
                                            [&] { return probe.Identify(); });
    if (reply.status() == Reply::Status::Busy || reply.outOfStep()) return QString();
    return reply.text();
}

QString InstrumentSession::Operation::read() {
    IDVM* current = driver();
    if (!current) return QString();  // also when the operation was refused
    // The driver reads by its link's own rule; the session only needs to know a reading went.
    return m_session
        ->exchange(*current, {QStringLiteral("READ?"), true, 20, 0},
                   [&] { return current->Read(); })
        .text();
}

bool InstrumentSession::Operation::settled() {
    IDVM* current = driver();
    if (!current || !m_session) return true;
    const auto heard =
        m_session->guarded([&] { return current->DrainInput(ResynchroniseQuietMs); });
    LineStep& step = m_session->m_link.step;
    if (!heard || !step.strayBeforeSend(*heard, m_session->m_link.clock.monotonicMs())) return true;
    step.takeStray();
    markOutOfStep(m_session->m_lastCommand);
    return false;
}

void InstrumentSession::Operation::markOutOfStep(const QString& command) {
    if (!m_session) return;
    IDVM* current = driver();
    if (!current) return;
    m_session->m_outOfStep = true;
    m_session->m_outOfStepLine = lineOf(*current);
    m_session->m_doubtfulCommand = command;
}

Communication::SendFunction InstrumentSession::Operation::sender() {
    return [this](const QString& command, bool waitForAck, qint16 timeout, qint16 packetEnd) {
        return send(command, waitForAck, timeout, packetEnd).text();
    };
}

bool InstrumentSession::Operation::enterSetupMode() {
    if (!driver()) return false;
    return Communication::EnterSetupMode(sender(), link().clock);
}

bool InstrumentSession::Operation::enterCalibrationMode() {
    if (!driver()) return false;
    return Communication::EnterCalibrationMode(sender(), link().clock);
}

bool InstrumentSession::Operation::leaveProtectedMode() {
    IDVM* current = driver();
    if (!current) return false;
    // Leaving goes out even when the line could not be put back in step: an instrument left
    // in a protected mode is worse than one more command on a confused line.
    const auto leave = [this, current](const QString& command, bool waitForAck, qint16 timeout,
                                       qint16 packetEnd) {
        Request request{command, waitForAck, timeout, packetEnd};
        request.evenOutOfStep = true;
        return m_session
            ->exchange(*current, request,
                       [&] { return current->SendString(command, waitForAck, timeout, packetEnd); })
            .text();
    };
    return Communication::LeaveProtectedMode(leave, link().clock);
}
