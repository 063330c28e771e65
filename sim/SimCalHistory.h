#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <set>

class SimInstrument;

// The calibrator's record of past calibrations: one event per calibration session, with the
// ranges whose factors were written in it. The record starts with a plausible past, and every
// session that writes factors adds an event.
class SimCalHistory {
public:
    struct Event {
        QDateTime at;
        std::set<int> ranges;
    };
    // The instrument lists this many ranges on one line.
    static constexpr int RangesPerLine = 16;

    SimCalHistory();
    // Registers CALIBRATION:HISTORY.
    void install(SimInstrument& instrument);

    // A range calibrated at the given time: it joins the event of the session under way, or
    // opens a new one.
    void recordCalibration(int range, const QDateTime& at);
    // The protected mode was left: the next calibration opens a new event.
    void endSession() { m_sessionOpen = false; }

    const QList<Event>& events() const { return m_events; }
    // "12-MAR-2025 14:05", the form the instrument writes its dates in.
    static QString instrumentDate(const QDateTime& at);

private:
    QString print() const;

    QList<Event> m_events;  // oldest first, as the instrument reports them
    bool m_sessionOpen = false;
};
