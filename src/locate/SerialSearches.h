#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "LocateSearch.h"
#include "drivers/InstrumentSession.h"

struct Context;

// The search of the location window (at start-up, Retry, "Find 4718"): asks each port in the
// 2600 family's way, whatever family the current driver is (the command-line tool, which has
// no window to pick a family in, names the family it asks as). The first port that answers as a
// 2600-series calibrator becomes the current driver's link for this run; it is stored only when
// the technician keeps it (storeFoundPort), so a search never replaces the stored link by
// itself. Without one, the main port control goes back to the stored port. Stopped (its window
// was closed), it ends at the next port without taking any and without a verdict.
class AutoLocateSearch : public QObject {
    Q_OBJECT
public:
    explicit AutoLocateSearch(Context& ctx, QString family = QStringLiteral("2600"),
                              QObject* parent = nullptr);

    // ports: in the order they are asked. The port of the instrument found, if any.
    QCoro::Task<std::optional<int>> run(Operation& op, QList<int> ports);

    // The technician keeps the port found: "DVM1_Interface" = "RS232" and "DVM1_CommPort".
    static void storeFoundPort(Context& ctx, int port);
    // Whether the settings already name this serial port as the link.
    static bool isStoredPort(const Context& ctx, int port);

signals:
    // A line of the search log: "Checking Port N", then "Reply: ..." or "No Reply" or the
    // "Found" line; "No Meter Found on serial ports" at the end of a search without one.
    void progress(const QString& line);
    // The "Found" line, just before it is logged.
    void found(const QString& line);

private:
    Context& m_ctx;
    QString m_family;
};

// "Find DMM" of the link options on RS232: asks each port as the chosen family, says which ports
// do not answer, offers every instrument that does, and stops at the first Yes. The main port
// control is the current driver's: it ends on the port it was on, whatever the answers.
// A cancel request (or a stop of the operation) ends the search once the question being asked
// has its answer.
class FindDmmSearch : public LocateSearch {
    Q_OBJECT
public:
    explicit FindDmmSearch(Context& ctx, QObject* parent = nullptr);

    QCoro::Task<> run(Operation& op, QList<int> ports, QString family);

signals:
    // The technician took the instrument on this port.
    void chosen(int port);

private:
    Context& m_ctx;
};
