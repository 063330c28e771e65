/*
 * Runs one command-line command from start to exit status. runCommand answers help, version and
 * drift without an instrument, and sends any other command that needs none to factorsDiff with a
 * null operation. Otherwise it checks the output path, the BackupAll folder and a --port path
 * before any exchange, then opens one session operation and finds the instrument through
 * findInstrument before dispatching to the command's coroutine. findInstrument builds a driver,
 * sets up the link the options name, the stored link or the serial search, asks the identification
 * and lets takeFamilyOf swap in the driver of the family that answered. writeTable is the shared
 * path for writing a file's table back, and writeFile, writeNewFile and fileStem produce files,
 * all printing through m_out.
 */
#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>

#include "CliShared.h"
#include "caldata/CellTable.h"
#include "drivers/Context.h"
#include "drivers/ExchangeLog.h"
#include "drivers/Instrument.h"
#include "drivers/StartUp.h"
#include "link/EthernetLink.h"
#include "link/UsbLink.h"
#include "link/Utility.h"
#include "locate/EthernetModules.h"
#include "locate/SerialPorts.h"
#include "locate/SerialSearches.h"
#include "platform/Clock.h"
#include "platform/QSerialBackend.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

using namespace Cli;

namespace {
}  // namespace

// m_out is built from m_options.json after the options were moved in. This only works because
// m_options is declared before m_out, so it is initialised first; reordering those members would
// read a moved-from value.
CliRunner::CliRunner(Context& ctx, OverlaySerialPortTable& ports, const SnapshotStore& snapshots,
                     Options options, Streams streams, QObject* parent)
    : QObject(parent),
      m_ctx(ctx),
      m_ports(ports),
      m_snapshots(snapshots),
      m_options(std::move(options)),
      m_out(streams.out, streams.err, streams.progress, m_options.json, streams.rawOut) {
    // With --verbose, each entry later appended to the session's exchange log is formatted and
    // passed to wire, for the lifetime of this runner. That includes the entries of the search and
    // of the identification.
    if (m_options.verbose) {
        connect(&m_ctx.session.log(), &ExchangeLog::appended, this,
                [this](const ExchangeLog::Entry& entry) {
                    m_out.wire(ExchangeLog::format(entry));
                });
    }
}

// The checks run cheapest first. Commands needing no instrument return before any file or port
// check, and a file, folder or port mistake returns before the session is begun, so a command-line
// mistake exchanges nothing with the instrument.
QCoro::Task<int> CliRunner::runCommand() {
    switch (m_options.command) {
        case Command::Help:
            m_out.text() << helpText();
            m_out.flush();
            co_return ExitCode::Ok;
        case Command::Version:
            m_out.text() << versionText();
            m_out.flush();
            co_return ExitCode::Ok;
        case Command::FactorsDrift:
            co_return factorsDrift();
        default:
            break;
    }
    if (!needsInstrument(m_options)) {
        const int code = co_await factorsDiff(nullptr);
        co_return code;
    }
    // A backup or export that could not be saved is refused before the instrument is read.
    if (!m_options.output.isEmpty() && m_options.output != QLatin1String("-")) {
        if (const QString refusal = outputRefusal(m_options.output); !refusal.isEmpty()) {
            m_out.message(QStringLiteral("Cannot write %1: %2").arg(m_options.output, refusal));
            co_return ExitCode::FileError;
        }
    }
    if (m_options.command == Command::BackupAll) {
        // BackupAll takes its target folder as the first file argument. The folder must exist as a
        // directory and be writable, and the message tells a missing folder from one that exists
        // but is not usable.
        const QFileInfo folder(m_options.files.at(0));
        if (!folder.isDir() || !folder.isWritable()) {
            m_out.message(QStringLiteral("Cannot write into %1: %2")
                              .arg(m_options.files.at(0),
                                   folder.exists() ? QStringLiteral("Not a writable folder")
                                                   : QStringLiteral("No such file or directory")));
            co_return ExitCode::FileError;
        }
    }
    // A device path that is not there is a mistake on the command line, not a silent
    // instrument.
    bool isNumber = false;
    // A --port that parses as a number is a port of the table; any other text is a device path,
    // which must exist. For example "--port 3" passes here, while a device path that is absent
    // ends the run with Usage.
    m_options.port.toInt(&isNumber);
    if (!m_options.port.isEmpty() && !isNumber && !QFileInfo::exists(m_options.port)) {
        m_out.message(
            QStringLiteral("--port %1: no such device").arg(printableText(m_options.port)));
        co_return ExitCode::Usage;
    }

    // This single operation spans the search, the identification and the whole command. It is
    // passed by reference to every step.
    Operation op = m_ctx.session.begin(this);
    m_found = co_await findInstrument(op);
    if (!m_found) {
        if (interrupted()) m_out.message(QStringLiteral("interrupted: nothing written"));
        // readFailure turns a failed find into Interrupted after Ctrl+C and into NoInstrument
        // otherwise. findInstrument has already said why, apart from the interrupt note printed
        // here.
        co_return readFailure();
    }
    // Each awaited into the local: GCC 12 breaks a co_await inside co_return.
    int code = ExitCode::Usage;
    // code starts as Usage, so a command without a case here ends with Usage.
    switch (m_options.command) {
        case Command::Identify:
            code = identify();
            break;
        case Command::FactorsBackup:
            code = co_await factorsBackup(op);
            break;
        case Command::FactorsDiff:
            code = co_await factorsDiff(&op);
            break;
        case Command::FactorsRestore:
            code = co_await factorsRestore(op);
            break;
        case Command::SpecsExport:
            code = co_await specsExport(op);
            break;
        case Command::SpecsImport:
            code = co_await specsImport(op);
            break;
        case Command::History:
            code = co_await history(op);
            break;
        case Command::Clock:
            code = co_await clock(op);
            break;
        case Command::BackupAll:
            code = co_await backupAll(op);
            break;
        default:
            break;
    }
    // A progress bar left open by a command that returned early is ended before the status goes
    // back.
    m_out.endProgress();
    co_return code;
}

// Nothing changes when the current driver already recognises the reply. Otherwise a new driver of
// the reply's family replaces it. It keeps the GPIB address, with the --gpib one taking priority,
// and the current link kind. On USB or Ethernet it follows the current device or module, so it
// talks over the connection the search found.
bool CliRunner::takeFamilyOf(const QString& identification) {
    Instrument* current = m_ctx.CurrentDriver.get();
    if (current && current->recognises(identification)) return true;
    const std::optional<QString> family = Instrument::familyOf(identification);
    if (!family) return false;
    // The instrument of the family found becomes the one the command talks through, on the
    // link the search found.
    std::unique_ptr<Instrument> driver = Instrument::forFamily(m_ctx.link, *family);
    // The new driver shares the context's serial control, so a serial port already chosen stays in
    // use.
    driver->setSerialPort(&m_ctx.DVM1Comm);
    if (m_options.gpibAddress)
        driver->setGpibAddress(static_cast<qint16>(*m_options.gpibAddress));
    else if (current)
        driver->setGpibAddress(current->gpibAddress());
    if (current) {
        driver->useLink(current->linkKind());
        if (current->linkKind() == LinkKind::Usb) driver->followUsbDevice();
        if (current->linkKind() == LinkKind::Ethernet) driver->followEthernetModule();
    }
    m_ctx.CurrentDriver = std::move(driver);
    return true;
}

QCoro::Task<bool> CliRunner::searchSerialPorts(Operation& op, QString family) {
    // Every port the serial table lists is offered to the start-up search for this family. The
    // result is true only when the search took one.
    AutoLocateSearch search(m_ctx, family);
    connect(&search, &AutoLocateSearch::progress, this, [this](const QString& line) {
        m_out.message(printableText(line));
        // The search ends at the next port once Ctrl+C came, without taking any.
        if (interrupted()) m_ctx.session.requestStop(this);
    });
    QList<int> ports;
    for (const SerialPortEntry& entry : listSerialPorts(m_ctx.DVM1Comm, 0)) ports << entry.port;
    const std::optional<int> found = co_await search.run(op, ports);
    co_return found.has_value();
}

QCoro::Task<std::optional<CliRunner::Found>> CliRunner::findInstrument(Operation& op) {
    // The family to start from is chosen in order: --family, then --simulate, then the stored
    // setting, then "2600". For example, no options and nothing stored give "2600", and "4718" is
    // driven as "4700". This is only a starting guess; the identification can replace the driver
    // later.
    QString family = m_options.family;
    if (family.isEmpty()) family = m_options.simulate;
    if (family.isEmpty())
        family =
            m_ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    if (family == QLatin1String("4718")) family = QStringLiteral("4700");
    m_ctx.CurrentDriver = Instrument::forFamily(m_ctx.link, family);
    Instrument& driver = *m_ctx.CurrentDriver;
    SerialControl& comm = m_ctx.DVM1Comm;
    driver.setSerialPort(&comm);

    // Without a link on the command line, the program's start-up rule: the stored link when
    // the instrument answers on it, or else its serial search.
    const bool linkGiven = !m_options.usbSerialNumber.isEmpty() ||
                           !m_options.ethernetAddress.isEmpty() || m_options.gpibAddress ||
                           !m_options.port.isEmpty();
    bool storedAnswers = false;
    // The stored link is tried only when no link option was given. If ApplyStoredLink returns
    // false, storedAnswers stays false and the serial search below runs.
    if (!linkGiven && ApplyStoredLink(m_ctx)) storedAnswers = co_await StoredLinkAnswers(op);

    if (!m_options.usbSerialNumber.isEmpty()) {
        if (!m_ctx.link.usb) {
            m_out.message(QStringLiteral("No USB library is installed (libftdi1 or the vendor's D2XX)"));
            co_return std::nullopt;
        }
        // --usb names only the serial number. The device record is reset first, so no field of an
        // earlier device is kept.
        m_ctx.link.CurrentUsbDevice = UsbDeviceRecord{};
        m_ctx.link.CurrentUsbDevice.SerialNumber = m_options.usbSerialNumber;
        driver.useLink(LinkKind::Usb);
        driver.followUsbDevice();
    } else if (!m_options.ethernetAddress.isEmpty()) {
        const bool moduleChosen = co_await useEthernetModule();
        if (!moduleChosen) co_return std::nullopt;
        driver.useLink(LinkKind::Ethernet);
        driver.followEthernetModule();
    } else if (m_options.gpibAddress) {
        driver.setGpibAddress(static_cast<qint16>(*m_options.gpibAddress));
        driver.useLink(LinkKind::Gpib);
    } else if (!m_options.port.isEmpty()) {
        // A device path is registered in the overlay table under the first port number, with a
        // backend opened on that path, and the serial control is pointed at that number. A numeric
        // --port is used directly.
        bool isNumber = false;
        int port = m_options.port.toInt(&isNumber);
        if (!isNumber) {
            const QString path = m_options.port;
            port = SerialPortTable::FirstPort;
            m_ports.setPort(port, path, [path] { return std::make_unique<QSerialBackend>(path); });
        }
        comm.setCommPort(static_cast<qint16>(port));
        driver.useLink(LinkKind::Serial);
    } else if (!storedAnswers) {
        const bool found = co_await searchSerialPorts(op, family);
        if (!found) {
            if (!interrupted()) m_out.message(QStringLiteral("No instrument found on the serial ports"));
            co_return std::nullopt;
        }
    }
    if (interrupted()) co_return std::nullopt;

    // The identification is asked of the current driver, which the serial search may already have
    // replaced.
    const QString identification = co_await op.identification(*m_ctx.CurrentDriver);
    const QString reply = trimBlanks(identification);
    // The identification names the family, whichever one was asked as.
    if (takeFamilyOf(reply)) {
        // The driver's description is split at CRLF. The first line becomes the family and the
        // remaining lines are joined with spaces as the link, such as "RS232 Port 1". An
        // identification that does not parse gives a default identity rather than failing.
        const auto identity = parseIdentity(reply);
        const QStringList description =
            m_ctx.CurrentDriver->description().split(QStringLiteral("\r\n"));
        co_return Found{identity.value_or(InstrumentIdentity{}), description.value(0).trimmed(),
                        description.mid(1).join(QLatin1Char(' ')).trimmed()};
    }
    // For the failure message, the description's second line says where the question was asked. A
    // device path given with --port is put in front of it, and any reply that did come is quoted
    // after it, shown printable.
    QString where =
        m_ctx.CurrentDriver->description().split(QStringLiteral("\r\n")).value(1).trimmed();
    if (!m_options.port.isEmpty() && !isNumberText(m_options.port))
        where = printableText(m_options.port) + QStringLiteral(" (") + where + QLatin1Char(')');
    m_out.message(QStringLiteral("No instrument answered on ") + where +
                  (reply.isEmpty() ? QString()
                                   : QStringLiteral(" (reply: ") + printableText(reply) +
                                         QLatin1Char(')')));
    co_return std::nullopt;
}

QCoro::Task<bool> CliRunner::useEthernetModule() {
    EthernetPort* port = m_ctx.link.ethernet;
    if (!port) {
        m_out.message(QStringLiteral("This program has no Ethernet link here"));
        co_return false;
    }
    // "IP:PORT" names the data port; an address alone is looked up by the module search. Both
    // were checked with the command line.
    const QString address = m_options.ethernetAddress.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString portText = m_options.ethernetAddress.section(QLatin1Char(':'), 1);
    EthernetModuleRecord module;
    if (!portText.isEmpty()) {
        module.IPAddress = address;
        module.Port = portText.toInt();
    } else {
        EthernetModuleSetup search(m_ctx);
        co_await search.searchModules();
        // The loop keeps overwriting module, so the last module found with the same trimmed
        // address and a data port of at least 1 wins.
        for (const EthernetModuleRecord& found : search.modules()) {
            if (found.IPAddress.trimmed() == address && found.Port >= 1) module = found;
        }
        // An empty address means no module matched, so the search result cannot be used.
        if (module.IPAddress.isEmpty()) {
            m_out.message(QStringLiteral("No Ethernet module answered the search at %1; give its "
                                         "data port as %1:PORT")
                              .arg(address));
            co_return false;
        }
    }
    port->CurrentEthernetModule = module;
    co_return true;
}

// The flow has two stages. prepare reads the live table, saves a snapshot and plans each cell. The
// plan is reported, and a dry run ends there. Otherwise carryOut writes with progress, and the
// report gives the messages, the result text or JSON, and the exit status.
QCoro::Task<int> CliRunner::writeTable(Operation& op, TableWriter& writer, CellTable& model,
                                       const QString& what) {
    // The file is compared with what the instrument holds now, and nobody is there to ask.
    writer.setFromFile(true);
    writer.askBeforeWriting = false;
    writer.stopRequested = [this] { return interrupted(); };
    writer.readProgress = [this, what](int done, int total) {
        m_out.progress(done, total, QStringLiteral("Reading ") + what);
    };

    const TableWriter::Report plan = co_await writer.prepare(op, model);
    // A plan that stopped before writing ends with Interrupted when interrupted. Otherwise it ends
    // with FileError when no snapshot was saved while the writer is live, and with NoInstrument in
    // every other case.
    if (!plan.stopped.isEmpty()) {
        m_out.message(plan.stopped);
        if (plan.interrupted || interrupted()) {
            m_out.message(QStringLiteral("interrupted: nothing written"));
            co_return ExitCode::Interrupted;
        }
        co_return plan.snapshot.isEmpty() && writer.live() ? ExitCode::FileError
                                                          : ExitCode::NoInstrument;
    }
    m_out.message(QStringLiteral("Live %1 saved as %2").arg(what, plan.snapshot));
    for (const QString& unread : plan.unread) m_out.message(QStringLiteral("Not read: ") + unread);

    // What would change: results of a dry run, a preview before the write otherwise.
    QStringList changes;
    int toWrite = 0;
    // Unchanged cells are left out. Skipped cells are listed with their reason but not counted,
    // and every other outcome counts toward toWrite. For example, two unchanged, one skipped and
    // two changed cells give three lines plus "2 factors to write" when what is "factors".
    for (const TableWriter::Cell& cell : plan.cells) {
        if (cell.outcome == TableWriter::Outcome::Unchanged) continue;
        QString line = cell.name + QStringLiteral(": ") + shownValue(cell.before) +
                       QStringLiteral(" -> ") + shownValue(cell.after);
        if (cell.outcome == TableWriter::Outcome::Skipped)
            line += QStringLiteral(" (cannot be written: ") + cell.detail + QLatin1Char(')');
        else
            ++toWrite;
        changes << line;
    }
    changes << QStringLiteral("%1 %2 to write").arg(toWrite).arg(what);
    // A dry run prints the changes as its result on standard output, in text mode only. A real run
    // sends them to standard error, so standard output keeps only the final outcome line.
    if (m_options.dryRun) {
        if (!m_out.json()) {
            for (const QString& line : changes) m_out.text() << line << '\n';
            m_out.flush();
        }
    } else {
        for (const QString& line : changes) m_out.message(line);
    }

    const auto differ = [](const TableWriter::Cell& cell) {
        return cell.outcome != TableWriter::Outcome::Unchanged;
    };
    QJsonObject result{{QStringLiteral("snapshot"), plan.snapshot},
                       {QStringLiteral("differences"), cellsJson(plan.cells, differ)},
                       {QStringLiteral("unread"), QJsonArray::fromStringList(plan.unread)},
                       {QStringLiteral("toWrite"), toWrite},
                       {QStringLiteral("dryRun"), m_options.dryRun}};
    // Every return from here on goes through finish. It adds exitStatus and, in JSON mode, emits
    // the single document, so the document always carries the status the process returns.
    const auto finish = [&](int code) {
        result.insert(QStringLiteral("exitStatus"), code);
        if (m_out.json()) m_out.document(result);
        return code;
    };
    if (m_options.dryRun) co_return finish(ExitCode::Ok);

    int written = 0;
    // The callback counts its own calls rather than using the writer's arguments, so the bar runs
    // from 1 to toWrite.
    writer.aboutToWrite = [&](int, int) {
        m_out.progress(++written, toWrite, QStringLiteral("Writing ") + what);
    };
    const TableWriter::Report report = co_await writer.carryOut(op, model, plan);
    m_out.endProgress();
    const auto notWritten = [](const TableWriter::Cell& cell) {
        return cell.outcome != TableWriter::Outcome::Written &&
               cell.outcome != TableWriter::Outcome::Unchanged;
    };
    result.insert(QStringLiteral("cells"), cellsJson(report.cells, differ));
    result.insert(QStringLiteral("notWritten"), cellsJson(report.cells, notWritten));
    result.insert(QStringLiteral("written"), report.count(TableWriter::Outcome::Written));
    result.insert(QStringLiteral("notConfirmed"), report.count(TableWriter::Outcome::NotConfirmed));
    result.insert(QStringLiteral("notSent"), report.count(TableWriter::Outcome::NotSent));
    result.insert(QStringLiteral("mayStillBeInProtectedMode"), report.mayStillBeInMode);
    result.insert(QStringLiteral("changeLog"), report.changeLog);
    // verified comes from report.complete(). It decides both the final text line and the Ok status
    // below.
    const bool verified = report.complete();
    result.insert(QStringLiteral("verified"), verified);

    for (const QString& line : report.details()) {
        // The ranges not read were named before the write.
        if (!line.startsWith(QLatin1String("Not read: "))) m_out.message(line);
    }
    // With none written the usual interrupt note is used. Otherwise a count is given, for example
    // "Interrupted: 3 of 7 factors were written."
    if (report.interrupted) {
        const int done = report.count(TableWriter::Outcome::Written);
        m_out.message(done == 0 ? QStringLiteral("interrupted: nothing written")
                                : QStringLiteral("Interrupted: %1 of %2 %3 were written.")
                                      .arg(done)
                                      .arg(toWrite)
                                      .arg(what));
    }
    const QString summary = report.summary();
    if (!m_out.json()) {
        if (verified) {
            m_out.text() << "written and verified: " << report.count(TableWriter::Outcome::Written)
                         << " of " << toWrite << " " << what << " written" << Qt::endl;
        } else {
            m_out.text() << "NOT completed: " << summary << Qt::endl;
        }
    } else {
        m_out.message(summary);
    }
    // The status is chosen in order: Interrupted, then NoInstrument when the writer gave up, then
    // Ok when verified.
    if (report.interrupted) co_return finish(ExitCode::Interrupted);
    if (report.gaveUp) co_return finish(ExitCode::NoInstrument);
    if (verified) co_return finish(ExitCode::Ok);
    // Everything written and read back, but the as-found/as-left record could not be kept.
    TableWriter::Report withoutLog = report;
    withoutLog.changeLogError.clear();
    co_return finish(withoutLog.complete() ? ExitCode::FileError : ExitCode::Refused);
}

int CliRunner::readFailure() const {
    return interrupted() ? ExitCode::Interrupted : ExitCode::NoInstrument;
}

// "-" sends the bytes raw to standard output. Any other path is saved atomically, and the reason
// is printed on failure.
bool CliRunner::writeFile(const QString& path, const QByteArray& content) {
    if (path == QLatin1String("-")) return m_out.writeRaw(content);
    QString reason;
    if (saveFileAtomically(path, content, &reason)) return true;
    m_out.message(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    return false;
}

QString CliRunner::fileStem() const {
    // The serial number is trimmed. Every character that is not an ASCII letter or digit, "-" or
    // "_" becomes "_", so " AB 12/3 " gives "AB_12_3". An empty result becomes "unknown", and the
    // time from the context's clock is appended.
    QString serial = m_found ? m_found->identity.serialNumber.trimmed() : QString();
    // The serial number is the instrument's text: only what is safe in a file name is kept.
    for (QChar& c : serial) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    if (serial.isEmpty()) serial = QStringLiteral("unknown");
    return serial + QLatin1Char('-') +
           m_ctx.clock.currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString CliRunner::writeNewFile(const QString& folder, const QString& stem, const QString& suffix,
                                const QByteArray& content) {
    // An empty folder gives a bare name, relative to the working directory.
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Two runs within the same second get "-2", "-3": an earlier backup is never replaced.
    // NewOnly makes taking the name and creating the file one step.
    for (int n = 1; n <= 99; ++n) {
        // The first try uses the plain stem and the later tries use "-2" up to "-99". A failed
        // NewOnly open of an existing name moves on to the next number.
        const QString name =
            stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
        const QString path = folder.isEmpty() ? name : dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.write(content) == content.size() && file.flush()) {
                file.close();
                return path;
            }
            // A file that was created but not fully written and flushed is removed, so no partial
            // backup is left under the new name.
            const QString reason = file.errorString();
            file.close();
            file.remove();
            m_out.message(QStringLiteral("Cannot write %1: %2").arg(path, reason));
            return QString();
        }
        // An open that failed while no file of that name exists is a real error, such as a missing
        // folder or no permission. Trying further names would not help, so it is reported at once.
        if (!QFileInfo::exists(path)) {
            m_out.message(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
            return QString();
        }
    }
    m_out.message(QStringLiteral("Cannot write %1%2: 99 files of that name exist").arg(stem, suffix));
    return QString();
}
