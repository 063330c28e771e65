#include "InstrumentSession.h"

#include "Communication.h"
#include "IDVM.h"
#include "link/LinkState.h"
#include "platform/SerialControl.h"

#include <QScopeGuard>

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

Reply InstrumentSession::exchange(const std::function<QString()>& run) {
    const auto text = guarded(run);
    if (!text) return Reply::busy();
    if (m_portLost || m_link.UsbLost) return Reply::portLost();
    return Reply::fromText(*text);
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
                                                bool waitForAck, qint16 timeout,
                                                qint16 packetEnd) {
    if (!m_session) return Reply::busy();
    return m_session->exchange(
        [&] { return probe.SendString(command, waitForAck, timeout, packetEnd); });
}

QString InstrumentSession::Operation::identify(IDVM& probe) {
    if (!m_session) return QString();
    const Reply reply = m_session->exchange([&] { return probe.Identify(); });
    return reply.status() == Reply::Status::Busy ? QString() : reply.text();
}

QString InstrumentSession::Operation::read() {
    IDVM* current = driver();
    if (!current) return QString();  // also when the operation was refused
    return m_session->exchange([&] { return current->Read(); }).text();
}

bool InstrumentSession::Operation::enterSetupMode() {
    IDVM* current = driver();
    if (!current) return false;
    return m_session->guarded([&] { return Communication::EnterSetupMode(*current, link()); })
        .value_or(false);
}

bool InstrumentSession::Operation::enterCalibrationMode() {
    IDVM* current = driver();
    if (!current) return false;
    return m_session->guarded([&] { return Communication::EnterCalibrationMode(*current, link()); })
        .value_or(false);
}

bool InstrumentSession::Operation::leaveProtectedMode() {
    IDVM* current = driver();
    if (!current) return false;
    return m_session->guarded([&] { return Communication::LeaveProtectedMode(*current, link()); })
        .value_or(false);
}
