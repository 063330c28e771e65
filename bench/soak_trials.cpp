#include "common/BlockingExchanges.h"
#include "common/VirtualClock.h"
#include "soak_trials.h"

#include "common/MemorySettingsStore.h"
#include "drivers/Instrument.h"
#include "drivers/InstrumentSession.h"
#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimLineEngine.h"
#include "sim/SimPty.h"

#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QMap>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace Soak {
namespace {

// The exchange waits this long after opening the port, before its first command.
constexpr int OpenWaitMs = 200;
// The late and stream trials end only once everything of theirs has crossed the line, so that
// a trial's leftovers never meet the next trial's commands.
constexpr int AfterLastCharacterMs = 300;
// A second report of the same loss would come from the events right after the first.
constexpr int LossReportSettleMs = 200;
constexpr int Baud = 9600;

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 lineTimeMs(qsizetype characters, int baud) {
    return baud <= 0 ? 0 : (qint64(characters) * 10 * 1000 + baud - 1) / baud;
}

using Fields = QList<QPair<QString, QString>>;

// One record a line: the type, then name=value pairs with the values percent-encoded, so that
// a reply with blanks or line ends stays one field.
void record(const char* type, const Fields& fields) {
    QByteArray line(type);
    for (const auto& [name, value] : fields)
        line += ' ' + name.toLatin1() + '=' + QUrl::toPercentEncoding(value.left(120));
    line += '\n';
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

QString number(double value) { return QString::number(value, 'f', 1); }

// Resident memory now and at its highest, in kB.
QPair<qint64, qint64> residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 rss = 0, peak = 0;
    if (!status.open(QIODevice::ReadOnly)) return {0, 0};
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto value = [&line] { return line.simplified().split(' ').value(1).toLongLong(); };
        if (line.startsWith("VmRSS:")) rss = value();
        if (line.startsWith("VmHWM:")) peak = value();
    }
    return {rss, peak};
}

// What a sound line answers to "CAL:PRINT n", as the exchange hands it out: the lines without
// their line ends, each followed by a CR. Every range with factors has an answer of its own.
class Answers {
public:
    Answers() {
        VirtualClock clock;
        SimInstrument instrument(SimFamily::Cal2600, clock);
        for (int range = 1; range <= SimCalFactors::Ranges; ++range) {
            if (SimCalFactors::factorCount(range) == 0) continue;
            QString reply = instrument.handle(command(range));
            m_lineCharacters.insert(range, reply.size());
            reply.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
            m_answers.insert(range, reply);
            m_ranges << range;
        }
    }
    static QString command(int range) { return QStringLiteral("CAL:PRINT %1").arg(range); }
    const QList<int>& ranges() const { return m_ranges; }
    QString answer(int range) const { return m_answers.value(range); }
    // The reply's characters on the wire, line ends included.
    qsizetype lineCharacters(int range) const { return m_lineCharacters.value(range); }
    int rangeWithAnswer(const QString& reply) const {
        for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it)
            if (it.value() == reply) return it.key();
        return 0;
    }

private:
    QList<int> m_ranges;
    QMap<int, QString> m_answers;
    QMap<int, qsizetype> m_lineCharacters;
};

// The instrument's end of the line runs on a thread of its own, as a device runs beside the
// program: a late answer lands, a stream flows and a terminal closes while the exchange sleeps,
// and an exchange that hangs cannot stop the instrument.
class InstrumentThread {
public:
    InstrumentThread() {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] {
            m_instrument = std::make_unique<SimInstrument>(SimFamily::Cal2600, m_clock);
            m_pty = std::make_unique<SimPty>(*m_instrument, m_clock);
            m_pty->setBaud(Baud);
            QObject::connect(m_pty.get(), &SimPty::vanished, [this] { m_vanishedAt = nowMs(); });
            QObject::connect(m_instrument.get(), &SimInstrument::exchanged,
                             [this] { m_heardAt = nowMs(); });
        });
    }
    ~InstrumentThread() {
        run([this] {
            m_pty.reset();
            m_instrument.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs fn on the instrument's thread and waits for it.
    void run(const std::function<void()>& fn) {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }
    // Only inside run().
    SimPty& pty() { return *m_pty; }
    // Opens a new terminal when the last one is gone; its path, "" when none could be opened.
    QString startTerminal() {
        QString path;
        run([this, &path] {
            if (m_pty->start()) path = m_pty->slavePath();
        });
        return path;
    }
    double vanishedAt() const { return m_vanishedAt; }
    double heardAt() const { return m_heardAt; }

private:
    QThread m_thread;
    QObject m_context;
    SystemClock m_clock;
    std::unique_ptr<SimInstrument> m_instrument;
    std::unique_ptr<SimPty> m_pty;
    std::atomic<double> m_vanishedAt{0};
    std::atomic<double> m_heardAt{0};
};

struct Outcome {
    QString reply;
    QString answer;  // own, failure, other, garbled
    double wallMs = 0;
};

class Runner {
public:
    explicit Runner(int total)
        : m_total(total), m_ports(m_settings), m_port(m_ports, m_clock), m_link(m_clock) {
        QObject::connect(&m_port, &SerialControl::portLost, [this] { ++m_losses; });
        m_driver = Instrument::forFamily(m_link, QStringLiteral("2600"));
        m_driver->setSerialPort(&m_port);
    }

    bool start() {
        const QString path = m_instrument.startTerminal();
        if (path.isEmpty()) return false;
        m_settings.write(SettingsKeys::serialPortKey(1), path);
        return true;
    }

    void vanish(int trial);
    void late(int trial);
    void stream(int trial);
    // The answer to the first command comes twice, or with stray lines after it; two more
    // commands follow, the last one able to put the second one's answer in doubt.
    // pauseMs: how long the program is idle after the first answer, before the next command.
    void misfit(int trial, const SimReplyShape& shape, const char* step, int pauseMs);
    // The trial's last exchange record, once nothing can put it in doubt any more.
    void flush();

private:
    Outcome exchange(int trial, const char* step, int range, int timeoutSeconds,
                     const Fields& extra = {});
    int pickRange(int trial, int salt) const {
        const QList<int>& ranges = m_answers.ranges();
        return ranges.at((trial * 7 + salt * 31) % ranges.size());
    }
    // Lets the port's events run meanwhile, as the program's windows would.
    void pause(double ms) {
        if (ms <= 0) return;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(ms + 0.5), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int m_total;
    Answers m_answers;
    InstrumentThread m_instrument;
    SystemClock m_clock;
    MemorySettingsStore m_settings;
    SystemSerialPortTable m_ports;
    SerialControl m_port;
    LinkState m_link;
    std::unique_ptr<Instrument> m_driver;
    InstrumentSession m_session{m_driver, m_link, &m_port};
    int m_losses = 0;
    // The last exchange's record, held until the next exchange has said whether the answer it
    // took was in doubt.
    std::optional<Fields> m_pending;
    // The last exchange put the answer taken by the one before it in doubt.
    bool m_previousDoubted = false;
};

void Runner::flush() {
    if (m_pending) record("exchange", *m_pending);
    m_pending.reset();
}

Outcome Runner::exchange(int trial, const char* step, int range, int timeoutSeconds,
                         const Fields& extra) {
    const qint16 timeout = static_cast<qint16>(timeoutSeconds);
    // An exchange after a failure first puts the line back in step: up to the session's talk
    // bound, and one more query that may have started just before it.
    const qint64 bound = Communication::exchangeBoundMs(timeout) + ResynchroniseTalkMs +
                         Communication::exchangeBoundMs(5) + ResynchroniseQuietMs;
    // The documented window: the time-out and one line wait, plus the open wait and the
    // longest pacing gap.
    const qint64 window =
        qint64(timeoutSeconds) * 1000 + 2000 + OpenWaitMs + Communication::pacingGapMs(0);
    record("start", {{"trial", QString::number(trial)},
                     {"step", QLatin1String(step)},
                     {"bound", QString::number(bound)}});
    const QString command = Answers::command(range);
    const double started = nowMs();
    Outcome outcome;
    Reply reply;
    {
        Operation op = m_session.begin(nullptr);
        reply = Blocking::send(op, command, true, timeout, 1);
    }
    outcome.reply = reply.text();
    outcome.wallMs = nowMs() - started;
    m_previousDoubted = reply.previousInDoubt();
    if (m_pending && reply.previousInDoubt()) {
        for (auto& [name, value] : *m_pending) {
            if (name == QLatin1String("answer")) value = QStringLiteral("doubted");
        }
    }
    flush();

    Fields fields = {{"trial", QString::number(trial)},
                     {"step", QLatin1String(step)},
                     {"command", command},
                     {"timeout", QString::number(timeoutSeconds)},
                     {"wall", number(outcome.wallMs)},
                     {"window", QString::number(window)},
                     {"bound", QString::number(bound)}};
    if (outcome.reply == m_answers.answer(range) && !reply.outOfStep()) {
        outcome.answer = QStringLiteral("own");
    } else if (outcome.reply.isEmpty() || reply.failed() || reply.outOfStep()) {
        outcome.answer = QStringLiteral("failure");
    } else if (const int other = m_answers.rangeWithAnswer(outcome.reply)) {
        outcome.answer = QStringLiteral("other");
        fields.append({QStringLiteral("of"), QString::number(other)});
    } else {
        outcome.answer = QStringLiteral("garbled");
        fields.append({QStringLiteral("reply"), outcome.reply});
    }
    fields.append({QStringLiteral("answer"), outcome.answer});
    m_pending = fields + extra;
    return outcome;
}

void Runner::vanish(int trial) {
    const int range = pickRange(trial, 0);
    const int next = pickRange(trial, 1);
    const qsizetype characters = m_answers.lineCharacters(range);
    // Somewhere inside the reply: at least its first character, never all of it.
    const int after = 1 + (trial * 37) % std::max<int>(1, int(characters) - 1);
    m_instrument.run([this, after] {
        m_instrument.pty().setFault(SimFault::Vanish);
        m_instrument.pty().setVanishAfterCharacters(after);
    });
    const int lossesBefore = m_losses;
    const Outcome gone =
        exchange(trial, "vanish", range, VanishTimeoutSeconds, {{"after", QString::number(after)}});
    const double endedAt = nowMs();
    pause(LossReportSettleMs);
    const double vanishedAt = m_instrument.vanishedAt();
    const bool vanished = vanishedAt > endedAt - gone.wallMs;
    const double afterVanishMs = vanished ? endedAt - vanishedAt : -1;

    m_instrument.run([this] {
        m_instrument.pty().setFault(SimFault::None);
        m_instrument.pty().setVanishAfterCharacters(-1);
    });
    const QString path = m_instrument.startTerminal();
    m_settings.write(SettingsKeys::serialPortKey(1), path);
    const Outcome again = exchange(trial, "new-terminal", next, VanishTimeoutSeconds);
    flush();
    record("trial", {{"trial", QString::number(trial)},
                     {"vanished", QString::number(int(vanished))},
                     {"after_vanish", number(afterVanishMs)},
                     {"losses", QString::number(m_losses - lossesBefore)},
                     {"next", again.answer}});
}

void Runner::late(int trial) {
    const int range = pickRange(trial, 0);
    int next = pickRange(trial, 1);
    if (next == range) next = pickRange(trial + 1, 1);
    const int lateMs = EarliestLateMs + int(qint64(LatestLateMs - EarliestLateMs) * trial /
                                            std::max(1, m_total - 1));
    m_instrument.run([this, lateMs] { m_instrument.pty().setReplyDelayMs(lateMs); });
    const Outcome first =
        exchange(trial, "late", range, ShortTimeoutSeconds, {{"late", QString::number(lateMs)}});
    const double heardAt = m_instrument.heardAt();
    m_instrument.run([this] { m_instrument.pty().setReplyDelayMs(0); });
    const Outcome second =
        exchange(trial, "next", next, ShortTimeoutSeconds,
                 {{"late", QString::number(lateMs)}, {"previous", QString::number(range)}});
    // Both answers share one wire, the late one first.
    const qint64 wire =
        lineTimeMs(m_answers.lineCharacters(range) + m_answers.lineCharacters(next), Baud);
    pause(heardAt + lateMs + wire + AfterLastCharacterMs - nowMs());
    flush();
    record("trial", {{"trial", QString::number(trial)},
                     {"late", QString::number(lateMs)},
                     {"first", first.answer},
                     {"next", second.answer}});
}

void Runner::stream(int trial) {
    const StreamKind& kind = StreamKinds[trial % StreamKindCount];
    const int variant = (trial / StreamKindCount) % 5;
    // Line streams at 9600 baud outlast the exchange's own streaming limit; the fast ones end
    // it by their size, the slow noise by its time-out. Each stops a little after that.
    int streamMs = 0;
    if (!kind.noise && kind.baud > 0) {
        streamMs =
            ShortTimeoutSeconds * 1000 * Communication::MaxStreamTimeouts + 300 + variant * 150;
    } else if (kind.baud > 0) {
        streamMs = 2400 + variant * 200;
    } else {
        streamMs = 400 + variant * 300;
    }
    const int range = pickRange(trial, 0);
    const int next = pickRange(trial, 1);
    m_instrument.run([this, kind, streamMs] {
        SimPty& pty = m_instrument.pty();
        pty.setBaud(kind.baud);
        pty.setStreamMs(streamMs);
        pty.setFault(kind.noise ? SimFault::Noise : SimFault::Stream);
    });
    const Outcome endless =
        exchange(trial, "stream", range, ShortTimeoutSeconds,
                 {{"kind", QLatin1String(kind.name)}, {"stream_ms", QString::number(streamMs)}});
    m_instrument.run([this] { m_instrument.pty().setFault(SimFault::None); });
    const Outcome after = exchange(trial, "after-stream", next, ShortTimeoutSeconds);
    const auto [rss, peak] = residentKb();
    record("trial",
           {{"trial", QString::number(trial)},
            {"kind", QLatin1String(kind.name)},
            {"stream", endless.reply == QLatin1String("TIMEOUT") ? endless.reply : endless.answer},
            {"after", after.answer}});
    record("memory", {{"trial", QString::number(trial)},
                      {"rss", QString::number(rss)},
                      {"peak", QString::number(peak)}});
    m_instrument.run([this] { m_instrument.pty().setBaud(Baud); });
}

void Runner::misfit(int trial, const SimReplyShape& shape, const char* step, int pauseMs) {
    const int range = pickRange(trial, 0);
    int next = pickRange(trial, 1);
    if (next == range) next = pickRange(trial + 1, 1);
    int third = pickRange(trial, 2);
    if (third == range || third == next) third = pickRange(trial + 2, 2);
    const QString first = Answers::command(range);
    m_instrument.run([this, shape, first] {
        m_instrument.pty().engine().setReplyShaper([shape, first](const QString& command) {
            return command == first ? shape : SimReplyShape();
        });
    });
    Outcome a = exchange(trial, step, range, ShortTimeoutSeconds);
    pause(pauseMs);
    Outcome b = exchange(trial, "next", next, ShortTimeoutSeconds);
    if (m_previousDoubted) a.answer = QStringLiteral("doubted");
    const Outcome c = exchange(trial, "third", third, ShortTimeoutSeconds);
    if (m_previousDoubted) b.answer = QStringLiteral("doubted");
    m_instrument.run([this] { m_instrument.pty().engine().setReplyShaper({}); });
    pause(AfterLastCharacterMs);
    flush();
    record("trial", {{"trial", QString::number(trial)},
                     {"first", a.answer},
                     {"next", b.answer},
                     {"third", c.answer}});
}

}  // namespace

int runTrials(const QString& scenario, int first, int count, int total) {
    if (!Scenarios.contains(scenario) || first < 0 || count < 0 || total < first + count) {
        std::fprintf(stderr, "bad scenario or trial numbers\n");
        return 2;
    }
    Runner runner(total);
    if (!runner.start()) {
        std::fprintf(stderr, "no pseudo-terminal available\n");
        return 1;
    }
    for (int trial = first; trial < first + count; ++trial) {
        record("begin", {{"trial", QString::number(trial)}});
        if (scenario == QLatin1String("vanish")) runner.vanish(trial);
        if (scenario == QLatin1String("late")) runner.late(trial);
        if (scenario == QLatin1String("stream")) runner.stream(trial);
        if (scenario == QLatin1String("doubled")) {
            SimReplyShape twice;
            twice.copies = 2;
            twice.copyGapMs = 20 + (trial * 13) % 200;
            runner.misfit(trial, twice, "doubled", 0);
        }
        if (scenario == QLatin1String("stray")) {
            SimReplyShape stray;
            stray.strayAfter = QByteArray("12345\r\n").repeated(1 + trial % 3);
            stray.strayAfterMs = (trial * 17) % 150;
            // Stray lines between two exchanges: they come while the program is idle. Lines of
            // the answer's own shape that arrive while an answer is awaited cannot be told from
            // it without knowing how many lines the answer has.
            runner.misfit(trial, stray, "stray", stray.strayAfterMs + 100);
        }
    }
    return 0;
}

}  // namespace Soak
