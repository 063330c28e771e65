#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for, read without touching anything.
namespace Cli {

// The exit status of every command, as --help and the README list them.
namespace ExitCode {
inline constexpr int Ok = 0;
inline constexpr int Differ = 1;        // "diff": the two tables differ
inline constexpr int Usage = 2;         // the command line could not be understood
inline constexpr int NoInstrument = 3;  // no instrument found, or it did not answer
inline constexpr int Refused = 4;    // the instrument refused a command, or a write did not verify
inline constexpr int FileError = 5;  // a file could not be read or written
// Ctrl+C; the instrument was taken out of its protected mode. SIGHUP and SIGTERM stop a command
// the same way and end with their own status.
inline constexpr int Interrupted = 130;
inline constexpr int HungUp = 129;
inline constexpr int Terminated = 143;
}  // namespace ExitCode

enum class Command {
    Help,
    Version,
    Identify,
    FactorsBackup,
    FactorsDiff,
    FactorsRestore,
    FactorsDrift,
    SpecsExport,
    SpecsImport,
    History,
    Clock,
    BackupAll,  // identity, factors, accuracy table and history into one folder
};

struct Options {
    Command command = Command::Help;
    QStringList files;  // the command's own arguments: files, or "live"
    QString output;     // -o
    bool json = false;
    bool dryRun = false;
    bool setClock = false;
    bool csv = false;       // drift as CSV
    bool progress = false;  // progress lines even without a terminal
    bool verbose = false;   // every exchange on standard error as it happens
    // How the instrument is reached; none of them: the serial ports are searched.
    QString port;  // a port number 1..16 or a device path
    std::optional<int> gpibAddress;
    QString usbSerialNumber;
    QString ethernetAddress;
    QString simulate;  // a family: the simulated instrument is put behind every link
    QString family;    // the family to ask as; "" the one stored by the windows
};

struct Parsed {
    std::optional<Options> options;
    QString error;  // why the command line was not understood
};

// arguments: as main() gets them, the program's name first.
Parsed parse(const QStringList& arguments);

// Commands, options and exit codes.
QString helpText();
// "calsetup (Calibrator Setup) 1.0"
QString versionText();

// Whether a command talks to the instrument (the others only read files).
bool needsInstrument(const Options& options);

}  // namespace Cli
