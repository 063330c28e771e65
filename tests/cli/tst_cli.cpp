// The command-line tool against the simulated calibrator, in-process on virtual time: a nightly
// backup, a comparison with the live instrument, the restore of a drifted instrument and its
// verification, and the ways each of them can fail.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <csignal>

#include "common/Finish.h"
#include "caldata/CalFactorData.h"
#include "caldata/FactorTables.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/Snapshots.h"
#include "caldata/SpecificationData.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliRunner.h"
#include "caldata/CalHistoryData.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "platform/TextFile.h"
#include "sim/SimCalFactors.h"
#include "sim/SimCalHistory.h"
#include "sim/SimSpecifications.h"

namespace ExitCode = Cli::ExitCode;

namespace {

// One run of the tool: the bench's instrument on port 1, snapshots in a folder of the test's.
struct CliBench : SerialBench {
    // Deleted with the bench. It is declared before snapshots, whose path is built from it during
    // member initialisation.
    QTemporaryDir folder;
    QString out;
    QString err;
    // Both streams write into out and err. run() flushes them before returning, so callers read
    // the whole text.
    QTextStream outStream{&out};
    QTextStream errStream{&err};
    SnapshotStore snapshots{folder.filePath(QStringLiteral("snapshots"))};
    Simulation* sim = nullptr;
    // Left empty, the runner gets no interrupt check.
    std::function<bool()> interrupt;
    QByteArray raw;  // what "-o -" wrote
    // Lines by default. The Ctrl+C test switches to Bar to see how a bar is ended.
    CliOutput::Progress progress = CliOutput::Progress::Lines;

    CliBench() { sim = &instrumentOn(1); }

    QString path(const QString& name) const { return folder.filePath(name); }

    // Parses with "calsetup" put in front as the program name. A refused command line returns the
    // usage status with the parser's error in err, and no runner is built.
    int run(QStringList arguments) {
        out.clear();
        err.clear();
        const Cli::Parsed parsed = Cli::parse(QStringList{QStringLiteral("calsetup")} + arguments);
        if (!parsed.options) {
            err = parsed.error;
            return ExitCode::Usage;
        }
        raw.clear();
        // The raw sink takes what "-o -" writes, appends it to raw and reports it as accepted.
        CliRunner runner(ctx, ports, snapshots, *parsed.options,
                         CliRunner::Streams{outStream, errStream, progress,
                                            [this](const QByteArray& bytes) {
                                                raw += bytes;
                                                return true;
                                            }});
        if (interrupt) runner.setInterruptCheck(interrupt);
        // Awaiting::finish drives the bench's virtual clock until runCommand is done and returns
        // its exit status.
        const int code = Awaiting::finish(clock, runner.runCommand());
        outStream.flush();
        errStream.flush();
        return code;
    }

    SimCalFactors& factors() { return *sim->instrument().calFactors(); }
    SimInstrument& instrument() { return sim->instrument(); }

    // Callers record received().size() before a run and pass it here to see only that run's
    // commands.
    QStringList sentSince(qsizetype from) const { return sim->instrument().received().mid(from); }
};

// Counts the commands that begin with start, such as every "CAL:PRINT" read of any range.
int count(const QStringList& commands, const QString& start) {
    return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                          [&](const QString& c) { return c.startsWith(start); }));
}

// An unreadable file gives an empty array, so a missing file shows up as a failed read of its
// content.
QByteArray fileContent(const QString& path) { return readWholeFile(path).value_or(QByteArray()); }

}  // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void commandLines_data();
    void commandLines();
    void backupDiffRestoreOfADriftedInstrument();
    void aRefusedFactorFailsTheRestore();
    void ctrlCStopsTheWriteAndLeavesTheProtectedMode();
    void failuresEndWithTheirOwnStatus_data();
    void failuresEndWithTheirOwnStatus();
    void anOutputThatIsNoFileIsRefusedBeforeTheInstrumentIsRead();
    void specificationsExportAndImport();
    void driftAcrossBackups();
    void historyAndClock();
    void theProgramItself();
    void everyLinkOfTheSimulator_data();
    void everyLinkOfTheSimulator();
    void aRefusingRangeIsNamedAndTheOthersRestored();
    void aSilentInstrumentEndsTheRestoreAndSaysWhatWasWritten();
    void standardOutputAndControlCharacters();
    void aChangeLogThatCannotBeKeptFailsTheRestore();
    void sigtermDuringARestoreLeavesTheProtectedMode_data();
    void sigtermDuringARestoreLeavesTheProtectedMode();
    void versionAndHelpCommand();
    void messagesNameTheToolAndBadValuesExitTwo_data();
    void messagesNameTheToolAndBadValuesExitTwo();
    void verboseShowsEveryExchangeOnStandardError();
    void progressOnlyOnATerminalOrWhenAsked_data();
    void progressOnlyOnATerminalOrWhenAsked();
    void ctrlCEndsTheProgressBarAndSaysNothingWasWritten();
    void aDryRunPrintsItsDifferencesOnStandardOutput();
    void everyJsonDocumentHasItsSchemaAndNumbers_data();
    void everyJsonDocumentHasItsSchemaAndNumbers();
    void emptyAndUnreadFactorsAreNullInJson();
    void driftShowsEveryBackupAndExportsCsv();
    void theDefaultBackupNameNeverReplacesAFile();
    void backupAllSavesEveryTableTogether();
    void backupAllThatCannotSaveAPartFails();
};

void TestCli::commandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    // Refused rows carry -1 as the command and a piece of text the parse error must contain.
    QTest::addColumn<int>("command");  // -1: refused
    QTest::addColumn<QString>("error");

    // Turns the enum into the int the command column holds.
    const auto c = [](Cli::Command command) { return static_cast<int>(command); };
    QTest::newRow("identify") << QStringList{"identify"} << c(Cli::Command::Identify) << "";
    QTest::newRow("backup -o") << QStringList{"factors", "backup", "-o", "x.cal"}
                               << c(Cli::Command::FactorsBackup) << "";
    // Options may follow the positional arguments.
    QTest::newRow("options after") << QStringList{"factors", "diff", "a.cal", "live", "--json"}
                                   << c(Cli::Command::FactorsDiff) << "";
    QTest::newRow("restore dry") << QStringList{"--port",  "/dev/ttyUSB0", "factors",
                                                "restore", "a.cal",        "--dry-run"}
                                 << c(Cli::Command::FactorsRestore) << "";
    QTest::newRow("clock set") << QStringList{"clock", "--set"} << c(Cli::Command::Clock) << "";
    QTest::newRow("help") << QStringList{"--help"} << c(Cli::Command::Help) << "";
    QTest::newRow("nothing") << QStringList{} << -1 << "no command";
    QTest::newRow("unknown") << QStringList{"factors", "erase"} << -1 << "unknown command";
    // diff and drift take exactly two files, and backup takes none, so one file is refused with a
    // message containing "takes".
    QTest::newRow("diff one file") << QStringList{"factors", "diff", "a.cal"} << -1 << "takes";
    QTest::newRow("drift one file") << QStringList{"factors", "drift", "a.cal"} << -1 << "takes";
    QTest::newRow("backup with a file")
        << QStringList{"factors", "backup", "a.cal"} << -1 << "takes";
    QTest::newRow("two links") << QStringList{"--port", "1", "--gpib", "5", "identify"} << -1
                               << "one of";
    // A GPIB address must be 0 to 30, and a port number 1 to 16, though a device path is accepted.
    QTest::newRow("gpib address") << QStringList{"--gpib", "31", "identify"} << -1 << "0 to 30";
    QTest::newRow("dry-run on backup")
        << QStringList{"factors", "backup", "--dry-run"} << -1 << "--dry-run";
    QTest::newRow("set on history") << QStringList{"history", "--set"} << -1 << "--set";
    QTest::newRow("unknown option") << QStringList{"identify", "--force"} << -1 << "force";
    QTest::newRow("version") << QStringList{"--version"} << c(Cli::Command::Version) << "";
    QTest::newRow("help as a command") << QStringList{"help"} << c(Cli::Command::Help) << "";
    QTest::newRow("backup all") << QStringList{"backup", "--all", "dir"}
                                << c(Cli::Command::BackupAll) << "";
    QTest::newRow("backup without --all") << QStringList{"backup", "dir"} << -1 << "--all";
    QTest::newRow("--all elsewhere") << QStringList{"factors", "backup", "--all"} << -1 << "--all";
    QTest::newRow("drift as csv") << QStringList{"factors", "drift", "a.cal", "b.cal", "--csv"}
                                  << c(Cli::Command::FactorsDrift) << "";
    QTest::newRow("csv elsewhere") << QStringList{"history", "--csv"} << -1 << "--csv";
    QTest::newRow("port 0") << QStringList{"--port", "0", "identify"} << -1 << "1 to 16";
    QTest::newRow("port 17") << QStringList{"--port", "17", "identify"} << -1 << "1 to 16";
    QTest::newRow("port path") << QStringList{"--port", "/dev/ttyS0", "identify"}
                               << c(Cli::Command::Identify) << "";
    QTest::newRow("family") << QStringList{"--family", "2700", "identify"} << -1 << "2700";
}

// A refused line must give no options and an error containing the expected text. An accepted one
// must give the expected command.
void TestCli::commandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, command);
    QFETCH(QString, error);
    const Cli::Parsed parsed = Cli::parse(QStringList{QStringLiteral("calsetup")} + arguments);
    if (command < 0) {
        QVERIFY(!parsed.options);
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    } else {
        QVERIFY2(parsed.options, qPrintable(parsed.error));
        QCOMPARE(static_cast<int>(parsed.options->command), command);
    }
}

// Runs the built tool in folder, with settings of its own.
struct ToolRun {
    // Left at -1 when the process does not finish within its wait or does not exit normally, in
    // which case out and err stay empty too.
    int status = -1;
    QByteArray out;
    QByteArray err;
};
// Runs the built tool with its configuration and data folders pointed at a fresh temporary folder,
// so the settings of the machine's user never choose a link.
static ToolRun runTool(const QStringList& arguments, const QString& folder = QString()) {
    QTemporaryDir config;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("XDG_DATA_HOME", config.path());
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start(QStringLiteral(CALSETUP_CLI_PATH), arguments);
    ToolRun run;
    // Waits up to 60 s. A crash or a time-out returns the default run.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void TestCli::versionAndHelpCommand() {
    const ToolRun version = runTool({"--version"});
    QCOMPARE(version.status, 0);
    // The version line is the exact text on standard output, with nothing on standard error.
    QCOMPARE(QString::fromUtf8(version.out),
             QStringLiteral("calsetup (Calibrator Setup) " CALSETUP_PROJECT_VERSION "\n"));
    QVERIFY(version.err.isEmpty());

    const ToolRun help = runTool({"help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("Usage: calsetup"));
    // "help" as a command and "--help" give the same text.
    QCOMPARE(help.out, runTool({"--help"}).out);
    QVERIFY(help.out.contains("--version"));
    QVERIFY(help.out.contains("backup --all DIR"));

    // The window program tells the same version.
    QProcess gui;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window program start without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gui.setProcessEnvironment(environment);
    gui.start(QStringLiteral(CALIBRATOR_SETUP_PATH), {"--version"});
    QVERIFY(gui.waitForFinished(30000));
    QCOMPARE(gui.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(gui.readAllStandardOutput()),
             QStringLiteral("Calibrator Setup " CALSETUP_PROJECT_VERSION "\n"));
}

void TestCli::messagesNameTheToolAndBadValuesExitTwo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Each entry must appear somewhere on standard error, not necessarily on one line.
    QTest::addColumn<QStringList>("said");  // each on standard error

    QTest::newRow("unknown command") << QStringList{"factors", "erase"} << int(ExitCode::Usage)
                                     << QStringList{"calsetup: unknown command"};
    QTest::newRow("unknown option") << QStringList{"identify", "--force"} << int(ExitCode::Usage)
                                    << QStringList{"calsetup: unknown option", "force"};
    QTest::newRow("port out of range")
        << QStringList{"--port", "99", "identify"} << int(ExitCode::Usage)
        << QStringList{"calsetup: --port 99:", "1 to 16"};
    QTest::newRow("port that is no device")
        << QStringList{"--port", "/dev/nonexistent", "identify"} << int(ExitCode::Usage)
        << QStringList{"calsetup: --port /dev/nonexistent: no such device"};
    QTest::newRow("ethernet that is no address")
        << QStringList{"--ethernet", "10.0.0", "identify"} << int(ExitCode::Usage)
        << QStringList{"calsetup: --ethernet 10.0.0:", "IPv4"};
    QTest::newRow("ethernet data port")
        << QStringList{"--ethernet", "127.0.0.1:70000", "identify"} << int(ExitCode::Usage)
        << QStringList{"calsetup: --ethernet 127.0.0.1:70000:", "1 to 65535"};
    QTest::newRow("unknown family")
        << QStringList{"--simulate", "9999", "identify"} << int(ExitCode::Usage)
        << QStringList{"calsetup: unknown instrument family \"9999\""};
    // The expected text ends in a line break, so the message must end right after the operating
    // system's reason.
    QTest::newRow("file not there")
        << QStringList{"factors", "drift", "nothere.cal", "nothere2.cal"} << int(ExitCode::FileError)
        << QStringList{"calsetup: Cannot read nothere.cal: No such file or directory\n"};
    // A device that never answers gives the no-instrument status rather than a usage error.
    QTest::newRow("no instrument on a device")
        << QStringList{"--port", "/dev/null", "identify"} << int(ExitCode::NoInstrument)
        << QStringList{"calsetup: No instrument answered on /dev/null"};
}

// Runs in an empty temporary folder, so relative names such as nothere.cal never exist.
void TestCli::messagesNameTheToolAndBadValuesExitTwo() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    QTemporaryDir folder;
    const ToolRun run = runTool(arguments, folder.path());
    QCOMPARE(run.status, status);
    for (const QString& text : said) QVERIFY2(run.err.contains(text.toUtf8()), run.err.constData());
    // Every line on standard error starts with the tool's name, and standard output stays empty on
    // every failure listed.
    for (const QByteArray& line : run.err.split('\n')) {
        if (!line.isEmpty()) QVERIFY2(line.startsWith("calsetup: "), line.constData());
    }
    QVERIFY(run.out.isEmpty());
}

void TestCli::verboseShowsEveryExchangeOnStandardError() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    // Without --verbose, no exchange is logged.
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    QVERIFY2(!bench.err.contains("CAL:PRINT"), qPrintable(bench.err));

    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup, "--verbose"}),
             ExitCode::Ok);
    // Time, seconds on the monotonic clock, link, event, text: one line each, in order.
    static const QRegularExpression entry(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\d+\\.\\d{3}s \\[RS232 [^\\]]+\\] "
        "(sent|received|dropped|end) +(.*)$"));
    QStringList events;
    for (const QString& line : bench.err.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch()) events << match.captured(1) + u' ' + match.captured(2);
    }
    // Range 1 is the first read. Its answer is logged with the CR shown as a backslash and "r",
    // then an end line with the result, then the read of range 2.
    const qsizetype first = events.indexOf(QStringLiteral("sent CAL:PRINT 1"));
    QVERIFY2(first >= 0, qPrintable(bench.err.left(3000)));
    QVERIFY2(events.value(first + 1).startsWith(QStringLiteral("received ")) &&
                 events.value(first + 1).endsWith(QStringLiteral("*0\\r")),
             qPrintable(events.value(first + 1)));
    QCOMPARE(events.value(first + 2), QStringLiteral("end CAL:PRINT 1: accepted *0"));
    QCOMPARE(events.value(first + 3), QStringLiteral("sent CAL:PRINT 2"));
    // One read per range, 149 of them, just as the progress lines count to 149.
    QCOMPARE(count(events, QStringLiteral("sent CAL:PRINT ")), 149);
    // The log only adds lines: the backup is still written.
    QVERIFY(QFileInfo::exists(backup));
}

void TestCli::progressOnlyOnATerminalOrWhenAsked_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("shown");
    QTest::newRow("into a pipe") << QStringList{} << false;
    QTest::newRow("asked for") << QStringList{"--progress"} << true;
}

void TestCli::progressOnlyOnATerminalOrWhenAsked() {
    QFETCH(QStringList, options);
    QFETCH(bool, shown);
    QTemporaryDir folder;
    // The tool's own simulated instrument is used. Output into QProcess is a pipe, not a terminal.
    const ToolRun run = runTool(QStringList{"--simulate", "2600", "factors", "backup", "-o",
                                            folder.filePath("b.cal")} + options);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err.contains("calsetup: Reading factors 1/149\n"), shown);
    QCOMPARE(run.err.contains("calsetup: Reading factors 149/149\n"), shown);
    // Without --progress, no progress text of any form appears.
    if (!shown) QVERIFY2(!run.err.contains("Reading"), run.err.constData());
}

void TestCli::ctrlCEndsTheProgressBarAndSaysNothingWasWritten() {
    CliBench bench;
    bench.progress = CliOutput::Progress::Bar;
    // Ctrl+C is reported once 20 reads have been heard, in the middle of the backup's read.
    bench.interrupt = [&bench] { return count(bench.instrument().received(), "CAL:PRINT") >= 20; };
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Interrupted);
    QVERIFY(!QFileInfo::exists(backup));
    // The bar is ended by a line break before the message, which has a line of its own.
    QVERIFY2(bench.err.contains("\rcalsetup: Reading factors ["), qPrintable(bench.err));
    QVERIFY2(bench.err.contains(QRegularExpression(
                 "\\] \\d+/149\ncalsetup: interrupted: nothing written\n$")),
             qPrintable(bench.err));

    // Interrupted while the live table is read before a restore: nothing written either.
    bench.interrupt = {};
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    // One drifted factor gives the restore something to write, so an interruption during its live
    // read proves that nothing was written.
    bench.factors().setActive(1, 0, bench.factors().active(1).at(0) + 1);
    const int printed = count(bench.instrument().received(), "CAL:PRINT");
    // The threshold counts from the reads already made, so it falls 20 reads into the restore's
    // own read.
    bench.interrupt = [&bench, printed] {
        return count(bench.instrument().received(), "CAL:PRINT") >= printed + 20;
    };
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup}), ExitCode::Interrupted);
    // No factor is written, and the instrument is back in its normal mode.
    QCOMPARE(count(bench.instrument().received(), "CALIBRATION:SETCAL"), 0);
    QVERIFY2(bench.err.endsWith("\ncalsetup: interrupted: nothing written\n"), qPrintable(bench.err));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestCli::aDryRunPrintsItsDifferencesOnStandardOutput() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    const qint32 original = bench.factors().active(12).at(0);
    bench.factors().setActive(12, 0, original + 7);

    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup, "--dry-run"}), ExitCode::Ok);
    // A difference reads "from -> to", with the live value first and the backup's value second,
    // and it appears only on standard output.
    QVERIFY2(bench.out.contains(QString("range 12 Positive: %1 -> %2\n").arg(original + 7).arg(original)),
             qPrintable(bench.out));
    QVERIFY(bench.out.contains("1 factors to write\n"));
    QVERIFY2(!bench.err.contains("->"), qPrintable(bench.err));

    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup, "--dry-run", "--json"}),
             ExitCode::Ok);
    const QJsonObject result = QJsonDocument::fromJson(bench.out.toUtf8()).object();
    QCOMPARE(result.value("dryRun").toBool(), true);
    QCOMPARE(result.value("toWrite").toInt(), 1);
    const QJsonObject cell = result.value("differences").toArray().at(0).toObject();
    // from is a JSON number, not a string of digits.
    QVERIFY(cell.value("from").isDouble());
    QCOMPARE(cell.value("from").toInteger(), original + 7);
    QCOMPARE(cell.value("to").toInteger(), original);
    QVERIFY2(!bench.err.contains("->"), qPrintable(bench.err));
    QCOMPARE(count(bench.instrument().received(), "CALIBRATION:SETCAL"), 0);
}

void TestCli::everyJsonDocumentHasItsSchemaAndNumbers_data() {
    QTest::addColumn<QStringList>("arguments");
    // An empty path checks only the schema.
    QTest::addColumn<QString>("numberAt");  // "key" or "key/0/key": a member that is a number
    QTest::newRow("identify") << QStringList{"identify"} << "";
    QTest::newRow("backup") << QStringList{"factors", "backup", "-o", "b.cal"} << "ranges";
    QTest::newRow("diff") << QStringList{"factors", "diff", "old.cal", "live"}
                          << "differences/0/from";
    QTest::newRow("restore, dry") << QStringList{"factors", "restore", "old.cal", "--dry-run"}
                                  << "differences/0/to";
    QTest::newRow("restore") << QStringList{"factors", "restore", "old.cal"} << "cells/0/to";
    QTest::newRow("drift") << QStringList{"factors", "drift", "old.cal", "b.cal"}
                           << "factors/0/values/1";
    QTest::newRow("specs export") << QStringList{"specs", "export", "-o", "t.spec"} << "ranges";
    QTest::newRow("history") << QStringList{"history"} << "";
    QTest::newRow("clock") << QStringList{"clock"} << "computerAheadSeconds";
    QTest::newRow("backup --all") << QStringList{"backup", "--all", "."} << "";
}

void TestCli::everyJsonDocumentHasItsSchemaAndNumbers() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, numberAt);
    CliBench bench;
    // The first backup and a drifted range 3 give diff and both restores a difference at index 0.
    const QString old = bench.path("old.cal");
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", old}), ExitCode::Ok);
    bench.factors().setActive(3, 0, bench.factors().active(3).at(0) + 2);
    // The working folder moves to the bench's folder so that relative names land there. The guard,
    // destroyed before the bench, moves it out again before that folder is deleted.
    QVERIFY(QDir::setCurrent(bench.folder.path()));
    const auto back = qScopeGuard([] { QDir::setCurrent(QDir::tempPath()); });
    // drift needs a second backup to compare with.
    if (arguments.contains("drift"))
        QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", "b.cal"}), ExitCode::Ok);

    // --json goes last, after the positional arguments.
    const int status = bench.run(QStringList{"--port", "1"} + arguments + QStringList{"--json"});
    // A diff against the drifted instrument ends with the differ status, which still prints its
    // document.
    QVERIFY2(status == ExitCode::Ok || status == ExitCode::Differ, qPrintable(bench.err));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bench.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isObject());
    QCOMPARE(document.object().value("schema").toInt(), 1);
    if (numberAt.isEmpty()) return;
    QJsonValue value = document.object();
    // A step that parses as an int indexes an array; any other step is an object key.
    for (const QString& step : numberAt.split('/')) {
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        value = isIndex ? value.toArray().at(index) : value.toObject().value(step);
    }
    QVERIFY2(value.isDouble(), qPrintable(bench.out));
}

void TestCli::emptyAndUnreadFactorsAreNullInJson() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    CalFactors::CalFile file = CalFactors::readCalFile(fileContent(backup));
    // Range 1's Positive cell becomes empty while the row keeps its column count.
    file.rows[0][1].clear();  // an empty cell, its column kept
    QVERIFY(saveFileAtomically(backup, CalFactors::writeCalFile(file.rows)));
    // Range 2 refuses to be read.
    SimCalFactors* factors = &bench.factors();
    // Range 2 refuses to be read by answering "*2". Every other range goes to the simulator's
    // factors.
    bench.instrument().addCommand("CAL:PRINT", [factors](const QString& args) {
        return args == QLatin1String("2") ? QStringLiteral("*2\r\n") : factors->print(args);
    });

    // An unread range ends the diff with the refused status, yet the differences are still
    // printed.
    QCOMPARE(bench.run({"--port", "1", "factors", "diff", backup, "live", "--json"}),
             ExitCode::Refused);
    const QJsonObject result = QJsonDocument::fromJson(bench.out.toUtf8()).object();
    const QJsonObject first = result.value("differences").toArray().at(0).toObject();
    QCOMPARE(first.value("range").toInt(), 1);
    // The empty backup cell becomes null, and the live value stays a number.
    QVERIFY(first.value("from").isNull());
    QCOMPARE(first.value("to").toInteger(), factors->active(1).at(0));
    QCOMPARE(result.value("unread").toArray().size(), 1);
    QCOMPARE(result.value("unread").toArray().at(0).toObject().value("range").toInt(), 2);
    // value() trims text and turns a number into a JSON number, leaves other text as a string, and
    // keeps "inf" a string because JSON has no infinity.
    QCOMPARE(CliOutput::value(" 12.5 "), QJsonValue(12.5));
    QCOMPARE(CliOutput::value("R3"), QJsonValue("R3"));
    QVERIFY(CliOutput::value("inf").isString());
}

void TestCli::driftShowsEveryBackupAndExportsCsv() {
    CliBench bench;
    // Every range holds 100 and 200, except range 3 (index 2), whose Positive factor varies.
    const auto table = [](const QString& positive) {
        QList<QStringList> rows;
        for (int range = 1; range <= CalFactors::LastRange; ++range)
            rows << QStringList{rangeLabel(range), "100", "200"};
        rows[2][1] = positive;
        return rows;
    };
    QStringList files;
    // The second backup leaves the cell empty. File names contain a comma, which CSV must quote.
    for (const char* positive : {"100", "", "104", "103"}) {
        files << bench.path(QString("b%1,x.cal").arg(files.size()));
        QVERIFY(saveFileAtomically(files.last(), CalFactors::writeCalFile(table(positive))));
    }
    QCOMPARE(bench.run(QStringList{"factors", "drift"} + files), ExitCode::Ok);
    // Empty shows as "-". change is last minus first, 103 - 100 = 3. The largest step, 100 to 104,
    // counts as a step to the third backup, so the empty one is skipped.
    QVERIFY2(bench.out.contains(QString("range 3 (%1), Positive: 100, -, 104, 103 (change 3, "
                                        "largest step 4 to backup 3)\n")
                                    .arg(rangeLabel(3))),
             qPrintable(bench.out));
    QVERIFY(bench.out.contains("backup 4: " + files.at(3) + "\n"));

    QCOMPARE(bench.run(QStringList{"factors", "drift", "--csv"} + files), ExitCode::Ok);
    const QStringList lines = bench.out.split('\n', Qt::SkipEmptyParts);
    // A header and one row: only range 3's Positive factor moved. The empty value is an empty
    // field, and the last column names the file that ended the largest step.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString("range,label,factor,\"%1\",\"%2\",\"%3\",\"%4\",change,"
                                  "largest step,largest step to")
                              .arg(files.at(0), files.at(1), files.at(2), files.at(3)));
    QCOMPARE(lines.at(1), QString("3,%1,Positive,100,,104,103,3,4,\"%2\"")
                              .arg(rangeLabel(3), files.at(2)));

    QCOMPARE(bench.run(QStringList{"factors", "drift", "--json"} + files), ExitCode::Ok);
    const QJsonArray values = QJsonDocument::fromJson(bench.out.toUtf8())
                                  .object().value("factors").toArray().at(0).toObject()
                                  .value("values").toArray();
    QCOMPARE(values.size(), 4);
    QCOMPARE(values.at(0).toDouble(), 100.0);
    // The missing value is null in JSON, and all four positions are kept.
    QVERIFY(values.at(1).isNull());
    QCOMPARE(values.at(3).toDouble(), 103.0);
}

void TestCli::theDefaultBackupNameNeverReplacesAFile() {
    CliBench bench;
    QVERIFY(QDir::setCurrent(bench.folder.path()));
    const auto back = qScopeGuard([] { QDir::setCurrent(QDir::tempPath()); });
    const QDateTime start = bench.clock.currentDateTime();
    // Without -o, the backup goes into the working folder under a name made of the serial number
    // and the wall time, printed on standard output.
    QCOMPARE(bench.run({"--port", "1", "factors", "backup"}), ExitCode::Ok);
    const QString first = bench.out.trimmed();
    QVERIFY2(QRegularExpression("^CalibratorBackup-SIM00001-\\d{8}-\\d{6}\\.cal$")
                 .match(first).hasMatch(), qPrintable(first));
    QVERIFY(first.contains(start.toString("yyyyMMdd-HH")));
    QCOMPARE(CalFactors::readCalFile(fileContent(first)).rows.size(), CalFactors::LastRange);

    // The same run again, to the same second: the earlier file stays, the new one gets a suffix.
    QVERIFY(saveFileAtomically(first, "keep me"));
    // Setting the wall clock back to the start gives the second run the same second, and so the
    // same name.
    bench.clock.setWallClock(start);
    QCOMPARE(bench.run({"--port", "1", "factors", "backup"}), ExitCode::Ok);
    const QString second = bench.out.trimmed();
    // The new file gets "-2" before ".cal", and the existing file keeps its content.
    QCOMPARE(second, first.chopped(4) + "-2.cal");
    QCOMPARE(fileContent(first), QByteArray("keep me"));
    QCOMPARE(CalFactors::readCalFile(fileContent(second)).rows.size(), CalFactors::LastRange);

    // An explicit -o still replaces its file.
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", first}), ExitCode::Ok);
    QCOMPARE(CalFactors::readCalFile(fileContent(first)).rows.size(), CalFactors::LastRange);
}

void TestCli::backupAllSavesEveryTableTogether() {
    CliBench bench;
    const QString folder = bench.path("service");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(bench.run({"--port", "1", "backup", "--all", folder}), ExitCode::Ok);
    QVERIFY2(bench.err.isEmpty() || !bench.err.contains("not saved"), qPrintable(bench.err));
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Four parts: factors, history, identity and the accuracy table.
    QCOMPARE(files.size(), 4);
    const QRegularExpression name("^SIM00001-\\d{8}-\\d{6}-(factors\\.cal|history\\.json|"
                                  "identity\\.json|specs\\.spec)$");
    for (const QString& file : files) QVERIFY2(name.match(file).hasMatch(), qPrintable(file));
    // One time for the whole set.
    const QString stemName = QStringLiteral("SIM00001-yyyyMMdd-HHmmss-");
    // Files come sorted by name, so if the first and last share the prefix, all four do.
    QCOMPARE(files.at(0).left(stemName.size()), files.at(3).left(stemName.size()));

    const QString stem = QDir(folder).filePath(files.at(0).left(stemName.size()));
    const CalFactors::CalFile factors = CalFactors::readCalFile(fileContent(stem + "factors.cal"));
    QCOMPARE(factors.rows.size(), CalFactors::LastRange);
    // Row index 11 is range 12, and column 1 is its Positive factor.
    QCOMPARE(factors.rows.at(11).value(1).toInt(), bench.factors().active(12).at(0));
    QVERIFY(fileContent(stem + "specs.spec").startsWith("Version "));
    const QJsonObject identity = QJsonDocument::fromJson(fileContent(stem + "identity.json")).object();
    QCOMPARE(identity.value("serialNumber").toString(), QString("SIM00001"));
    QCOMPARE(identity.value("schema").toInt(), 1);
    const QJsonObject history = QJsonDocument::fromJson(fileContent(stem + "history.json")).object();
    QVERIFY(!history.value("events").toArray().isEmpty());
    // Each saved path is printed on standard output.
    for (const QString& file : files) QVERIFY(bench.out.contains(QDir(folder).filePath(file)));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestCli::backupAllThatCannotSaveAPartFails() {
    CliBench bench;
    const QString folder = bench.path("service");
    QVERIFY(QDir().mkpath(folder));
    // The history read is refused with "*2", so that part cannot be saved.
    bench.instrument().addCommand(CalHistory::ReadCommand,
                                  [](const QString&) { return QStringLiteral("*2\r\n"); });
    const int status = bench.run({"--port", "1", "backup", "--all", folder});
    QVERIFY(status != ExitCode::Ok);
    // A part that cannot be read ends the backup with the no-instrument status. Standard error
    // names what was not saved and what was.
    QCOMPARE(status, int(ExitCode::NoInstrument));
    QVERIFY2(bench.err.contains("calsetup: backup incomplete: not saved: history (not read); "
                                "saved: identity: "),
             qPrintable(bench.err));
    QVERIFY(bench.err.contains("factors: "));
    QVERIFY(bench.err.contains("accuracy table: "));
    // The three readable parts are still saved.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);

    // A folder that does not exist gives a file error naming the operating system's reason.
    QCOMPARE(bench.run({"--port", "1", "backup", "--all", bench.path("not-there")}),
             ExitCode::FileError);
    QVERIFY2(bench.err.contains("not-there: No such file or directory"), qPrintable(bench.err));
}

void TestCli::backupDiffRestoreOfADriftedInstrument() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("nightly.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    // A backup prints only the path it wrote.
    QCOMPARE(bench.out.trimmed(), backup);
    const CalFactors::CalFile saved = CalFactors::readCalFile(fileContent(backup));
    QCOMPARE(saved.rows.size(), CalFactors::LastRange);
    QCOMPARE(saved.rows.at(11).value(1).toInt(), bench.factors().active(12).at(0));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);

    QCOMPARE(bench.run({"--port", "1", "factors", "diff", backup, "live"}), ExitCode::Ok);
    QVERIFY(bench.out.contains("0 factors differ in 0 ranges"));

    // The instrument drifts on two ranges after the backup.
    const qint32 original12 = bench.factors().active(12).at(0);
    // Range 44 needs a third factor for index 2 to exist.
    QVERIFY(SimCalFactors::factorCount(44) >= 3);
    const qint32 original44 = bench.factors().active(44).at(2);
    bench.factors().setActive(12, 0, original12 + 7);
    bench.factors().setActive(44, 2, original44 - 3);

    QCOMPARE(bench.run({"--port", "1", "factors", "diff", backup, "live", "--json"}),
             ExitCode::Differ);
    const QJsonArray differences =
        QJsonDocument::fromJson(bench.out.toUtf8()).object().value("differences").toArray();
    // Differences are ordered by range. The backup's value is from and the live value is to,
    // following the order of the two arguments.
    QCOMPARE(differences.size(), 2);
    QCOMPARE(differences.at(0).toObject().value("range").toInt(), 12);
    QCOMPARE(differences.at(0).toObject().value("factor").toString(), QString("Positive"));
    QCOMPARE(differences.at(0).toObject().value("from").toInteger(), original12);
    QCOMPARE(differences.at(0).toObject().value("to").toInteger(), original12 + 7);
    QCOMPARE(differences.at(1).toObject().value("range").toInt(), 44);

    // A dry run shows the differences, keeps a snapshot and writes nothing.
    qsizetype before = bench.instrument().received().size();
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup, "--dry-run"}), ExitCode::Ok);
    QCOMPARE(count(bench.sentSince(before), "CALIBRATION:SETCAL"), 0);
    QCOMPARE(bench.factors().active(12).at(0), original12 + 7);
    QVERIFY(bench.out.contains("2 factors to write"));
    // The dry run still keeps one snapshot of the live table.
    QCOMPARE(bench.snapshots.list("SIM00001", SnapshotStore::Kind::Factors).size(), 1);

    // The restore: all ranges read, then exactly the two differing factors written inside the
    // setup mode, then the two ranges read back.
    bench.clock.advance(2000);  // another second, another snapshot name
    before = bench.instrument().received().size();
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup}), ExitCode::Ok);
    const QStringList sent = bench.sentSince(before);
    // Every range is read before SYSTEM:PASSWORD opens the writes.
    const qsizetype firstWrite = sent.indexOf(QStringLiteral("SYSTEM:PASSWORD 6203518"));
    QVERIFY(firstWrite > 0);
    QCOMPARE(count(sent.mid(0, firstWrite), "CAL:PRINT"), CalFactors::LastRange);
    // SETCAL takes the factor's column, then the range, then the value. Only changed factors are
    // written, CAL:PASSWORD 0 ends the writes, and only the written ranges are read back.
    QCOMPARE(sent.mid(firstWrite),
             (QStringList{"SYSTEM:PASSWORD 6203518",
                          QString("CALIBRATION:SETCAL 0,12,%1").arg(original12),
                          QString("CALIBRATION:SETCAL 2,44,%1").arg(original44), "CAL:PASSWORD 0",
                          "CAL:PRINT 12", "CAL:PRINT 44"}));
    QCOMPARE(bench.factors().active(12).at(0), original12);
    QCOMPARE(bench.factors().active(44).at(2), original44);
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
    QVERIFY(bench.out.contains("written and verified: 2 of 2 factors written"));

    // The snapshot holds the drifted factors, so the restore itself can be undone.
    const QStringList snapshots = bench.snapshots.list("SIM00001", SnapshotStore::Kind::Factors);
    QCOMPARE(snapshots.size(), 2);
    const CalFactors::CalFile drifted = CalFactors::readCalFile(fileContent(snapshots.first()));
    QCOMPARE(drifted.rows.at(11).value(1), QString::number(original12 + 7));

    // With the live table matching the backup, diff finds no difference and returns Ok.
    QCOMPARE(bench.run({"--port", "1", "factors", "diff", "live", backup}), ExitCode::Ok);
}

void TestCli::aRefusedFactorFailsTheRestore() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    CalFactors::CalFile file = CalFactors::readCalFile(fileContent(backup));
    // Out of the calibrator's limits: refused with "*9".
    file.rows[4][1] = QStringLiteral("1500000");
    QVERIFY(saveFileAtomically(backup, CalFactors::writeCalFile(file.rows)));

    const qint32 kept = bench.factors().active(5).at(0);
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup, "--json"}), ExitCode::Refused);
    const QJsonObject result = QJsonDocument::fromJson(bench.out.toUtf8()).object();
    // The default of true makes a missing "verified" key fail the check.
    QCOMPARE(result.value("verified").toBool(true), false);
    QCOMPARE(result.value("notWritten").toArray().size(), 1);
    QCOMPARE(result.value("notWritten").toArray().at(0).toObject().value("range").toInt(), 5);
    // The refused factor stays as it was, and the instrument still leaves the setup mode.
    QCOMPARE(bench.factors().active(5).at(0), kept);
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestCli::ctrlCStopsTheWriteAndLeavesTheProtectedMode() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    // Ten drifted ranges give the restore ten factors to write.
    for (int range : {1, 2, 3, 4, 11, 12, 13, 14, 15, 16})
        bench.factors().setActive(range, 0, bench.factors().active(range).at(0) + 1);

    // Ctrl+C arrives once the third factor has been written.
    bench.interrupt = [&bench] {
        return count(bench.instrument().received(), "CALIBRATION:SETCAL") >= 3;
    };
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup}), ExitCode::Interrupted);
    // The check runs before each write, so exactly three are sent. The last command leaves the
    // setup mode.
    QCOMPARE(count(bench.instrument().received(), "CALIBRATION:SETCAL"), 3);
    QCOMPARE(bench.instrument().received().last(), QString("CAL:PASSWORD 0"));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
    QVERIFY(bench.err.contains("Interrupted: 3 of 10 factors were written."));

    // Interrupted during the read, a backup writes no file.
    const int readBefore = count(bench.instrument().received(), "CAL:PRINT");
    // Counting from the earlier reads, the interruption lands 50 reads into the backup.
    bench.interrupt = [&bench, readBefore] {
        return count(bench.instrument().received(), "CAL:PRINT") >= readBefore + 50;
    };
    const QString partial = bench.path(QStringLiteral("partial.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", partial}), ExitCode::Interrupted);
    // An interrupted backup leaves no partial file behind.
    QVERIFY(!QFileInfo::exists(partial));
}

void TestCli::failuresEndWithTheirOwnStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("no instrument on the port")
        << QStringList{"--port", "2", "identify"} << int(ExitCode::NoInstrument) << "No instrument";
    QTest::newRow("no such file") << QStringList{"factors", "diff", "missing.cal", "live"}
                                  << int(ExitCode::FileError) << "Cannot read";
    // long.cal, built by the test slot, is 200 rows of "R , 1,2," and is refused as a factor
    // backup.
    QTest::newRow("not a backup") << QStringList{"factors", "restore", "long.cal"}
                                  << int(ExitCode::FileError) << "not a factor backup";
    QTest::newRow("unwritable output")
        << QStringList{"factors", "backup", "-o", "no/such/folder/x.cal"}
        << int(ExitCode::FileError) << "Cannot write";
}

void TestCli::failuresEndWithTheirOwnStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    CliBench bench;
    // Port 2 exists but nothing answers on it.
    bench.emptyPortOn(2);
    QByteArray longFile;
    for (int line = 0; line < 200; ++line) longFile += "R , 1,2,\r\n";
    QVERIFY(saveFileAtomically(bench.path("long.cal"), longFile));
    for (QString& argument : arguments) {
        // Every ".cal" argument is placed in the bench's folder, and "--port 1" is added unless
        // the row names a port.
        if (argument.endsWith(".cal")) argument = bench.path(argument);
    }
    if (!arguments.contains("--port")) arguments = QStringList{"--port", "1"} + arguments;
    QCOMPARE(bench.run(arguments), status);
    QVERIFY2(bench.err.contains(message), qPrintable(bench.err));
    // Every failure leaves standard output empty and never writes a factor.
    QVERIFY(bench.out.isEmpty());
    QCOMPARE(count(bench.instrument().received(), "CALIBRATION:SETCAL"), 0);
}

void TestCli::anOutputThatIsNoFileIsRefusedBeforeTheInstrumentIsRead() {
    CliBench bench;
    const QString pipe = bench.path(QStringLiteral("pipe.cal"));
    // A named pipe at the output path: opening it for writing would block without a reader, so it
    // must be refused first.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const qsizetype before = bench.instrument().received().size();

    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", pipe}), ExitCode::FileError);

    QVERIFY2(bench.err.contains(QStringLiteral("named pipe")), qPrintable(bench.err));
    // No read reaches the instrument, and the pipe is neither removed nor replaced by a regular
    // file.
    QCOMPARE(count(bench.sentSince(before), "CAL:PRINT"), 0);
    QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
}

void TestCli::specificationsExportAndImport() {
    CliBench bench;
    SimSpecifications& specs = *bench.instrument().specifications();
    const QString exported = bench.path(QStringLiteral("table.spec"));
    QCOMPARE(bench.run({"--port", "1", "specs", "export", "-o", exported}), ExitCode::Ok);
    const double kept = specs.figure(3, 1);

    // One figure changed on the instrument, one in the file (beyond the instrument's limit).
    bench.instrument().handle("SYSTEM:PASSWORD 6203518");
    QCOMPARE(bench.instrument().handle(QString("Ws3,1,%1").arg(kept + 5)), QString("*0\r\n"));
    bench.instrument().handle("CAL:PASSWORD 0");
    qsizetype before = bench.instrument().received().size();
    QCOMPARE(bench.run({"--port", "1", "specs", "import", exported}), ExitCode::Ok);
    QStringList sent = bench.sentSince(before);
    // Only the changed figure is written back, with the value from the file.
    QCOMPARE(count(sent, "Ws"), 1);
    QVERIFY(sent.contains(QString("Ws3,1,%1").arg(kept)));
    // The instrument now holds the file's whole table again, but the file names no version.
    QCOMPARE(count(sent, "&05Spec ___ "), 1);
    QCOMPARE(specs.figure(3, 1), kept);
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
    QCOMPARE(bench.snapshots.list("SIM00001", SnapshotStore::Kind::Specifications).size(), 1);

    Specifications::SpecFile file = Specifications::readSpecFile(fileContent(exported));
    // Row index 1's third column gets a figure past the instrument's limit, and the file is
    // written with a version "A12".
    file.rows[1][2] = QStringLiteral("2000000");
    QVERIFY(saveFileAtomically(exported, Specifications::writeSpecFile("A12", file.rows)));
    before = bench.instrument().received().size();
    QCOMPARE(bench.run({"--port", "1", "specs", "import", exported}), ExitCode::Refused);
    sent = bench.sentSince(before);
    // Only the out-of-limit figure differs from the instrument, so it is the one write, and the
    // instrument refuses it.
    QCOMPARE(count(sent, "Ws"), 1);
    // A partial write claims no version.
    QCOMPARE(count(sent, "&05Spec"), 0);
    // The error numbers rows from 1, so row index 1 is "row 2".
    QVERIFY2(bench.err.contains("1 cells refused: row 2 "), qPrintable(bench.err));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestCli::driftAcrossBackups() {
    // Every range holds 100, 200 and 0, except R3, whose first and third factors vary.
    const auto table = [](qint32 positive, qint32 zero) {
        QList<QStringList> rows;
        for (int range = 1; range <= CalFactors::LastRange; ++range)
            rows << QStringList{QString("R%1").arg(range), "100", "200", "0"};
        rows[2] = QStringList{"R3", QString::number(positive), "200", QString::number(zero)};
        return rows;
    };
    const QList<QList<QStringList>> series{table(100, 0), table(104, 0), table(105, -2),
                                           table(113, -2)};
    // Only changed factors are listed, here R3's columns 1 and 3. Column 1 goes 100, 104, 105, 113
    // with steps 4, 1 and 8, so the largest is 8 into backup index 3. Column 3 goes 0, 0, -2, -2,
    // so its one step of -2 is into index 2.
    const QList<CalFactors::Drift> moved = CalFactors::drift(series);
    QCOMPARE(moved.size(), 2);
    QCOMPARE(moved.at(0).range, 3);
    QCOMPARE(moved.at(0).column, 1);
    QCOMPARE(moved.at(0).first, 100.0);
    QCOMPARE(moved.at(0).last, 113.0);
    QCOMPARE(moved.at(0).largestStep, 8.0);
    QCOMPARE(moved.at(0).largestStepAt, 3);
    QCOMPARE(moved.at(1).column, 3);
    QCOMPARE(moved.at(1).largestStep, -2.0);
    QCOMPARE(moved.at(1).largestStepAt, 2);

    // The same through the tool, from files, without an instrument.
    CliBench bench;
    QStringList files;
    for (int k = 0; k < series.size(); ++k) {
        files << bench.path(QString("backup%1.cal").arg(k));
        QVERIFY(saveFileAtomically(files.last(), CalFactors::writeCalFile(series.at(k))));
    }
    const qsizetype before = bench.instrument().received().size();
    QCOMPARE(bench.run(QStringList{"factors", "drift"} + files + QStringList{"--json"}),
             ExitCode::Ok);
    const QJsonArray array =
        QJsonDocument::fromJson(bench.out.toUtf8()).object().value("factors").toArray();
    QCOMPARE(array.size(), 2);
    // largestStepTo names the file at largestStepAt, and change is 113 - 100 = 13.
    QCOMPARE(array.at(0).toObject().value("largestStepTo").toString(), files.at(3));
    QCOMPARE(array.at(0).toObject().value("change").toDouble(), 13.0);
    // drift works from the files alone, and not one command reaches the instrument.
    QCOMPARE(bench.instrument().received().size(), before);
}

void TestCli::historyAndClock() {
    CliBench bench;
    QCOMPARE(bench.run({"--port", "1", "history", "--json"}), ExitCode::Ok);
    const QJsonArray events =
        QJsonDocument::fromJson(bench.out.toUtf8()).object().value("events").toArray();
    QVERIFY(!events.isEmpty());
    QVERIFY(!events.at(0).toObject().value("ranges").toArray().isEmpty());

    bench.instrument().setNow(QDateTime(QDate(2019, 1, 2), QTime(3, 4)));
    QCOMPARE(bench.run({"--port", "1", "clock"}), ExitCode::Ok);
    // clock prints the instrument's own time and leaves it in its normal mode.
    QVERIFY2(bench.out.contains("instrument: 2019-01-02 03:04"), qPrintable(bench.out));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);

    QCOMPARE(bench.run({"--port", "1", "clock", "--set", "--json"}), ExitCode::Ok);
    const QJsonObject clock = QJsonDocument::fromJson(bench.out.toUtf8()).object();
    const QDateTime computer = bench.clock.currentDateTime();
    // --set gives the instrument the computer's date and hour, and the reported offset stays under
    // a minute either way.
    QCOMPARE(bench.instrument().now().date(), computer.date());
    QCOMPARE(bench.instrument().now().time().hour(), computer.time().hour());
    QVERIFY(qAbs(clock.value("computerAheadSeconds").toInteger()) < 60);
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
}

// The program with settings of its own, so that what the machine's user stored never decides a
// test's link.
static void isolate(QProcess& process, const QTemporaryDir& config) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("XDG_DATA_HOME", config.path());
    process.setProcessEnvironment(environment);
}

void TestCli::theProgramItself() {
    const QString program = QStringLiteral(CALSETUP_CLI_PATH);
    QTemporaryDir config;
    QProcess process;
    isolate(process, config);
    process.start(program, {"--help"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    // The help text describes the exit statuses.
    QVERIFY(process.readAllStandardOutput().contains("Exit status"));

    process.start(program, {"factors", "erase"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), ExitCode::Usage);
    QVERIFY(process.readAllStandardError().contains("unknown command"));

    process.start(program, {"--simulate", "4718", "identify", "--json"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // identify on the tool's own simulated instrument reports its model and a serial link on port
    // 1.
    const QJsonObject identity = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(identity.value("model").toString(), QString("4718"));
    QCOMPARE(identity.value("link").toString(), QString("RS232 Port 1"));

    // Ctrl+C during a backup's read: the tool stops at the next range and writes no file.
    QTemporaryDir folder;
    const QString backup = folder.filePath("b.cal");
    process.start(program, {"--simulate", "2600", "factors", "backup", "-o", backup, "--progress"});
    QVERIFY(process.waitForStarted(10000));
    QByteArray progress;
    // Polls standard error in 100 ms steps, up to 200 of them, until the third range's progress
    // line appears.
    for (int wait = 0; wait < 200 && !progress.contains("Reading factors 3/149"); ++wait) {
        process.waitForReadyRead(100);
        progress += process.readAllStandardError();
    }
    QVERIFY2(progress.contains("Reading factors 3/149"), progress.constData());
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(30000));
    // SIGINT still ends the tool with a normal exit and the interrupted status, and no file is
    // written.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), ExitCode::Interrupted);
    QVERIFY(!QFileInfo::exists(backup));
    QVERIFY2(process.readAllStandardError().contains("calsetup: interrupted: nothing written"),
             progress.constData());
}

void TestCli::everyLinkOfTheSimulator_data() {
    QTest::addColumn<QStringList>("link");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("status");
    // Each entry becomes a line in the [Settings] group of the program's settings file.
    QTest::addColumn<QStringList>("stored");  // the program's settings, "key=value"
    // With no link given and nothing stored, the serial search finds the instrument on port 1.
    QTest::newRow("serial, searched") << QStringList{} << "RS232 Port 1" << 0 << QStringList{};
    // Without a link on the command line, the one chosen in the windows.
    QTest::newRow("USB, as stored")
        << QStringList{} << "USB" << 0
        << QStringList{"DVM1_Interface=USB", "USB_SerialNumber=BVX260001"};
    QTest::newRow("GPIB, as stored")
        << QStringList{} << "GPIB Address 15" << 0
        << QStringList{"DVM1_Interface=GPIB", "DVM1_GPIBPort=15"};
    // A stored USB adapter that is not present falls back to the serial search.
    QTest::newRow("a stored adapter that is gone: searched")
        << QStringList{} << "RS232 Port 1" << 0
        << QStringList{"DVM1_Interface=USB", "USB_SerialNumber=GONE"};
    // A link on the command line takes precedence over the stored one.
    QTest::newRow("a stored link, overruled")
        << QStringList{"--gpib", "15"} << "GPIB Address 15" << 0
        << QStringList{"DVM1_Interface=USB", "USB_SerialNumber=BVX260001"};
    QTest::newRow("GPIB") << QStringList{"--gpib", "15"} << "GPIB Address 15" << 0 << QStringList{};
    QTest::newRow("GPIB, nobody there") << QStringList{"--gpib", "3"} << "" << 3 << QStringList{};
    QTest::newRow("USB") << QStringList{"--usb", "BVX260001"} << "USB" << 0 << QStringList{};
    QTest::newRow("USB, no such adapter")
        << QStringList{"--usb", "NOPE"} << "" << 3 << QStringList{};
    // The simulated module listens on loopback: the search never leaves this machine.
    QTest::newRow("Ethernet, searched")
        << QStringList{"--ethernet", "127.0.0.1"} << "Ethernet  127.0.0.1" << 0 << QStringList{};
    QTest::newRow("Ethernet, no module there")
        << QStringList{"--ethernet", "127.0.0.9"} << "" << 3 << QStringList{};
    QTest::newRow("Ethernet, not an address")
        << QStringList{"--ethernet", "10.0.0"} << "" << 2 << QStringList{};
}

void TestCli::everyLinkOfTheSimulator() {
    QFETCH(QStringList, link);
    QFETCH(QString, shown);
    QFETCH(int, status);
    QFETCH(QStringList, stored);
    QTemporaryDir config;
    // The settings file goes into the folder that isolate() gives the program as its configuration
    // home.
    QVERIFY(QDir(config.path()).mkpath("Calibrator Setup"));
    QFile settings(config.filePath("Calibrator Setup/Calibrator Setup.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(("[Settings]\n" + stored.join('\n') + '\n').toUtf8());
    settings.close();
    QProcess process;
    isolate(process, config);
    process.start(QStringLiteral(CALSETUP_CLI_PATH),
                  QStringList{"--simulate", "2600"} + link + QStringList{"identify", "--json"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    // For failing links only the status is checked.
    if (status != 0) return;
    const QJsonObject identity = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(identity.value("serialNumber").toString(), QString("SIM00001"));
    QCOMPARE(identity.value("link").toString(), shown);
}

void TestCli::aRefusingRangeIsNamedAndTheOthersRestored() {
    CliBench bench;
    SimCalFactors* factors = &bench.factors();
    bench.instrument().addCommand("CAL:PRINT", [factors](const QString& args) {
        return args == QLatin1String("2") ? QStringLiteral("*2\r\n") : factors->print(args);
    });
    const QString backup = bench.path(QStringLiteral("b.cal"));
    // A backup with an unreadable range ends with the refused status and names the range and its
    // answer.
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Refused);
    QVERIFY2(bench.err.contains(QString("range 2 (%1) answered *2").arg(rangeLabel(2))),
             qPrintable(bench.err));
    const CalFactors::CalFile saved = CalFactors::readCalFile(fileContent(backup));
    QCOMPARE(saved.rows.size(), CalFactors::LastRange);
    // The file is still written for every range, and the refused one keeps only its label.
    QCOMPARE(saved.rows.at(1), QStringList{rangeLabel(2)});
    QCOMPARE(saved.rows.at(2).value(1), QString::number(factors->active(3).at(0)));

    // The instrument drifts on ranges 1 and 3: the restore writes both, range 2 still refusing.
    const qint32 first = factors->active(1).at(0);
    const qint32 third = factors->active(3).at(0);
    factors->setActive(1, 0, first + 5);
    factors->setActive(3, 0, third - 5);
    const qsizetype before = bench.instrument().received().size();
    // The restore writes the two drifted ranges and ends Ok, noting on standard error the range it
    // could not read.
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup}), ExitCode::Ok);
    QCOMPARE(count(bench.sentSince(before), "CALIBRATION:SETCAL"), 2);
    QCOMPARE(factors->active(1).at(0), first);
    QCOMPARE(factors->active(3).at(0), third);
    QVERIFY(bench.out.contains("written and verified: 2 of 2 factors written"));
    QVERIFY(bench.err.contains("Not read: range 2"));
    QCOMPARE(bench.instrument().mode(), SimInstrument::Mode::Normal);
}

void TestCli::aSilentInstrumentEndsTheRestoreAndSaysWhatWasWritten() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    QList<QPair<int, qint32>> original;  // range, its Positive factor in the backup
    // Drifts the Positive factor of the first 40 ranges that have any factors, skipping ranges
    // without them.
    for (int range = 1; range <= CalFactors::LastRange && original.size() < 40; ++range) {
        if (SimCalFactors::factorCount(range) == 0) continue;
        original << qMakePair(range, bench.factors().active(range).at(0));
        bench.factors().setActive(range, 0, original.last().second + 1);
    }
    QCOMPARE(original.size(), 40);
    // The instrument hears the fourth write and never answers again.
    int writes = 0;
    // The simulator goes silent once it has heard the fourth SETCAL.
    QObject::connect(&bench.instrument(), &SimInstrument::exchanged, [&](const QString& command) {
        if (command.startsWith(QLatin1String("CALIBRATION:SETCAL")) && ++writes == 4)
            bench.sim->serialLine().setFault(SimFault::Silent);
    });
    const qsizetype before = bench.instrument().received().size();
    const QDateTime started = bench.clock.currentDateTime();

    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup}), ExitCode::NoInstrument);

    const QStringList sent = bench.sentSince(before);
    QCOMPARE(count(sent, "CALIBRATION:SETCAL"), 4);
    // Commands after the last write: three tries to leave the setup mode, the last command of all
    // among them.
    const QStringList afterLastWrite = sent.mid(sent.lastIndexOf(QRegularExpression("^CALIBRATION:SETCAL")) + 1);
    QCOMPARE(count(afterLastWrite, "CAL:PASSWORD 0"), 3);
    QCOMPARE(afterLastWrite.last(), QStringLiteral("CAL:PASSWORD 0"));
    // Two time-outs, not one per factor left: well inside a minute and a half of line time.
    QVERIFY(started.msecsTo(bench.clock.currentDateTime()) < 90 * 1000);
    // Of the 40 planned writes: 3 confirmed, 1 heard but unconfirmed, 36 never sent, with a
    // warning that the setup mode may still be active.
    QVERIFY2(bench.out.contains("3 written, 1 not confirmed, 36 not sent"), qPrintable(bench.out));
    QVERIFY(bench.out.contains("; the instrument may still be in setup mode"));
    QVERIFY(!bench.err.contains("nothing was"));
    QVERIFY(bench.err.contains("The instrument stopped answering."));
    // The instrument heard four writes, the fourth unacknowledged; nothing after it was sent.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(bench.factors().active(original.at(k).first).at(0), original.at(k).second);
    QCOMPARE(bench.factors().active(original.at(4).first).at(0), original.at(4).second + 1);
}

void TestCli::standardOutputAndControlCharacters() {
    CliBench bench;
    // A serial number with an escape sequence in it.
    bench.instrument().identity().serialNumber = QStringLiteral("SIM\x1b[2J01");
    QCOMPARE(bench.run({"--port", "1", "identify"}), ExitCode::Ok);
    // Text output shows the escape character as "\x1b", never the raw byte. JSON carries the exact
    // string.
    QVERIFY2(bench.out.contains("serial number: SIM\\x1b[2J01"), qPrintable(bench.out));
    QVERIFY(!bench.out.contains(QChar(0x1b)));
    QCOMPARE(bench.run({"--port", "1", "identify", "--json"}), ExitCode::Ok);
    QJsonParseError error;
    const QJsonObject identity = QJsonDocument::fromJson(bench.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(identity.value("serialNumber").toString(), QStringLiteral("SIM\x1b[2J01"));

    // "-o -" sends the file's bytes to the raw sink, prints nothing on standard output, and
    // creates no file named "-".
    QCOMPARE(bench.run({"--port", "1", "specs", "export", "-o", "-"}), ExitCode::Ok);
    QVERIFY(bench.raw.startsWith("Version "));
    QVERIFY(bench.out.isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("-")));
}

void TestCli::aChangeLogThatCannotBeKeptFailsTheRestore() {
    CliBench bench;
    const QString backup = bench.path(QStringLiteral("b.cal"));
    QCOMPARE(bench.run({"--port", "1", "factors", "backup", "-o", backup}), ExitCode::Ok);
    const qint32 kept = bench.factors().active(1).at(0);
    bench.factors().setActive(1, 0, kept + 1);
    // A folder where the log would be appended.
    QVERIFY(QDir().mkpath(bench.snapshots.folder("SIM00001") + "/changes.log"));
    // The factor is still written, but the failed log ends the restore with a file error and a
    // "NOT completed" summary.
    QCOMPARE(bench.run({"--port", "1", "factors", "restore", backup}), ExitCode::FileError);
    QCOMPARE(bench.factors().active(1).at(0), kept);
    QVERIFY2(bench.err.contains("changes.log could not be written"), qPrintable(bench.err));
    QVERIFY(bench.out.contains("NOT completed: 1 written"));
}

void TestCli::sigtermDuringARestoreLeavesTheProtectedMode_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGTERM") << int(SIGTERM) << int(ExitCode::Terminated);
    QTest::newRow("SIGHUP") << int(SIGHUP) << int(ExitCode::HungUp);
}

void TestCli::sigtermDuringARestoreLeavesTheProtectedMode() {
    QFETCH(int, signal);
    QFETCH(int, status);
    // The simulator as a process of its own on a pseudo-terminal, saying what it hears.
    QProcess sim;
    // The separate simulator prints its device path on the first line of standard output and logs
    // what it hears on standard error.
    sim.start(QStringLiteral(CALIBRATOR_SIM_PATH), {"--family", "2600", "--baud", "0", "--verbose"});
    QVERIFY(sim.waitForStarted(10000));
    // The guard asks the simulator to stop, then kills it if it has not stopped within 5 s.
    const auto stopSim = qScopeGuard([&sim] {
        sim.terminate();
        if (!sim.waitForFinished(5000)) sim.kill();
        sim.waitForFinished(5000);
    });
    QByteArray pty;
    // Waits up to 10 s, in 100 ms steps, for a complete first line.
    for (int wait = 0; wait < 100 && !pty.contains('\n'); ++wait) {
        sim.waitForReadyRead(100);
        pty += sim.readAllStandardOutput();
    }
    const QString device = QString::fromLatin1(pty.trimmed());
    QVERIFY2(device.startsWith("/dev/"), pty.constData());

    // A backup that differs from the instrument in its first ten ranges.
    QTemporaryDir folder;
    QList<QStringList> rows;
    // Ranges 1 to 10 get the Positive factor 1000 + range, for example 1003 for range 3.
    for (int range = 1; range <= 10; ++range) rows << QStringList{rangeLabel(range), QString::number(1000 + range)};
    const QString backup = folder.filePath("b.cal");
    QVERIFY(saveFileAtomically(backup, CalFactors::writeCalFile(rows)));

    QTemporaryDir config;
    QProcess tool;
    isolate(tool, config);
    tool.start(QStringLiteral(CALSETUP_CLI_PATH),
               {"--port", device, "factors", "restore", backup, "--progress"});
    QVERIFY(tool.waitForStarted(10000));
    QByteArray err;
    // The signal is sent once the second factor's progress line appears, in the middle of the
    // writes.
    for (int wait = 0; wait < 600 && !err.contains("Writing factors 2/"); ++wait) {
        tool.waitForReadyRead(100);
        err += tool.readAllStandardError();
    }
    QVERIFY2(err.contains("Writing factors 2/"), err.constData());
    QCOMPARE(::kill(static_cast<pid_t>(tool.processId()), signal), 0);
    QVERIFY(tool.waitForFinished(60000));
    err += tool.readAllStandardError();
    const QByteArray out = tool.readAllStandardOutput();
    // The signal still ends the tool normally, with its own status. The summary says "NOT
    // completed" and no longer warns that the setup mode may be active.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), status);
    QVERIFY2(err.contains("Interrupted: "), err.constData());
    QVERIFY2(out.contains("NOT completed: "), out.constData());
    QVERIFY(!out.contains("may still be in"));

    // The simulator heard the protected mode left after the last write.
    sim.waitForReadyRead(500);
    const QByteArray heard = sim.readAllStandardError();
    const qsizetype lastWrite = heard.lastIndexOf("CALIBRATION:SETCAL");
    QVERIFY2(lastWrite >= 0, heard.constData());
    // The simulator's log must show "CAL:PASSWORD 0 -> *0" after the last SETCAL it heard.
    QVERIFY2(heard.indexOf("CAL:PASSWORD 0 -> *0", lastWrite) > lastWrite, heard.constData());
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
