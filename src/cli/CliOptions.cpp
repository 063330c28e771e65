/*
 * Turns the command line into an Options value or an error text without touching the instrument or
 * any file. QCommandLineParser collects the options, the positional words are matched against a
 * table of verbs by the longest run of leading words, and the words after the verb become the
 * command's arguments. Option combinations and link values are then checked in turn, and the first
 * problem found is the one reported. helpText and versionText return fixed texts, and
 * needsInstrument tells the caller whether the parsed command has to reach an instrument.
 */
#include "CliOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QRegularExpression>

#ifndef CALSETUP_VERSION
#error "the build gives the project's version"
#endif

namespace Cli {

namespace {
// One command: the words that name it and how many further arguments it accepts.
struct Verb {
    QStringList words;
    Command command;
    int minFiles;
    int maxFiles;  // -1: any number
};

// The table is a function-local static built on first use; parse keeps a pointer into it, and it
// takes whichever matching entry has the most words, so an entry whose words extend another
// entry's wins.
const QList<Verb>& verbs() {
    static const QList<Verb> all{
        {{QStringLiteral("help")}, Command::Help, 0, 0},
        {{QStringLiteral("identify")}, Command::Identify, 0, 0},
        {{QStringLiteral("factors"), QStringLiteral("backup")}, Command::FactorsBackup, 0, 0},
        {{QStringLiteral("factors"), QStringLiteral("diff")}, Command::FactorsDiff, 2, 2},
        {{QStringLiteral("factors"), QStringLiteral("restore")}, Command::FactorsRestore, 1, 1},
        {{QStringLiteral("factors"), QStringLiteral("drift")}, Command::FactorsDrift, 2, -1},
        {{QStringLiteral("specs"), QStringLiteral("export")}, Command::SpecsExport, 0, 0},
        {{QStringLiteral("specs"), QStringLiteral("import")}, Command::SpecsImport, 1, 1},
        {{QStringLiteral("history")}, Command::History, 0, 0},
        {{QStringLiteral("clock")}, Command::Clock, 0, 0},
        {{QStringLiteral("backup")}, Command::BackupAll, 1, 1},
    };
    return all;
}
}  // namespace

// The exit statuses listed here are the values of ExitCode in CliOptions.h, so a change to either
// needs the same change in the other.
QString helpText() {
    return QStringLiteral(
        "Usage: calsetup [LINK] COMMAND [ARGUMENTS] [OPTIONS]\n"
        "\n"
        "Reads, compares, backs up and restores the calibration data of a 2600 or 2650 series\n"
        "calibrator or a 4718 reference multimeter.\n"
        "\n"
        "Commands:\n"
        "  identify                    family, model, serial number, version and link\n"
        "  factors backup [-o FILE]    reads all 149 ranges into a .cal file (-o -: to\n"
        "                              standard output); a range that cannot be read is\n"
        "                              its label only, named, and the status is not 0;\n"
        "                              without -o a new file named with the serial number\n"
        "                              and the time, never an existing one\n"
        "  factors diff A B            the factors that differ; A and B each a .cal file or\n"
        "                              \"live\" (the instrument)\n"
        "  factors restore FILE [--dry-run]\n"
        "                              saves the live factors as a snapshot, shows the\n"
        "                              differences, writes only the factors that differ and\n"
        "                              reads them back; --dry-run stops after the differences\n"
        "  factors drift FILE... [--csv]\n"
        "                              every backup's value of each factor that moved,\n"
        "                              oldest backup first; --csv: one row per factor\n"
        "  specs export [-o FILE]      the accuracy table (\"ps\") into a .spec file (-o -:\n"
        "                              to standard output)\n"
        "  specs import FILE [--dry-run]\n"
        "                              saves the live table as a snapshot and writes the\n"
        "                              figures of FILE that differ\n"
        "  history                     the calibration history, most recent first\n"
        "  clock [--set]               the instrument's clock beside the computer's; --set\n"
        "                              sets it to the computer's\n"
        "  backup --all DIR            identity, factors, accuracy table and history into\n"
        "                              DIR, one file each named with the serial number and\n"
        "                              the time (before service work)\n"
        "  help                        this text\n"
        "\n"
        "Link (without one, the serial ports are searched as the program's windows do):\n"
        "  --port N|PATH               serial port number 1-16, or a device path\n"
        "  --gpib ADDR                 GPIB primary address\n"
        "  --usb SERIAL                the USB adapter with this serial number\n"
        "  --ethernet IP[:PORT]        the Ethernet module at this address\n"
        "  --simulate FAMILY           a simulated instrument (2600, 2650 or 4718)\n"
        "  --family FAMILY             ask as this family (default: the one the program stored)\n"
        "\n"
        "Options:\n"
        "  -o, --output FILE           where a backup or export is written\n"
        "  --json                      results as JSON on standard output\n"
        "  --dry-run                   show what a restore or import would write; write nothing\n"
        "  --set                       set the instrument's clock\n"
        "  --csv                       drift as CSV on standard output\n"
        "  --all                       with backup: every table of the instrument\n"
        "  --progress                  progress lines on standard error even when it is not\n"
        "                              a terminal (on a terminal they are always shown)\n"
        "  --verbose                   every exchange with the instrument on standard error\n"
        "  -h, --help                  this text\n"
        "  --version                   the program's version\n"
        "\n"
        "Results (and what a dry run would write) go to standard output, progress and\n"
        "messages to standard error. JSON documents carry \"schema\": 1.\n"
        "Ctrl+C stops at the next range and takes the instrument out of any protected mode the\n"
        "command put it in.\n"
        "\n"
        "Exit status:\n"
        "  0    done; for diff: the tables are the same\n"
        "  1    diff: the tables differ\n"
        "  2    the command line was not understood\n"
        "  3    no instrument found, or it did not answer\n"
        "  4    the instrument refused a command, or what was written did not read back\n"
        "  5    a file could not be read or written\n"
        "  129  ended by SIGHUP (a closed terminal)\n"
        "  130  interrupted by Ctrl+C\n"
        "  143  ended by SIGTERM\n"
        "After Ctrl+C, SIGTERM or SIGHUP the command stops at the next exchange, takes the\n"
        "instrument out of any protected mode it entered and reports what was written.\n");
}

// CALSETUP_VERSION has to be a string literal, because it is joined to the surrounding literals at
// compile time.
QString versionText() {
    return QStringLiteral("calsetup (Calibrator Setup) " CALSETUP_VERSION "\n");
}

namespace {
// QCommandLineParser's texts start with a capital and end with a full stop; the tool's own
// messages do neither.
QString asMessage(QString text) {
    // A text such as "Missing value after x." becomes "missing value after x".
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // Only the first character is lowered; an empty text is returned unchanged.
    if (!text.isEmpty()) text[0] = text.at(0).toLower();
    return text;
}

// Why a value given for a link option cannot be used; "" when it can. A device path is only
// looked at when the instrument is asked, so --help never touches /dev.
QString linkValueError(const Options& options) {
    if (!options.port.isEmpty()) {
        bool isNumber = false;
        const int port = options.port.toInt(&isNumber);
        // A number must lie between 1 and 16, and anything that is not a number must begin with
        // '/'; e.g. "17" and "COM3" are refused while "3" and "/dev/ttyUSB0" pass.
        if (isNumber ? (port < 1 || port > 16) : !options.port.startsWith(QLatin1Char('/')))
            return QStringLiteral("--port %1: give a port number from 1 to 16 or a device path")
                .arg(options.port);
    }
    if (!options.ethernetAddress.isEmpty()) {
        const QString address = options.ethernetAddress.section(QLatin1Char(':'), 0, 0).trimmed();
        // QHostAddress also takes the short forms inet_aton knows ("10.0.0"): a typing slip
        // there would reach another machine, so all four parts are asked for.
        static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        if (!dotted.match(address).hasMatch() ||
            QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol)
            return QStringLiteral("--ethernet %1: give an IPv4 address, optionally with its data "
                                  "port (IP:PORT)")
                .arg(options.ethernetAddress);
        if (options.ethernetAddress.contains(QLatin1Char(':'))) {
            bool ok = false;
            const int port = options.ethernetAddress.section(QLatin1Char(':'), 1).toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return QStringLiteral("--ethernet %1: the data port must be a number from 1 to "
                                      "65535")
                    .arg(options.ethernetAddress);
        }
    }
    const QStringList families{QStringLiteral("2600"), QStringLiteral("2650"),
                               QStringLiteral("4718")};
    // --family and --simulate are checked against the same three families; an empty value means
    // the option was not given.
    for (const QString& family : {options.family, options.simulate}) {
        if (!family.isEmpty() && !families.contains(family))
            return QStringLiteral("unknown instrument family \"%1\": use 2600, 2650 or 4718")
                .arg(family);
    }
    // An empty string means every link value can be used.
    return QString();
}
}  // namespace

Parsed parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // Options may come after the command words, e.g. "factors restore FILE --dry-run".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // None of the options has a description, since helpText provides the whole help text in place
    // of the parser's own.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QString());
    const QCommandLineOption set(QStringLiteral("set"), QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption gpib(QStringLiteral("gpib"), QString(), QStringLiteral("ADDR"));
    const QCommandLineOption usb(QStringLiteral("usb"), QString(), QStringLiteral("SERIAL"));
    const QCommandLineOption ethernet(QStringLiteral("ethernet"), QString(), QStringLiteral("IP"));
    const QCommandLineOption simulate(QStringLiteral("simulate"), QString(),
                                      QStringLiteral("FAMILY"));
    const QCommandLineOption family(QStringLiteral("family"), QString(), QStringLiteral("FAMILY"));
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption csv(QStringLiteral("csv"), QString());
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption progress(QStringLiteral("progress"), QString());
    const QCommandLineOption verbose(QStringLiteral("verbose"), QString());
    parser.addOptions({help, output, json, dryRun, set, port, gpib, usb, ethernet, simulate, family,
                       version, csv, all, progress, verbose});

    Parsed parsed;
    // A parse failure, such as an unknown option or a missing value, returns only the error, with
    // no options set.
    if (!parser.parse(arguments)) {
        parsed.error = asMessage(parser.errorText());
        return parsed;
    }
    Options options;
    // --help wins over everything that follows: the default command Help is returned and no
    // further check runs, so "calsetup bogus --help" still gives the help.
    if (parser.isSet(help)) {
        parsed.options = options;
        return parsed;
    }
    // --version is tested after --help, so giving both shows the help.
    if (parser.isSet(version)) {
        options.command = Command::Version;
        parsed.options = options;
        return parsed;
    }

    const QStringList words = parser.positionalArguments();
    const Verb* verb = nullptr;
    // Each verb whose words are the leading positional words is a candidate, and the longest one
    // is kept; e.g. "factors diff a.cal b.cal" matches {"factors", "diff"}, leaving "a.cal b.cal"
    // as its arguments.
    for (const Verb& candidate : verbs()) {
        if (words.mid(0, candidate.words.size()) == candidate.words &&
            (!verb || candidate.words.size() > verb->words.size()))
            verb = &candidate;
    }
    // Nothing matched, e.g. "factors" on its own, or no words at all.
    if (!verb) {
        parsed.error =
            words.isEmpty()
                ? QStringLiteral("no command given")
                : QStringLiteral("unknown command \"%1\"").arg(words.join(QLatin1Char(' ')));
        return parsed;
    }
    options.command = verb->command;
    options.files = words.mid(verb->words.size());
    const int given = static_cast<int>(options.files.size());
    // e.g. "factors drift one.cal" gives one argument where at least two are needed, producing
    // "\"factors drift\" takes at least 2 files".
    if (given < verb->minFiles || (verb->maxFiles >= 0 && given > verb->maxFiles)) {
        parsed.error =
            QStringLiteral("\"%1\" takes %2")
                .arg(verb->words.join(QLatin1Char(' ')),
                     verb->maxFiles == 0   ? QStringLiteral("no file")
                     : verb->maxFiles < 0  ? QStringLiteral("at least %1 files").arg(verb->minFiles)
                     : verb->minFiles == 1 ? QStringLiteral("one file")
                                           : QStringLiteral("%1 files").arg(verb->minFiles));
        return parsed;
    }

    options.output = parser.value(output);
    options.json = parser.isSet(json);
    options.dryRun = parser.isSet(dryRun);
    options.setClock = parser.isSet(set);
    options.port = parser.value(port);
    options.usbSerialNumber = parser.value(usb);
    options.ethernetAddress = parser.value(ethernet);
    options.simulate = parser.value(simulate);
    options.family = parser.value(family);
    options.csv = parser.isSet(csv);
    options.progress = parser.isSet(progress);
    options.verbose = parser.isSet(verbose);
    // The address has to be an integer from 0 to 30; it is stored only when given, so gpibAddress
    // stays empty otherwise and does not count as a link below.
    if (parser.isSet(gpib)) {
        bool ok = false;
        const int address = parser.value(gpib).toInt(&ok);
        if (!ok || address < 0 || address > 30) {
            parsed.error = QStringLiteral("--gpib takes an address from 0 to 30");
            return parsed;
        }
        options.gpibAddress = address;
    }
    // Each link option counts once; no link at all is allowed and means the serial ports are
    // searched.
    const int links = int(!options.port.isEmpty()) + int(options.gpibAddress.has_value()) +
                      int(!options.usbSerialNumber.isEmpty()) +
                      int(!options.ethernetAddress.isEmpty());
    if (links > 1) {
        parsed.error = QStringLiteral("give one of --port, --gpib, --usb and --ethernet");
        return parsed;
    }
    // Each of the following checks refuses an option that was given with a command that does not
    // use it.
    if (options.dryRun && options.command != Command::FactorsRestore &&
        options.command != Command::SpecsImport) {
        parsed.error = QStringLiteral("--dry-run is for restore and import only");
        return parsed;
    }
    if (options.setClock && options.command != Command::Clock) {
        parsed.error = QStringLiteral("--set is for clock only");
        return parsed;
    }
    if (options.csv && options.command != Command::FactorsDrift) {
        parsed.error = QStringLiteral("--csv is for factors drift only");
        return parsed;
    }
    if (options.csv && options.json) {
        parsed.error = QStringLiteral("give one of --csv and --json");
        return parsed;
    }
    // "backup" alone is kept for other kinds of backup; --all says which one.
    if ((options.command == Command::BackupAll) != parser.isSet(all)) {
        // The rule runs both ways: "backup DIR" without --all is refused, and so is --all with any
        // other command.
        parsed.error = options.command == Command::BackupAll
                           ? QStringLiteral("\"backup\" takes --all DIR")
                           : QStringLiteral("--all is for backup only");
        return parsed;
    }
    // The link values are checked last, once the command and its options are known to fit
    // together.
    if (const QString error = linkValueError(options); !error.isEmpty()) {
        parsed.error = error;
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

// Drift reads only files, and diff reaches the instrument only when one of its arguments is the
// word "live", so "factors diff a.cal b.cal" needs none; the default makes every other command,
// including any later added to Command, need one.
bool needsInstrument(const Options& options) {
    switch (options.command) {
        case Command::Help:
        case Command::Version:
        case Command::FactorsDrift:
            return false;
        case Command::FactorsDiff:
            return options.files.contains(QStringLiteral("live"));
        default:
            return true;
    }
}

}  // namespace Cli
