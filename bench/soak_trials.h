#pragma once

#include <QString>
#include <QStringList>

// The trials of the serial fault soak, as one child process runs them. A child prints one
// record a line on stdout as it goes, so that the parent still knows how far it got when the
// child hangs or crashes:
//   begin trial=K
//   start trial=K step=S bound=MS                          (an exchange is about to run)
//   exchange trial=K step=S command=C timeout=S wall=MS window=MS bound=MS answer=A [of=N] ...
//   trial trial=K ...                                       (the trial's own checks)
//   memory trial=K rss=KB peak=KB
// answer is own, failure (TIMEOUT, nothing, or a reply the session marked out of step), doubted
// (taken, then put in doubt by stray input before the next command: the reader reads it again),
// other (another command's whole answer, of=its range) or garbled (any other text taken for an
// answer).
namespace Soak {

inline const QStringList Scenarios = {QStringLiteral("vanish"), QStringLiteral("late"),
                                      QStringLiteral("stream"), QStringLiteral("doubled"),
                                      QStringLiteral("stray")};

// Time-outs of the exchanges: the vanishing must end far below its time-out; the late answers
// and the streams use the shortest, since a stream is allowed ten of them.
inline constexpr int VanishTimeoutSeconds = 10;
inline constexpr int ShortTimeoutSeconds = 1;
// How late the late answers come, spread evenly over the trials: from 1 s to 20 s past the
// exchange's time-out. The exchanges go through the instrument session, which puts the line
// back in step after a time-out before the next command is sent.
inline constexpr int EarliestLateMs = ShortTimeoutSeconds * 1000 + 1000;
inline constexpr int LatestLateMs = ShortTimeoutSeconds * 1000 + 20000;
// A vanishing exchange ends "at once" when it returns within this time of the device going.
inline constexpr int AtOnceMs = 1000;

// The kinds of endless stream, taken in turn by the stream trials.
struct StreamKind {
    const char* name;
    bool noise;
    int baud;  // 0: as fast as the terminal takes it
};
inline constexpr StreamKind StreamKinds[] = {
    {"lines at 9600 baud", false, 9600},
    {"lines at full speed", false, 0},
    {"noise at full speed", true, 0},
    {"noise at 9600 baud", true, 9600},
};
inline constexpr int StreamKindCount = sizeof(StreamKinds) / sizeof(StreamKinds[0]);

// Trials first .. first + count - 1 of a scenario of total trials; the exit code.
int runTrials(const QString& scenario, int first, int count, int total);

}  // namespace Soak
