/*
 * Runs the serial exchange over a real pseudo-terminal and the system clock, so the waits in these
 * tests are real time. PtyInstrument holds the master side, logs every byte and answers each
 * CR-terminated command, while init stores the slave's path as serial port 1 so SerialControl
 * opens it through the settings-backed port table. The instrument reads only when its socket
 * notifier fires from the event loop, which is why the checks on received bytes use QTRY_. The
 * tests cover byte-exact transfer, a silent line, a device closed before an exchange and one
 * closed in the middle of a reply; the last two also require portLost to fire exactly once.
 */
#include "common/BlockingExchanges.h"
#include "common/MemorySettingsStore.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

// The instrument side of a pseudo-terminal, answering each CR-terminated command.
class PtyInstrument : public QObject {
public:
    // Opens a master, grants and unlocks its slave, and puts both ends in raw mode; it returns
    // false at the first failed open, grant or unlock so init can skip the test.
    bool start() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return false;
        termios raw{};
        tcgetattr(m_master, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_master, TCSANOW, &raw);
        // A non-blocking master means the read in readMaster never stalls the event loop.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Keep the terminal raw for the program's side too: a CR must stay a CR.
        m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
        if (m_slave < 0) return false;
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        // Reads are driven by the event loop: the notifier fires whenever the master has data.
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
        return true;
    }
    ~PtyInstrument() override { stop(); }
    // Can be called more than once, since both descriptors go back to -1 after closing; the
    // destructor calls it again after a test already has. Closing the master makes the device
    // vanish for the program's side.
    void stop() {
        delete m_notifier;
        m_notifier = nullptr;
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
        m_slave = m_master = -1;
    }
    // Calls ptsname on the master each time, so the path means something only while the master is
    // open.
    QString slavePath() const { return QString::fromLatin1(ptsname(m_master)); }
    // Every byte the program wrote, including lone CRs and the CRs of empty commands.
    QByteArray received;
    // Returns the reply to one command; an empty reply writes nothing back.
    std::function<QByteArray(const QByteArray&)> answer;

private:
    // Reads up to 256 bytes into both logs, then splits m_pending at each CR, leaving bytes after
    // the last CR for the next read. Empty commands, such as the lone wake-up CR, never reach
    // answer.
    void readMaster() {
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // Zero or negative covers both no data and a hung-up master.
        if (n <= 0) return;
        received.append(buf, n);
        m_pending.append(buf, n);
        qsizetype at;
        while ((at = m_pending.indexOf('\r')) >= 0) {
            const QByteArray command = m_pending.left(at);
            m_pending.remove(0, at + 1);
            if (answer && !command.isEmpty()) {
                const QByteArray reply = answer(command);
                if (!reply.isEmpty()) QVERIFY(::write(m_master, reply.constData(), reply.size()) > 0);
            }
        }
    }
    int m_master = -1;
    int m_slave = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

// The serial exchange over a real pseudo-terminal and QSerialPort, on the real clock.
class TestSerialPty : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exchangeGoesOverTheWireByteForByte();
    void aSilentLineTimesOutAndTheNextExchangeStillWorks();
    void aVanishedDeviceClosesThePortOnce();
    void aDeviceVanishingMidReplyEndsTheExchangeAtOnce();

private:
    SystemClock m_clock;
    MemorySettingsStore m_settings;
    std::unique_ptr<PtyInstrument> m_instrument;
    std::unique_ptr<SystemSerialPortTable> m_table;
    std::unique_ptr<SerialControl> m_port;
    std::unique_ptr<LinkState> m_link;
};

void TestSerialPty::init() {
    m_instrument = std::make_unique<PtyInstrument>();
    // QSKIP ends the test here on machines that cannot make pseudo-terminals.
    if (!m_instrument->start()) QSKIP("no pseudo-terminals on this machine");
    // Port 1's device is the slave, so the port table and SerialControl find it through these
    // settings.
    m_settings.write(SettingsKeys::serialPortKey(1), m_instrument->slavePath());
    m_table = std::make_unique<SystemSerialPortTable>(m_settings);
    m_port = std::make_unique<SerialControl>(*m_table, m_clock);
    m_link = std::make_unique<LinkState>(m_clock);
}

// Objects go in reverse order of use: the port, built on the table, goes before the table, and the
// instrument goes last so the terminal outlives the port on it.
void TestSerialPty::cleanup() {
    m_port.reset();
    m_table.reset();
    m_link.reset();
    m_instrument.reset();
}

void TestSerialPty::exchangeGoesOverTheWireByteForByte() {
    m_instrument->answer = [](const QByteArray& command) -> QByteArray {
        if (command == "T") return QByteArray("2.14\r\nSN1\r\n2614\r\n10 \xF4\r\n*0\r\n");
        return "*1\r\n";
    };
    // deviceName already gives the slave path before the port has ever been opened.
    QCOMPARE(m_port->deviceName(), m_instrument->slavePath());
    const QString reply = Blocking::serialExchange(*m_link, *m_port, QStringLiteral("T"),
                                                        true, 5, 1);
    QCOMPARE(reply, QString::fromLatin1("2.14\rSN1\r2614\r10 \xF4\r*0\r"));
    // QTRY_ because the instrument sees the bytes only when its notifier runs; the lone CR ahead
    // of T is the wake-up sent when this first exchange opens the port.
    QTRY_COMPARE(m_instrument->received, QByteArray("\rT\r"));
    QVERIFY(m_port->PortOpen());
    QCOMPARE(m_port->deviceName(), m_instrument->slavePath());  // the path, open or closed
}

void TestSerialPty::aSilentLineTimesOutAndTheNextExchangeStillWorks() {
    m_instrument->answer = [](const QByteArray& command) -> QByteArray {
        return command == "quiet" ? QByteArray() : QByteArray("*0\r\n");
    };
    QCOMPARE(Blocking::serialExchange(*m_link, *m_port, QStringLiteral("quiet"), true, 1, 1),
             QStringLiteral("TIMEOUT"));
    // A time-out alone leaves the port open, and the next exchange reuses it.
    QVERIFY(m_port->PortOpen());
    QCOMPARE(Blocking::serialExchange(*m_link, *m_port, QStringLiteral("next"), true, 2, 1),
             QStringLiteral("*0\r"));
}

void TestSerialPty::aVanishedDeviceClosesThePortOnce() {
    m_instrument->answer = [](const QByteArray&) { return QByteArray(); };
    QVERIFY(m_port->setPortOpen(true));
    QSignalSpy lost(m_port.get(), &SerialControl::portLost);
    // Both pty ends close before the exchange, so the device under the open port is gone.
    m_instrument->stop();
    const QString reply =
        Blocking::serialExchange(*m_link, *m_port, QStringLiteral("T"), true, 3, 1);
    // An empty reply or TIMEOUT both pass; the checks that count are that the port closes and
    // portLost fires once.
    QVERIFY(reply == QStringLiteral("TIMEOUT") || reply.isEmpty());
    QTRY_VERIFY(!m_port->PortOpen());
    QCOMPARE(lost.count(), 1);
}

void TestSerialPty::aDeviceVanishingMidReplyEndsTheExchangeAtOnce() {
    // Half a reply, then the far side closes: the terminal hangs up and reads as nothing for
    // ever, which must not be polled until the time-out runs out.
    PtyInstrument* instrument = m_instrument.get();
    m_instrument->answer = [instrument](const QByteArray&) {
        // The timer fires 100 ms after the partial reply and runs stop from the event loop while
        // the exchange is waiting.
        QTimer::singleShot(100, instrument, [instrument] { instrument->stop(); });
        return QByteArray("1.00");
    };
    QVERIFY(m_port->setPortOpen(true));
    QSignalSpy lost(m_port.get(), &SerialControl::portLost);
    QElapsedTimer took;
    took.start();
    const QString reply =
        Blocking::serialExchange(*m_link, *m_port, QStringLiteral("CAL:PRINT 1"), true, 5, 1);
    QCOMPARE(reply, QStringLiteral("TIMEOUT"));
    // Two seconds, well under the 5 s time-out, shows the hang-up ended the wait.
    QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!m_port->PortOpen());
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(TestSerialPty)
#include "tst_serial_pty.moc"
