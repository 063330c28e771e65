/*
 * Keeps the calibrator's calibration history as a list of events, each a time with a sorted set of
 * range numbers, and answers CALIBRATION:HISTORY with it. The constructor seeds four past events.
 * recordCalibration adds ranges to the event of the open session and opens a new event whenever no
 * session is open. endSession closes the session, so the next write starts another event.
 */
#include "SimCalHistory.h"

#include "SimCalFactors.h"
#include "SimInstrument.h"

#include <QStringList>

namespace {
// Each block is an inclusive first-last pair. A block whose first is above its last adds nothing.
std::set<int> rangesBetween(std::initializer_list<std::pair<int, int>> blocks) {
    std::set<int> ranges;
    for (const auto& [first, last] : blocks) {
        for (int range = first; range <= last; ++range) ranges.insert(range);
    }
    return ranges;
}
}  // namespace

SimCalHistory::SimCalHistory() {
    // The factory calibrated every range that has factors; later visits did a few blocks.
    std::set<int> factory;
    for (int range = 1; range <= SimCalFactors::Ranges; ++range) {
        // The factory event covers exactly the ranges that hold factors, so ranges without factors
        // never appear in it.
        if (SimCalFactors::factorCount(range) > 0) factory.insert(range);
    }
    m_events << Event{QDateTime(QDate(2022, 5, 16), QTime(9, 12)), factory}
             << Event{QDateTime(QDate(2023, 5, 22), QTime(14, 40)),
                      rangesBetween({{1, 5}, {11, 16}, {21, 25}})}
             << Event{QDateTime(QDate(2024, 6, 3), QTime(10, 5)),
                      rangesBetween({{41, 52}, {61, 71}})}
             << Event{QDateTime(QDate(2025, 6, 11), QTime(16, 20)),
                      rangesBetween({{1, 5}, {21, 25}, {31, 36}})};
}

QString SimCalHistory::instrumentDate(const QDateTime& at) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // A day below 10 is padded with a zero, so 7 prints as "07"; the month is taken from the table
    // by its 1-based number.
    return QStringLiteral("%1-%2-%3 %4")
        .arg(at.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[at.date().month() - 1]))
        .arg(at.date().year())
        .arg(at.time().toString(QStringLiteral("HH:mm")));
}

void SimCalHistory::recordCalibration(int range, const QDateTime& at) {
    if (!m_sessionOpen || m_events.isEmpty()) {
        // The new event takes the time of its first range, and later ranges in the same session
        // keep that time.
        m_events << Event{at, {}};
        m_sessionOpen = true;
    }
    // std::set drops a range written twice in one session and keeps the ranges ascending for
    // print.
    m_events.last().ranges.insert(range);
}

QString SimCalHistory::print() const {
    QStringList lines;
    for (const Event& event : m_events) {
        lines << QStringLiteral("DATE ") + instrumentDate(event.at);
        QStringList numbers;
        for (int range : event.ranges) {
            numbers << QString::number(range);
            // Twenty ranges print as one RANGE line of 16 and one of 4. An event without ranges
            // prints only its DATE line.
            if (numbers.size() == RangesPerLine) {
                lines << QStringLiteral("RANGE ") + numbers.join(QLatin1Char(','));
                numbers.clear();
            }
        }
        if (!numbers.isEmpty()) lines << QStringLiteral("RANGE ") + numbers.join(QLatin1Char(','));
    }
    return SimInstrument::replyLines(lines) + SimInstrument::ack(SimInstrument::Done);
}

void SimCalHistory::install(SimInstrument& instrument) {
    instrument.addCommand(QStringLiteral("CALIBRATION:HISTORY"),
                          [this](const QString&) { return print(); });
}
