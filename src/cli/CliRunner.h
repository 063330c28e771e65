#pragma once

#include <QJsonArray>
#include <QObject>
#include <QTextStream>
#include <functional>
#include <optional>

#include "CliOptions.h"
#include "CliOutput.h"
#include "caldata/CalHistoryData.h"
#include "caldata/FactorTables.h"
#include "caldata/Snapshots.h"
#include "caldata/TableWriter.h"
#include "drivers/Identity.h"
#include "drivers/InstrumentSession.h"

struct Context;
class OverlaySerialPortTable;

class CellTable;

// Runs one command of the command-line tool on a context built for it: finds the instrument,
// does the work inside one operation of the session and returns the exit status. Everything it
// prints goes through one CliOutput. The commands live one group per file: FactorCommands,
// SpecCommands, HistoryCommand, ClockCommand, IdentifyCommand, BackupAllCommand.
class CliRunner : public QObject {
    Q_OBJECT
public:
    struct Streams {
        QTextStream& out;
        QTextStream& err;
        CliOutput::Progress progress = CliOutput::Progress::Off;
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
    // The serial search of the program's start-up, for the family asked as.
    QCoro::Task<bool> searchSerialPorts(Operation& op, QString family);
    // The driver of the family whose identification this is made the current one; false when
    // no family recognises it.
    bool takeFamilyOf(const QString& identification);
    // The module of --ethernet made the link's current one; false after saying why not.
    QCoro::Task<bool> useEthernetModule();

    // IdentifyCommand.cpp
    int identify();
    QJsonObject identityJson() const;

    // FactorCommands.cpp
    QCoro::Task<int> factorsBackup(Operation& op);
    QCoro::Task<int> factorsDiff(Operation* op);
    QCoro::Task<int> factorsRestore(Operation& op);
    int factorsDrift();
    // The factors of all ranges, with progress, the ranges not read named; nothing when the
    // read was interrupted or no range answered.
    QCoro::Task<std::optional<CalFactors::LiveRead>> readLiveFactors(Operation& op);
    std::optional<QList<QStringList>> readFactorFile(const QString& path);

    // SpecCommands.cpp
    QCoro::Task<int> specsExport(Operation& op);
    QCoro::Task<int> specsImport(Operation& op);
    QCoro::Task<std::optional<QList<QStringList>>> readLiveSpecifications(Operation& op);

    // HistoryCommand.cpp
    QCoro::Task<int> history(Operation& op);
    // The history's events, the latest first; nothing after saying why it did not come.
    QCoro::Task<std::optional<QList<CalHistory::Event>>> readHistory(Operation& op);
    static QJsonArray historyJson(const QList<CalHistory::Event>& events);

    // ClockCommand.cpp
    QCoro::Task<int> clock(Operation& op);

    // BackupAllCommand.cpp
    QCoro::Task<int> backupAll(Operation& op);

    // A table written back from a file through the table writer: only what differs from the
    // live table, after a snapshot of it, then read back. The differences and the outcome are
    // results; the writer's report lines are messages.
    QCoro::Task<int> writeTable(Operation& op, TableWriter& writer, CellTable& model,
                                const QString& what);

    int readFailure() const;
    // "-" is standard output; otherwise the file is replaced atomically.
    bool writeFile(const QString& path, const QByteArray& content);
    // A file of the tool's own naming: never an existing one, a suffix added instead. The
    // path it was written to, or "" after saying why not.
    QString writeNewFile(const QString& folder, const QString& stem, const QString& suffix,
                         const QByteArray& content);
    // "<serial>-<yyyyMMdd-HHmmss>", safe as a file name.
    QString fileStem() const;

    Context& m_ctx;
    OverlaySerialPortTable& m_ports;
    const SnapshotStore& m_snapshots;
    Cli::Options m_options;
    CliOutput m_out;
    std::function<bool()> m_interrupted;
    std::optional<Found> m_found;
};
