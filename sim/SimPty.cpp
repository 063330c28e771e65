#include "sim/SimPty.h"

#include "platform/Clock.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace {
// Bytes nobody reads are lost on a real line too; keep only this much waiting.
constexpr qsizetype MaxOutbox = 64 * 1024;
constexpr int RetryAfterHangupMs = 50;
// How often, and how long at most, a vanishing device waits for the program to read what it
// already sent.
constexpr int VanishPollMs = 2;
constexpr int VanishPolls = 100;
}  // namespace

SimPty::SimPty(SimInstrument& instrument, Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_engine(instrument, clock) {
    m_engine.setSink([this](const QByteArray& bytes) { write(bytes); });
    m_engine.setVanishHandler([this] { vanishOnceRead(VanishPolls); });
}

SimPty::~SimPty() { stop(); }

#ifdef Q_OS_UNIX

namespace {
bool makeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}
}  // namespace

bool SimPty::start() {
    if (m_master >= 0) return true;
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) return false;
    const char* name = nullptr;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || !(name = ptsname(m_master)) ||
        !makeRaw(m_master)) {
        stop();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Holding the slave open keeps the master readable (no EIO while the program has not
    // opened it yet) and keeps the raw settings: with the terminal's defaults the program's
    // CR would arrive as LF and every LF of a reply would grow a CR.
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0 || !makeRaw(m_slave)) {
        stop();
        return false;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flushOutbox(); });
    ++m_session;
    m_engine.restart();
    return true;
}

void SimPty::vanishOnceRead(int pollsLeft) {
    if (m_master < 0) return;
    // Closing the terminal throws away what the program has not read yet, but a device that
    // goes mid-reply has put its first characters on the wire: they stay readable. The first
    // look comes a poll later, since written bytes reach the program's side of the terminal
    // a moment after the write. A program that does not read gets the hang-up regardless.
    if (pollsLeft > 0 &&
        (pollsLeft == VanishPolls || !m_outbox.isEmpty() || unreadByProgram() > 0)) {
        const quint64 session = m_session;
        m_clock.callAfter(VanishPollMs, this, [this, session, pollsLeft] {
            if (session == m_session) vanishOnceRead(pollsLeft - 1);
        });
        return;
    }
    stop();
    emit vanished();
}

qsizetype SimPty::unreadByProgram() const {
    // Our own slave end shares the terminal's input queue with the program's.
    int waiting = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

void SimPty::stop() {
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = m_master = -1;
    m_slavePath.clear();
    m_outbox.clear();
    m_engine.restart();
}

void SimPty::readMaster() {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_engine.receive(QByteArray(buffer, static_cast<qsizetype>(n)));
            if (m_master < 0) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // A hang-up (EIO) keeps the master readable; look again a little later rather
        // than spin on it.
        if (m_readNotifier) {
            m_readNotifier->setEnabled(false);
            QSocketNotifier* notifier = m_readNotifier;
            m_clock.callAfter(RetryAfterHangupMs, notifier,
                              [notifier] { notifier->setEnabled(true); });
        }
        return;
    }
}

void SimPty::write(const QByteArray& bytes) {
    if (m_master < 0) return;
    m_outbox += bytes;
    if (m_outbox.size() > MaxOutbox) m_outbox.remove(0, m_outbox.size() - MaxOutbox);
    flushOutbox();
}

void SimPty::flushOutbox() {
    while (m_master >= 0 && !m_outbox.isEmpty()) {
        const ssize_t n = ::write(m_master, m_outbox.constData(),
                                  static_cast<size_t>(m_outbox.size()));
        if (n > 0) {
            m_outbox.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full terminal buffer empties when the program reads; any other failure will not
        // mend, and a notifier left on for it would fire without end.
        if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) m_outbox.clear();
        break;
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_outbox.isEmpty());
}

#else

bool SimPty::start() { return false; }
void SimPty::stop() {}
void SimPty::vanishOnceRead(int) {}
qsizetype SimPty::unreadByProgram() const { return 0; }
void SimPty::readMaster() {}
void SimPty::write(const QByteArray&) {}
void SimPty::flushOutbox() {}

#endif
