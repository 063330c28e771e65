#pragma once

#include <QObject>
#include <QTextStream>
#include <functional>
#include <optional>

#include "CliOptions.h"
#include "caldata/FactorTables.h"
#include "caldata/TableWriter.h"
#include "caldata/Snapshots.h"
#include "drivers/Identity.h"
#include "drivers/InstrumentSession.h"

struct Context;
class OverlaySerialPortTable;

class CellTable;

// Runs one command of the command-line tool on a context built for it: finds the instrument,
// does the work inside one operation of the session, prints results to out and progress and
// messages to err, and returns the exit status.
class CliRunner : public QObject {
    Q_OBJECT
public:
    struct Streams {
        QTextStream& out;
        QTextStream& err;
        // err is a terminal: progress as one bar redrawn in place, not a line per range.
        bool progressBar = false;
        // Where "-o -" writes the file's bytes; standard output when not set.
        std::function<bool(const QByteArray&)> rawOut = {};
    };

    CliRunner(Context& ctx, OverlaySerialPortTable& ports, const SnapshotStore& snapshots,
              Cli::Options options, Streams streams, QObject* parent = nullptr);

    // Asked between ranges and cells; true stops the command there (Ctrl+C).
    void setInterruptCheck(std::function<bool()> check) { m_interrupted = std::move(check); }

    // The command, to its end; its value is the exit status.
    QCoro::Task<int> runCommand();

private:
    struct Found {
        InstrumentIdentity identity;
        QString family;  // the driver's family line
        QString link;    // "RS232 Port 1"
    };

    bool interrupted() const { return m_interrupted && m_interrupted(); }
    QCoro::Task<std::optional<Found>> findInstrument(Operation& op);
    void useFamily(const QString& family);
    // The module of --ethernet made the link's current one; false after saying why not.
    QCoro::Task<bool> useEthernetModule();

    int identify(Operation& op);
    QCoro::Task<int> factorsBackup(Operation& op);
    QCoro::Task<int> factorsDiff(Operation* op);
    QCoro::Task<int> factorsRestore(Operation& op);

    // A table written back from a file through the table writer: only what differs from the
    // live table, after a snapshot of it, then read back; the report on err, the outcome on
    // out.
    QCoro::Task<int> writeTable(Operation& op, TableWriter& writer, CellTable& model,
                                const QString& what);
    QCoro::Task<std::optional<QList<QStringList>>> readLiveSpecifications(Operation& op);
    int factorsDrift();
    QCoro::Task<int> specsExport(Operation& op);
    QCoro::Task<int> specsImport(Operation& op);
    QCoro::Task<int> history(Operation& op);
    QCoro::Task<int> clock(Operation& op);

    // The factors of all ranges, with progress on err, the ranges not read named; nothing when
    // the read was interrupted or no range answered.
    QCoro::Task<std::optional<CalFactors::LiveRead>> readLiveFactors(Operation& op);
    std::optional<QList<QStringList>> readFactorFile(const QString& path);
    int readFailure() const;
    bool writeFile(const QString& path, const QByteArray& content);
    void printJson(const class QJsonValue& value);
    void progress(int done, int total, const QString& what);

    Context& m_ctx;
    OverlaySerialPortTable& m_ports;
    const SnapshotStore& m_snapshots;
    Cli::Options m_options;
    Streams m_io;
    std::function<bool()> m_interrupted;
    std::optional<Found> m_found;
};
