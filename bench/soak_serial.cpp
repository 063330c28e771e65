// Runs the program's serial exchange (exchangeSerial over SerialControl and a real serial port)
// against the simulated calibrator on pseudo-terminals, on the real clock, through three line
// faults: the device vanishing while a reply comes in, answers coming after the exchange's
// time-out, and replies that never end. Prints one line per fault and a summary of hangs,
// crashes, wrong answers accepted and exchanges past their bounds.
//
// The trials run in child processes (this program with --scenario), a lane of trials each,
// several lanes at once since the exchanges mostly wait. The parent watches every exchange: one
// that has not returned within its bound and a margin is a hang, and its child is killed by its
// pid; a child that dies is a crash. Either way the lane goes on from the next trial, so one bad
// trial is counted instead of ending the soak.

#include "soak_trials.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Trials per child process: a hang or a crash costs at most the rest of its lane's time.
constexpr int LaneTrials = 50;
// An exchange gets its bound and this much more before it counts as hung.
constexpr qint64 HangMarginMs = 10000;
// Between exchanges a child only sets up the instrument or waits for a late answer to pass.
constexpr qint64 IdleLimitMs = 30000;
// The watch timer's period, so a hung child is killed at most about 250 ms after its allowance
// runs out.
constexpr int WatchIntervalMs = 250;
// The report prints this many problem lines at most and then a count of the rest.
constexpr int ProblemsShown = 25;
// Only the last 4000 bytes of a child's stderr are kept; a crash report quotes the last line of
// that tail.
constexpr qsizetype StderrKept = 4000;

using Fields = QMap<QString, QString>;

// Splits one child record into its type and fields: the first space-separated word is the type,
// each later "key=value" word becomes a field with its value percent-decoded. For "exchange
// step=late wall=12.5" the type is "exchange" and the fields are step "late" and wall "12.5".
// Words with no '=' or with '=' first are skipped, and a repeated key keeps its last value.
Fields parseRecord(const QByteArray& line, QString* type) {
    Fields fields;
    const QList<QByteArray> words = line.trimmed().split(' ');
    *type = QString::fromLatin1(words.value(0));
    for (qsizetype i = 1; i < words.size(); ++i) {
        const qsizetype eq = words.at(i).indexOf('=');
        if (eq <= 0) continue;
        fields.insert(QString::fromLatin1(words.at(i).left(eq)),
                      QUrl::fromPercentEncoding(words.at(i).mid(eq + 1)));
    }
    return fields;
}

// Milliseconds shown as seconds to two places: 1234 gives "1.23 s".
QString seconds(double ms) { return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s"); }

// One child process's share of a scenario: the trials from first up to end, exclusive, of which
// next is the first not yet finished. A relaunched child starts from next, so finished trials are
// not run again.
struct Lane {
    QString scenario;
    int first = 0;
    int next = 0;
    int end = 0;
    // Empty while no child runs for the lane; launchWaiting uses that to pick lanes to start.
    std::unique_ptr<QProcess> process;
    int trial = -1;  // begun and not yet finished
    QString step;    // the exchange running, "" between exchanges
    // How long the child may stay silent before watch() kills it; each record resets the count
    // through since.
    qint64 allowedMs = IdleLimitMs;
    QElapsedTimer since;
    // Set by watch() before the kill, so finished() counts a hang rather than a crash and the kill
    // is sent once.
    bool killed = false;
    // Output received after the last newline, held until the rest of its line arrives.
    QByteArray stdoutPending;
    QByteArray stderrTail;
};

// Tallies the answers exchanges took: "doubted" counts as a failure, and any string not listed
// counts as garbled.
struct Counts {
    int own = 0, failure = 0, other = 0, garbled = 0;
    void add(const QString& answer) {
        if (answer == QLatin1String("own"))
            ++own;
        else if (answer == QLatin1String("failure") || answer == QLatin1String("doubted"))
            ++failure;
        else if (answer == QLatin1String("other"))
            ++other;
        else
            ++garbled;
    }
    // Answers that were accepted but were not the command's own.
    int wrong() const { return other + garbled; }
};

// Per scenario, for "doubled" and "stray" only; each trial adds three answers.
struct MisfitCounts {
    int trials = 0;
    Counts answers;
};

struct Memory {
    // firstKb stays -1 until a lane sends its first memory record.
    qint64 firstKb = -1, halfwayKb = 0, lastKb = 0;
};

class Supervisor : public QObject {
public:
    // Builds the lanes, each scenario cut into runs of LaneTrials: with count 120 each scenario
    // gets lanes 0-50, 50-100 and 100-120. jobs below 1 is raised to 1.
    Supervisor(int count, int jobs) : m_count(count), m_jobs(std::max(1, jobs)) {
        for (const QString& scenario : Soak::Scenarios) {
            for (int first = 0; first < count; first += LaneTrials) {
                auto lane = std::make_unique<Lane>();
                lane->scenario = scenario;
                lane->first = first;
                lane->next = first;
                lane->end = std::min(count, first + LaneTrials);
                m_lanes.push_back(std::move(lane));
            }
        }
        connect(&m_watch, &QTimer::timeout, this, [this] { watch(); });
    }

    // Must run from the event loop: launchWaiting can end the program through report() and
    // QCoreApplication::quit().
    void start() {
        m_clock.start();
        m_watch.start(WatchIntervalMs);
        launchWaiting();
    }

private:
    void launchWaiting();
    void launch(Lane& lane);
    void watch();
    void readStdout(Lane& lane);
    void handle(Lane& lane, const QString& type, const Fields& fields);
    void finished(Lane& lane, int exitCode, QProcess::ExitStatus status);
    void problem(const Lane& lane, int trial, const QString& what);
    void report();
    // The command line that reruns one trial alone; it passes --of with the whole soak's count so
    // a late answer comes as late as it did in the soak.
    QString reproduce(const QString& scenario, int trial) const {
        return QStringLiteral("%1 --scenario %2 --first %3 --count 1 --of %4")
            .arg(QCoreApplication::applicationFilePath(), scenario)
            .arg(trial)
            .arg(m_count);
    }

    int m_count;
    int m_jobs;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    QTimer m_watch;
    QElapsedTimer m_clock;
    // Children started and not yet finished; launchWaiting keeps it at most m_jobs.
    int m_running = 0;

    int m_hangs = 0, m_crashes = 0, m_exchanges = 0, m_wrong = 0, m_pastBound = 0;
    // -1 while no exchange has run past its window.
    double m_longestPastWindowMs = -1;
    qint64 m_longestPastWindowBoundMs = 0;
    // By scenario and trial: what went wrong, and how to repeat it.
    QMap<QPair<QString, int>, QStringList> m_problems;

    // vanish
    int m_vanishTrials = 0, m_vanishAtOnce = 0, m_vanishLostOnce = 0, m_vanishNextOwn = 0;
    // m_vanishFewest at 0 counts as not yet set, so a first "after" of 0 is not kept as the
    // lowest.
    double m_vanishLongestAfterMs = 0, m_vanishLongestWallMs = 0;
    int m_vanishFewest = 0, m_vanishMost = 0;
    // late
    int m_lateTrials = 0;
    Counts m_lateFirst, m_lateNext;
    QMap<QString, MisfitCounts> m_misfits;
    // Both -1 until a next exchange in the late scenario takes a wrong answer.
    int m_lateWrongFromMs = -1, m_lateWrongToMs = -1;
    // stream
    int m_streamTrials = 0, m_streamTimeouts = 0, m_streamAfterOwn = 0;
    double m_streamLongestMs = 0;
    // The bound of the last stream exchange seen, printed beside the longest.
    qint64 m_streamBoundMs = 0;
    QMap<QString, int> m_streamKinds;
    // Keyed by lane address, which stays put because each lane is held through its own unique_ptr.
    QMap<const Lane*, Memory> m_memory;
};

// Starts idle lanes with trials left, in lane order, until m_jobs children run. Only when no child
// is running after that walk, so no lane had trials left, does the soak report and quit.
void Supervisor::launchWaiting() {
    for (auto& lane : m_lanes) {
        if (m_running >= m_jobs) return;
        if (!lane->process && lane->next < lane->end) launch(*lane);
    }
    if (m_running == 0) {
        report();
        QCoreApplication::quit();
    }
}

// Resets the lane's per-child state and starts this program again as a child for the lane's
// remaining trials. The lambdas capture the lane by reference, which holds because lanes are heap
// objects that live as long as the supervisor.
void Supervisor::launch(Lane& lane) {
    lane.process = std::make_unique<QProcess>();
    lane.trial = -1;
    lane.step.clear();
    lane.allowedMs = IdleLimitMs;
    lane.killed = false;
    lane.stdoutPending.clear();
    lane.stderrTail.clear();
    QProcess* process = lane.process.get();
    connect(process, &QProcess::readyReadStandardOutput, this, [this, &lane] { readStdout(lane); });
    connect(process, &QProcess::readyReadStandardError, this, [&lane] {
        lane.stderrTail += lane.process->readAllStandardError();
        if (lane.stderrTail.size() > StderrKept)
            lane.stderrTail = lane.stderrTail.right(StderrKept);
    });
    connect(process, &QProcess::finished, this,
            [this, &lane](int exitCode, QProcess::ExitStatus status) {
                finished(lane, exitCode, status);
            });
    // Counted before start; finished() takes it back.
    ++m_running;
    // Set-up before the first record gets IdleLimitMs.
    lane.since.start();
    process->start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--scenario"), lane.scenario, QStringLiteral("--first"),
         QString::number(lane.next), QStringLiteral("--count"),
         QString::number(lane.end - lane.next), QStringLiteral("--of"), QString::number(m_count)});
}

// Kills each running child that has been silent longer than its allowance; the lane's finished()
// then books the hang and lets the lane go on.
void Supervisor::watch() {
    for (auto& lane : m_lanes) {
        if (!lane->process || lane->killed) continue;
        if (lane->process->state() == QProcess::NotRunning) continue;
        if (lane->since.elapsed() <= lane->allowedMs) continue;
        lane->killed = true;
        // By its own pid: SIGKILL to this child only.
        lane->process->kill();
    }
}

// Appends what arrived, then handles each complete line in order; a trailing partial line stays in
// stdoutPending for the next read.
void Supervisor::readStdout(Lane& lane) {
    lane.stdoutPending += lane.process->readAllStandardOutput();
    for (qsizetype end = lane.stdoutPending.indexOf('\n'); end >= 0;
         end = lane.stdoutPending.indexOf('\n')) {
        const QByteArray line = lane.stdoutPending.left(end);
        lane.stdoutPending.remove(0, end + 1);
        QString type;
        const Fields fields = parseRecord(line, &type);
        handle(lane, type, fields);
    }
}

// Any record is a sign of life: the silence count restarts and the allowance falls back to
// IdleLimitMs, except after a "start" record, which grants the exchange's bound plus HangMarginMs
// (a bound of 3000 gives 13000 ms). A record without a trial field gives trial 0.
void Supervisor::handle(Lane& lane, const QString& type, const Fields& fields) {
    const int trial = fields.value(QStringLiteral("trial")).toInt();
    lane.since.restart();
    lane.allowedMs = IdleLimitMs;
    if (type == QLatin1String("begin")) {
        lane.trial = trial;
        return;
    }
    if (type == QLatin1String("start")) {
        lane.step = fields.value(QStringLiteral("step"));
        lane.allowedMs = fields.value(QStringLiteral("bound")).toLongLong() + HangMarginMs;
        return;
    }
    // The exchange has returned, so a hang from here on is between exchanges.
    if (type == QLatin1String("exchange")) {
        lane.step.clear();
        ++m_exchanges;
        const double wall = fields.value(QStringLiteral("wall")).toDouble();
        const qint64 window = fields.value(QStringLiteral("window")).toLongLong();
        const qint64 bound = fields.value(QStringLiteral("bound")).toLongLong();
        const QString answer = fields.value(QStringLiteral("answer"));
        const QString step = fields.value(QStringLiteral("step"));
        const QString command = fields.value(QStringLiteral("command"));
        // An accepted wrong answer is a problem: "other" names the range whose answer was taken,
        // "garbled" quotes the first 60 characters of the reply with CR shown as \r.
        if (answer == QLatin1String("other") || answer == QLatin1String("garbled")) {
            ++m_wrong;
            const QString taken = answer == QLatin1String("other")
                                      ? QStringLiteral("the answer to CAL:PRINT %1")
                                            .arg(fields.value(QStringLiteral("of")))
                                      : QStringLiteral("\"%1\"").arg(
                                            fields.value(QStringLiteral("reply"))
                                                .left(60)
                                                .replace(QLatin1Char('\r'), QStringLiteral("\\r")));
            QString context;
            // Present when the wrong answer followed a late one, so the report names that command,
            // its lateness and the time-out.
            if (fields.contains(QStringLiteral("previous")))
                context = QStringLiteral(
                              " (the one before, CAL:PRINT %1, answered %2 ms late; "
                              "time-outs %3 s)")
                              .arg(fields.value(QStringLiteral("previous")),
                                   fields.value(QStringLiteral("late")),
                                   fields.value(QStringLiteral("timeout")));
            problem(
                lane, trial,
                QStringLiteral("wrong answer accepted: %1 took %2%3").arg(command, taken, context));
        }
        // Tracks the longest exchange past its window; one past its window but within its bound is
        // not a problem by itself.
        if (wall > window && wall > m_longestPastWindowMs) {
            m_longestPastWindowMs = wall;
            m_longestPastWindowBoundMs = bound;
        }
        if (wall > bound) {
            ++m_pastBound;
            problem(lane, trial,
                    QStringLiteral("%1 (%2) took %3, past its bound of %4")
                        .arg(command, step, seconds(wall), seconds(bound)));
        }
        // In the late scenario the step "late" is the command whose answer comes late; every other
        // step counts as the command after it.
        if (lane.scenario == QLatin1String("late")) {
            (step == QLatin1String("late") ? m_lateFirst : m_lateNext).add(answer);
            // The spread of lateness at which the next command took a wrong answer, reported as
            // "when a-b late".
            if (step == QLatin1String("next") &&
                (answer == QLatin1String("other") || answer == QLatin1String("garbled"))) {
                const int late = fields.value(QStringLiteral("late")).toInt();
                m_lateWrongFromMs =
                    m_lateWrongFromMs < 0 ? late : std::min(m_lateWrongFromMs, late);
                m_lateWrongToMs = std::max(m_lateWrongToMs, late);
            }
        }
        if (lane.scenario == QLatin1String("vanish") && step == QLatin1String("vanish")) {
            m_vanishLongestWallMs = std::max(m_vanishLongestWallMs, wall);
            const int after = fields.value(QStringLiteral("after")).toInt();
            // The range of reply characters received before the device vanished.
            m_vanishFewest = m_vanishFewest == 0 ? after : std::min(m_vanishFewest, after);
            m_vanishMost = std::max(m_vanishMost, after);
        }
        if (lane.scenario == QLatin1String("stream") && step == QLatin1String("stream")) {
            m_streamLongestMs = std::max(m_streamLongestMs, wall);
            m_streamBoundMs = bound;
        }
        return;
    }
    // The trial is over; next moves past it so a child relaunched after a later fault does not
    // repeat it.
    if (type == QLatin1String("trial")) {
        lane.trial = -1;
        lane.next = trial + 1;
        if (lane.scenario == QLatin1String("vanish")) {
            ++m_vanishTrials;
            const bool vanished = fields.value(QStringLiteral("vanished")) == QLatin1String("1");
            const double after = fields.value(QStringLiteral("after_vanish")).toDouble();
            const int losses = fields.value(QStringLiteral("losses")).toInt();
            const QString next = fields.value(QStringLiteral("next"));
            // An exchange that vanished counts as ended at once only within Soak::AtOnceMs of the
            // vanish.
            if (vanished && after <= Soak::AtOnceMs) ++m_vanishAtOnce;
            if (vanished) m_vanishLongestAfterMs = std::max(m_vanishLongestAfterMs, after);
            if (losses == 1) ++m_vanishLostOnce;
            if (next == QLatin1String("own")) ++m_vanishNextOwn;
            if (!vanished || after > Soak::AtOnceMs)
                problem(lane, trial,
                        vanished ? QStringLiteral("exchange ended %1 after the device vanished")
                                       .arg(seconds(after))
                                 : QStringLiteral("the device did not vanish during the exchange"));
            // The port loss must be reported exactly once.
            if (losses != 1)
                problem(lane, trial, QStringLiteral("port lost reported %1 times").arg(losses));
            // After the vanish, the next exchange on a new terminal must get its own answer.
            if (next != QLatin1String("own"))
                problem(lane, trial,
                        QStringLiteral("next exchange on a new terminal: %1").arg(next));
        } else if (lane.scenario == QLatin1String("late")) {
            ++m_lateTrials;
        } else if (lane.scenario == QLatin1String("doubled") ||
                   lane.scenario == QLatin1String("stray")) {
            // "doubled" and "stray" trials each report the answers of their first, next and third
            // commands.
            MisfitCounts& counts = m_misfits[lane.scenario];
            ++counts.trials;
            for (const char* step : {"first", "next", "third"})
                counts.answers.add(fields.value(QLatin1String(step)));
        } else {
            // Any scenario not matched above is booked as a stream trial.
            ++m_streamTrials;
            ++m_streamKinds[fields.value(QStringLiteral("kind"))];
            const QString stream = fields.value(QStringLiteral("stream"));
            const QString after = fields.value(QStringLiteral("after"));
            // An endless reply must end as TIMEOUT, and the exchange after it must get its own
            // answer.
            if (stream == QLatin1String("TIMEOUT"))
                ++m_streamTimeouts;
            else
                problem(lane, trial,
                        QStringLiteral("%1: the endless reply ended as %2")
                            .arg(fields.value(QStringLiteral("kind")), stream));
            if (after == QLatin1String("own"))
                ++m_streamAfterOwn;
            else
                problem(lane, trial,
                        QStringLiteral("%1: the exchange after the stream: %2")
                            .arg(fields.value(QStringLiteral("kind")), after));
        }
        return;
    }
    // Only memory records are left; a record of any other type changes nothing beyond the silence
    // count.
    if (type == QLatin1String("memory")) {
        // Resident memory that levels off after the first trials is bounded; memory that keeps
        // climbing from half-way to the end is not.
        Memory& memory = m_memory[&lane];
        const qint64 rss = fields.value(QStringLiteral("rss")).toLongLong();
        if (memory.firstKb < 0) memory.firstKb = rss;
        // Keeps the last sample at or before the lane's middle: for a lane from 0 to 50, samples
        // up to trial 25 update halfwayKb.
        if (trial <= lane.end - (lane.end - lane.first) / 2) memory.halfwayKb = rss;
        memory.lastKb = rss;
    }
}

// Drains stdout first so records written just before exit count before the child is judged. A
// child is abnormal if it was killed, died by a signal, exited non-zero or left trials undone; the
// trial blamed is the one begun, or else the next to begin.
void Supervisor::finished(Lane& lane, int exitCode, QProcess::ExitStatus status) {
    readStdout(lane);
    const bool abnormal =
        lane.killed || status == QProcess::CrashExit || exitCode != 0 || lane.next < lane.end;
    if (abnormal) {
        const int trial = lane.trial >= 0 ? lane.trial : lane.next;
        if (lane.killed) {
            ++m_hangs;
            problem(lane, trial,
                    lane.step.isEmpty()
                        ? QStringLiteral("hang between exchanges (nothing for %1)")
                              .arg(seconds(lane.allowedMs))
                        : QStringLiteral("hang: the %1 exchange did not return within its bound "
                                         "and %2")
                              .arg(lane.step, seconds(HangMarginMs)));
        } else {
            ++m_crashes;
            // The last line of the kept stderr tail, usually the child's final message.
            const QByteArray lastWords = lane.stderrTail.trimmed().split('\n').last();
            const QString how = status == QProcess::CrashExit
                                    ? QStringLiteral("ended by a signal")
                                    : QStringLiteral("exit code %1").arg(exitCode);
            const QString when = lane.step.isEmpty()
                                     ? QStringLiteral("set-up or between exchanges")
                                     : QStringLiteral("the %1 exchange").arg(lane.step);
            problem(lane, trial,
                    QStringLiteral("crash: %1 during %2; last message: %3")
                        .arg(how, when, QString::fromLocal8Bit(lastWords)));
        }
        // Go on after the trial that went wrong; a child that never began one skips one too,
        // so the lane always ends.
        lane.next = std::max(lane.next, trial + 1);
    }
    std::fprintf(stderr, "%s trials up to %d done, %.0f s into the soak\n",
                 qPrintable(lane.scenario), lane.next, m_clock.elapsed() / 1000.0);
    // Deleted later rather than now, since this runs inside the process's own finished signal.
    lane.process.release()->deleteLater();
    --m_running;
    // Relaunches this lane if trials remain, or starts another, or reports when all are done.
    launchWaiting();
}

// Problems are grouped by scenario and trial in a sorted map, so the report lists them in that
// order with the command to repeat each.
void Supervisor::problem(const Lane& lane, int trial, const QString& what) {
    m_problems[{lane.scenario, trial}] << QStringLiteral("%1 trial %2: %3\n    reproduce: %4")
                                              .arg(lane.scenario)
                                              .arg(trial)
                                              .arg(what, reproduce(lane.scenario, trial));
}

// Prints the first ProblemsShown problems, then one summary line per fault, then the totals.
void Supervisor::report() {
    m_watch.stop();
    QStringList problems;
    for (const QStringList& trialProblems : m_problems) problems += trialProblems;
    for (qsizetype i = 0; i < std::min<qsizetype>(problems.size(), ProblemsShown); ++i)
        std::printf("%s\n", qPrintable(problems.at(i)));
    if (problems.size() > ProblemsShown)
        std::printf("... and %lld more\n", static_cast<long long>(problems.size() - ProblemsShown));

    std::printf("soak: %d exchanges in %.1f min\n", m_exchanges, m_clock.elapsed() / 60000.0);
    std::printf(
        "vanish mid-reply: %d trials (time-out %d s, gone after %d-%d characters of the "
        "reply): ended at once %d (longest %.1f ms after the vanish, longest exchange %s), "
        "port lost once %d, next exchange on a new terminal right %d\n",
        m_vanishTrials, Soak::VanishTimeoutSeconds, m_vanishFewest, m_vanishMost, m_vanishAtOnce,
        m_vanishLongestAfterMs, qPrintable(seconds(m_vanishLongestWallMs)), m_vanishLostOnce,
        m_vanishNextOwn);
    const QString wrongAt = m_lateWrongFromMs < 0
                                ? QString()
                                : QStringLiteral(", when %1-%2 late")
                                      .arg(seconds(m_lateWrongFromMs), seconds(m_lateWrongToMs));
    std::printf(
        "late replies: %d trials (time-out %d s, answered %s-%s late): the late command "
        "got its own answer %d, failed %d, a wrong one %d; the next command got its own "
        "answer %d, failed %d, a wrong one %d (another command's %d, garbled %d%s)\n",
        m_lateTrials, Soak::ShortTimeoutSeconds, qPrintable(seconds(Soak::EarliestLateMs)),
        qPrintable(seconds(Soak::LatestLateMs)), m_lateFirst.own, m_lateFirst.failure,
        m_lateFirst.wrong(), m_lateNext.own, m_lateNext.failure, m_lateNext.wrong(),
        m_lateNext.other, m_lateNext.garbled, qPrintable(wrongAt));
    QStringList kinds;
    for (auto it = m_streamKinds.cbegin(); it != m_streamKinds.cend(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    // The worst lane at each point is reported; firstKb stays -1 only if no memory record came,
    // and is shown as 0.
    Memory memory;
    for (const Memory& lane : m_memory) {
        memory.firstKb = std::max(memory.firstKb, lane.firstKb);
        memory.halfwayKb = std::max(memory.halfwayKb, lane.halfwayKb);
        memory.lastKb = std::max(memory.lastKb, lane.lastKb);
    }
    std::printf(
        "endless streams: %d trials (time-out %d s; %s): ended as TIMEOUT %d (longest %s, "
        "bound %s), line usable again %d, resident memory of a child %.1f MB after its "
        "first trial, %.1f MB half-way, %.1f MB after its last\n",
        m_streamTrials, Soak::ShortTimeoutSeconds, qPrintable(kinds.join(QStringLiteral(", "))),
        m_streamTimeouts, qPrintable(seconds(m_streamLongestMs)),
        qPrintable(seconds(m_streamBoundMs)), m_streamAfterOwn,
        std::max<qint64>(memory.firstKb, 0) / 1024.0, memory.halfwayKb / 1024.0,
        memory.lastKb / 1024.0);
    for (auto it = m_misfits.cbegin(); it != m_misfits.cend(); ++it) {
        const Counts& answers = it.value().answers;
        std::printf("%s replies: %d trials, 3 commands each: own answer %d, read again or "
                    "failed %d, a wrong one %d\n",
                    qPrintable(it.key()), it.value().trials, answers.own, answers.failure,
                    answers.wrong());
    }
    // "none" while no exchange ran past its window.
    const QString pastWindow = m_longestPastWindowMs < 0
                                   ? QStringLiteral("none")
                                   : QStringLiteral("%1 s (bound %2 s)")
                                         .arg(m_longestPastWindowMs / 1000.0, 0, 'f', 1)
                                         .arg(m_longestPastWindowBoundMs / 1000.0, 0, 'f', 1);
    std::printf(
        "hangs %d  crashes %d  wrong answers accepted %d  longest past documented window "
        "%s  exchanges past bound %d\n",
        m_hangs, m_crashes, m_wrong, qPrintable(pastWindow), m_pastBound);
    // Flushed before the event loop quits, so the whole report reaches a pipe.
    std::fflush(stdout);
}

}  // namespace

// The same program is the supervisor and, with --scenario, a child that runs trials and prints
// records. --of defaults to first plus count; bad values exit with 2.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Soaks the serial exchange in line faults against the simulated calibrator."));
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Trials per fault (default 100)."),
                                         QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"),
                                        QStringLiteral("Child processes at once (default 6)."),
                                        QStringLiteral("n"), QStringLiteral("6"));
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"),
        QStringLiteral("Run trials of one fault here and print their records: vanish, late, "
                       "stream, doubled or stray."),
        QStringLiteral("fault"));
    const QCommandLineOption firstOption(QStringLiteral("first"),
                                         QStringLiteral("With --scenario: the first trial."),
                                         QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption ofOption(
        QStringLiteral("of"),
        QStringLiteral("With --scenario: the trials of the whole soak (sets how late each "
                       "late answer comes; default --count)."),
        QStringLiteral("n"));
    parser.addOptions({countOption, jobsOption, scenarioOption, firstOption, ofOption});
    parser.process(app);

    bool countOk = false, jobsOk = false, firstOk = false, ofOk = true;
    const int count = parser.value(countOption).toInt(&countOk);
    const int jobs = parser.value(jobsOption).toInt(&jobsOk);
    const int first = parser.value(firstOption).toInt(&firstOk);
    const int of = parser.isSet(ofOption) ? parser.value(ofOption).toInt(&ofOk) : first + count;
    if (!countOk || count < 1 || !jobsOk || jobs < 1 || !firstOk || first < 0 || !ofOk) {
        std::fprintf(stderr, "bad option value; see --help\n");
        return 2;
    }
    // A child returns the status of its trials.
    if (parser.isSet(scenarioOption))
        return Soak::runTrials(parser.value(scenarioOption), first, count, of);

    Supervisor supervisor(count, jobs);
    // Started from a zero-delay timer so the first launches, and a possible report and quit,
    // happen inside app.exec().
    QTimer::singleShot(0, &supervisor, [&supervisor] { supervisor.start(); });
    return app.exec();
}
