#include "CliOptions.h"

#include <QCommandLineParser>

namespace Cli {

namespace {
struct Verb {
    QStringList words;
    Command command;
    int minFiles;
    int maxFiles;  // -1: any number
};

const QList<Verb>& verbs() {
    static const QList<Verb> all{
        {{QStringLiteral("identify")}, Command::Identify, 0, 0},
        {{QStringLiteral("factors"), QStringLiteral("backup")}, Command::FactorsBackup, 0, 0},
        {{QStringLiteral("factors"), QStringLiteral("diff")}, Command::FactorsDiff, 2, 2},
        {{QStringLiteral("factors"), QStringLiteral("restore")}, Command::FactorsRestore, 1, 1},
        {{QStringLiteral("factors"), QStringLiteral("drift")}, Command::FactorsDrift, 2, -1},
        {{QStringLiteral("specs"), QStringLiteral("export")}, Command::SpecsExport, 0, 0},
        {{QStringLiteral("specs"), QStringLiteral("import")}, Command::SpecsImport, 1, 1},
        {{QStringLiteral("history")}, Command::History, 0, 0},
        {{QStringLiteral("clock")}, Command::Clock, 0, 0},
    };
    return all;
}
}  // namespace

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
        "                              its label only, named, and the status is not 0\n"
        "  factors diff A B            the factors that differ; A and B each a .cal file or\n"
        "                              \"live\" (the instrument)\n"
        "  factors restore FILE [--dry-run]\n"
        "                              saves the live factors as a snapshot, shows the\n"
        "                              differences, writes only the factors that differ and\n"
        "                              reads them back; --dry-run stops after the differences\n"
        "  factors drift FILE...       how each factor moved across a series of backups,\n"
        "                              oldest first\n"
        "  specs export [-o FILE]      the accuracy table (\"ps\") into a .spec file (-o -:\n"
        "                              to standard output)\n"
        "  specs import FILE [--dry-run]\n"
        "                              saves the live table as a snapshot and writes the\n"
        "                              figures of FILE that differ\n"
        "  history                     the calibration history, most recent first\n"
        "  clock [--set]               the instrument's clock beside the computer's; --set\n"
        "                              sets it to the computer's\n"
        "\n"
        "Link (without one, the serial ports are searched as the program's windows do):\n"
        "  --port N|PATH               serial port number 1-16, or a device path\n"
        "  --gpib ADDR                 GPIB primary address\n"
        "  --usb SERIAL                the USB adapter with this serial number\n"
        "  --ethernet IP               the Ethernet module at this address\n"
        "  --simulate FAMILY           a simulated instrument (2600, 2650 or 4718)\n"
        "  --family FAMILY             ask as this family (default: the one the program stored)\n"
        "\n"
        "Options:\n"
        "  -o, --output FILE           where a backup or export is written\n"
        "  --json                      results as JSON on standard output\n"
        "  --dry-run                   show what a restore or import would write; write nothing\n"
        "  --set                       set the instrument's clock\n"
        "  -h, --help                  this text\n"
        "\n"
        "Results go to standard output, progress and messages to standard error.\n"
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

Parsed parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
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
    parser.addOptions(
        {help, output, json, dryRun, set, port, gpib, usb, ethernet, simulate, family});

    Parsed parsed;
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    Options options;
    if (parser.isSet(help)) {
        parsed.options = options;
        return parsed;
    }

    const QStringList words = parser.positionalArguments();
    const Verb* verb = nullptr;
    for (const Verb& candidate : verbs()) {
        if (words.mid(0, candidate.words.size()) == candidate.words &&
            (!verb || candidate.words.size() > verb->words.size()))
            verb = &candidate;
    }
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
    if (parser.isSet(gpib)) {
        bool ok = false;
        const int address = parser.value(gpib).toInt(&ok);
        if (!ok || address < 0 || address > 30) {
            parsed.error = QStringLiteral("--gpib takes an address from 0 to 30");
            return parsed;
        }
        options.gpibAddress = address;
    }
    const int links = int(!options.port.isEmpty()) + int(options.gpibAddress.has_value()) +
                      int(!options.usbSerialNumber.isEmpty()) +
                      int(!options.ethernetAddress.isEmpty());
    if (links > 1) {
        parsed.error = QStringLiteral("give one of --port, --gpib, --usb and --ethernet");
        return parsed;
    }
    if (options.dryRun && options.command != Command::FactorsRestore &&
        options.command != Command::SpecsImport) {
        parsed.error = QStringLiteral("--dry-run is for restore and import only");
        return parsed;
    }
    if (options.setClock && options.command != Command::Clock) {
        parsed.error = QStringLiteral("--set is for clock only");
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

bool needsInstrument(const Options& options) {
    switch (options.command) {
        case Command::Help:
        case Command::FactorsDrift:
            return false;
        case Command::FactorsDiff:
            return options.files.contains(QStringLiteral("live"));
        default:
            return true;
    }
}

}  // namespace Cli
