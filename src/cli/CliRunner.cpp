#include "CliRunner.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QSet>
#include <algorithm>

#include "caldata/CalFactorData.h"
#include "caldata/CellTable.h"
#include "caldata/CalHistoryData.h"
#include "caldata/FactorTables.h"
#include "caldata/TableWriter.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/Snapshots.h"
#include "caldata/SpecificationData.h"
#include "caldata/TableFiles.h"
#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "drivers/StartUp.h"
#include "link/EthernetLink.h"
#include "link/UsbLink.h"
#include "link/Utility.h"
#include "locate/EthernetModules.h"
#include "locate/SerialPorts.h"
#include "platform/Clock.h"
#include "platform/QSerialBackend.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"
#include "procedures/DateTimeRules.h"

using namespace Cli;

namespace {
// The version record names the table the instrument holds: after a partial write it claims none.
QCoro::Task<bool> recordUnlessPartial(TableWriter::AwaitedStep record, Operation& writing,
                                      int sent, TableWriter::Report sofar) {
    if (sofar.count(TableWriter::Outcome::Refused) > 0 ||
        sofar.count(TableWriter::Outcome::NotConfirmed) > 0)
        co_return true;
    const bool recorded = co_await record(writing, sent, sofar);
    co_return recorded;
}

TableWriter::AwaitedStep versionRecordAfterWholeWrite(TableWriter::AwaitedStep record) {
    return [record](Operation& writing, int sent, const TableWriter::Report& sofar) {
        return recordUnlessPartial(record, writing, sent, sofar);
    };
}

const QStringList Families{QStringLiteral("2600"), QStringLiteral("2650"), QStringLiteral("4700")};
constexpr qint16 ClockTimeoutS = 10;

QString shown(const QString& factor) {
    return factor.isEmpty() ? QStringLiteral("(none)") : printableText(factor);
}

QString rangeText(int range) {
    return QStringLiteral("range %1 (%2)").arg(range).arg(rangeLabel(range));
}

QJsonObject differenceJson(const CalFactors::Difference& d) {
    return QJsonObject{{QStringLiteral("range"), d.range},
                       {QStringLiteral("label"), rangeLabel(d.range)},
                       {QStringLiteral("column"), d.column},
                       {QStringLiteral("factor"), CalFactors::columnName(d.column)},
                       {QStringLiteral("from"), d.from},
                       {QStringLiteral("to"), d.to}};
}

QJsonArray differencesJson(const QList<CalFactors::Difference>& differences) {
    QJsonArray array;
    for (const auto& d : differences) array.append(differenceJson(d));
    return array;
}

QJsonObject cellJson(const TableWriter::Cell& cell) {
    return QJsonObject{{QStringLiteral("range"), cell.row + 1},
                       {QStringLiteral("column"), cell.column + 1},
                       {QStringLiteral("name"), cell.name},
                       {QStringLiteral("from"), cell.before},
                       {QStringLiteral("to"), cell.after},
                       {QStringLiteral("result"), TableWriter::outcomeText(cell.outcome)},
                       {QStringLiteral("detail"), cell.detail}};
}

QJsonArray cellsJson(const QList<TableWriter::Cell>& cells,
                     const std::function<bool(const TableWriter::Cell&)>& which) {
    QJsonArray array;
    for (const auto& cell : cells) {
        if (which(cell)) array.append(cellJson(cell));
    }
    return array;
}

QJsonArray unreadJson(const QList<CalFactors::UnreadRange>& unread) {
    QJsonArray array;
    for (const auto& u : unread) {
        array.append(QJsonObject{{QStringLiteral("range"), u.range},
                                 {QStringLiteral("label"), rangeLabel(u.range)},
                                 {QStringLiteral("reason"), u.reason()}});
    }
    return array;
}

// The status of a read that left ranges unread: no answer is a silent instrument, a code a
// refusal.
int unreadStatus(const QList<CalFactors::UnreadRange>& unread) {
    const bool silent = std::any_of(unread.begin(), unread.end(),
                                    [](const CalFactors::UnreadRange& u) { return u.noAnswer(); });
    return silent ? Cli::ExitCode::NoInstrument : Cli::ExitCode::Refused;
}

}  // namespace

CliRunner::CliRunner(Context& ctx, OverlaySerialPortTable& ports, const SnapshotStore& snapshots,
                     Options options, Streams streams, QObject* parent)
    : QObject(parent),
      m_ctx(ctx),
      m_ports(ports),
      m_snapshots(snapshots),
      m_options(std::move(options)),
      m_io(streams) {}

QCoro::Task<int> CliRunner::runCommand() {
    switch (m_options.command) {
        case Command::Help:
            m_io.out << helpText();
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
            m_io.err << "Cannot write " << m_options.output << ": " << refusal << "." << Qt::endl;
            co_return ExitCode::FileError;
        }
    }

    Operation op = m_ctx.session.begin(this);
    m_found = co_await findInstrument(op);
    if (!m_found) co_return readFailure();
    // Each awaited into the local: GCC 12 breaks a co_await inside co_return.
    int code = ExitCode::Usage;
    switch (m_options.command) {
        case Command::Identify:
            co_return identify(op);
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
        default:
            break;
    }
    co_return code;
}

void CliRunner::useFamily(const QString& family) {
    Instrument* before = m_ctx.CurrentDriver.get();
    auto driver = Instrument::forFamily(m_ctx.link, family);
    driver->setSerialPort(&m_ctx.DVM1Comm);
    if (m_options.gpibAddress) driver->setGpibAddress(static_cast<qint16>(*m_options.gpibAddress));
    if (before) driver->useLink(before->linkKind());
    m_ctx.CurrentDriver = std::move(driver);
}

QCoro::Task<std::optional<CliRunner::Found>> CliRunner::findInstrument(Operation& op) {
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

    // Without a link on the command line, the windows' start-up rule: the stored link when the
    // instrument answers on it, or else their serial search.
    const bool linkGiven = !m_options.usbSerialNumber.isEmpty() ||
                           !m_options.ethernetAddress.isEmpty() || m_options.gpibAddress ||
                           !m_options.port.isEmpty();
    bool storedAnswers = false;
    if (!linkGiven && ApplyStoredLink(m_ctx)) storedAnswers = co_await StoredLinkAnswers(op);

    if (!m_options.usbSerialNumber.isEmpty()) {
        if (!m_ctx.link.usb) {
            m_io.err << "No USB library is installed (libftdi1 or the vendor's D2XX)." << Qt::endl;
            co_return std::nullopt;
        }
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
        bool isNumber = false;
        int port = m_options.port.toInt(&isNumber);
        if (!isNumber) {
            const QString path = m_options.port;
            port = SerialPortTable::FirstPort;
            m_ports.setPort(port, path, [path] { return std::make_unique<QSerialBackend>(path); });
        } else if (port < SerialPortTable::FirstPort || port > SerialPortTable::LastPort) {
            m_io.err << "--port takes a number from 1 to 16 or a device path." << Qt::endl;
            co_return std::nullopt;
        }
        comm.setCommPort(static_cast<qint16>(port));
        driver.useLink(LinkKind::Serial);
    } else if (!storedAnswers) {
        // The windows' search: every port that opens, asked the same way, the first instrument
        // of the family taken.
        SerialProbe probe(comm, Instrument::forFamily(m_ctx.link, family));
        std::optional<int> found;
        for (const SerialPortEntry& entry : listSerialPorts(comm, 0)) {
            if (interrupted()) co_return std::nullopt;
            m_io.err << "Checking port " << entry.port << " (" << entry.device << ")" << Qt::endl;
            const QString answer = co_await probe.identification(op, entry.port);
            if (probe.driver().recognises(trimBlanks(answer))) {
                found = entry.port;
                break;
            }
        }
        if (!found) {
            m_io.err << "No instrument found on the serial ports." << Qt::endl;
            co_return std::nullopt;
        }
        comm.setCommPort(static_cast<qint16>(*found));
        driver.useLink(LinkKind::Serial);
    }

    const QString identification = co_await op.identification(driver);
    const QString reply = trimBlanks(identification);
    // The identification names the family, whichever one was asked as.
    for (const QString& candidate : Families) {
        if (Instrument::forFamily(m_ctx.link, candidate)->recognises(reply)) {
            if (candidate != family) useFamily(candidate);
            const auto identity = parseIdentity(reply);
            const QStringList description =
                m_ctx.CurrentDriver->description().split(QStringLiteral("\r\n"));
            co_return Found{identity.value_or(InstrumentIdentity{}),
                            description.value(0).trimmed(),
                            description.mid(1).join(QLatin1Char(' ')).trimmed()};
        }
    }
    m_io.err
        << "No instrument answered on "
        << m_ctx.CurrentDriver->description().split(QStringLiteral("\r\n")).value(1).trimmed()
        << (reply.isEmpty() ? QString() : QStringLiteral(" (reply: ") + printableText(reply) + QLatin1Char(')'))
        << "." << Qt::endl;
    co_return std::nullopt;
}

QCoro::Task<bool> CliRunner::useEthernetModule() {
    EthernetPort* port = m_ctx.link.ethernet;
    if (!port) {
        m_io.err << "This program has no Ethernet link here." << Qt::endl;
        co_return false;
    }
    // "IP:PORT" names the data port; an address alone is looked up by the module search.
    const QString address = m_options.ethernetAddress.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString portText = m_options.ethernetAddress.section(QLatin1Char(':'), 1);
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
        m_io.err << "--ethernet takes an IPv4 address, optionally with its data port (IP:PORT)."
                 << Qt::endl;
        co_return false;
    }
    EthernetModuleRecord module;
    if (!portText.isEmpty()) {
        bool ok = false;
        module.IPAddress = address;
        module.Port = portText.toInt(&ok);
        if (!ok || module.Port < 1 || module.Port > 65535) {
            m_io.err << "The data port must be a number from 1 to 65535." << Qt::endl;
            co_return false;
        }
    } else {
        EthernetModuleSetup search(m_ctx);
        co_await search.searchModules();
        for (const EthernetModuleRecord& found : search.modules()) {
            if (found.IPAddress.trimmed() == address && found.Port >= 1) module = found;
        }
        if (module.IPAddress.isEmpty()) {
            m_io.err << "No Ethernet module answered the search at " << address
                     << "; give its data port as " << address << ":PORT." << Qt::endl;
            co_return false;
        }
    }
    port->CurrentEthernetModule = module;
    co_return true;
}

int CliRunner::identify(Operation&) {
    const Found& f = *m_found;
    if (m_options.json) {
        printJson(QJsonObject{{QStringLiteral("family"), f.family},
                              {QStringLiteral("maker"), f.identity.maker},
                              {QStringLiteral("model"), f.identity.model},
                              {QStringLiteral("serialNumber"), f.identity.serialNumber},
                              {QStringLiteral("version"), f.identity.version},
                              {QStringLiteral("link"), f.link}});
    } else {
        m_io.out << "family:        " << printableText(f.family) << '\n'
                 << "model:         " << printableText(f.identity.model) << '\n'
                 << "serial number: " << printableText(f.identity.serialNumber) << '\n'
                 << "version:       " << printableText(f.identity.version) << '\n'
                 << "link:          " << printableText(f.link) << Qt::endl;
    }
    return ExitCode::Ok;
}

void CliRunner::progress(int done, int total, const QString& what) {
    if (m_io.progressBar) {
        constexpr int Width = 30;
        const int filled = total > 0 ? done * Width / total : Width;
        m_io.err << '\r' << what << " [" << QString(filled, QLatin1Char('#'))
                 << QString(Width - filled, QLatin1Char('.')) << "] " << done << '/' << total;
        if (done >= total) m_io.err << '\n';
        m_io.err.flush();
    } else {
        m_io.err << what << ' ' << done << '/' << total << Qt::endl;
    }
}

QCoro::Task<std::optional<CalFactors::LiveRead>> CliRunner::readLiveFactors(Operation& op) {
    int done = 0;
    const QList<int> allRanges;
    const std::function<void(int, const QStringList&)> rowRead = [&](int, const QStringList&) {
        progress(++done, CalFactors::LastRange, QStringLiteral("Reading factors"));
    };
    const std::function<bool()> stop = [this] { return interrupted(); };
    const CalFactors::LiveRead read = co_await CalFactors::readRanges(op, allRanges, rowRead, stop);
    if (!read.complete) co_return std::nullopt;
    if (read.read == 0) {
        m_io.err << "No range answered with its factors: " << printableText(CalFactors::unreadText(read.unread))
                 << "." << Qt::endl;
        co_return std::nullopt;
    }
    if (!read.unread.isEmpty()) {
        m_io.err << "Not read (left empty): " << printableText(CalFactors::unreadText(read.unread))
                 << Qt::endl;
    }
    co_return read;
}

int CliRunner::readFailure() const {
    return interrupted() ? ExitCode::Interrupted : ExitCode::NoInstrument;
}

std::optional<QList<QStringList>> CliRunner::readFactorFile(const QString& path) {
    QString reason;
    const auto content = readWholeFile(path, MaxTextFileBytes, &reason);
    if (!content) {
        m_io.err << "Cannot read " << path << ": " << reason << "." << Qt::endl;
        return std::nullopt;
    }
    const CalFactors::CalFile file = CalFactors::readCalFile(*content);
    if (!file.complete) {
        m_io.err << path << " has more rows than the instrument has ranges: not a factor backup."
                 << Qt::endl;
        return std::nullopt;
    }
    return file.rows;
}

bool CliRunner::writeFile(const QString& path, const QByteArray& content) {
    if (path == QLatin1String("-")) {
        // Standard output carries the file itself; what the command would print goes nowhere.
        m_io.out.flush();
        if (m_io.rawOut) {
            if (m_io.rawOut(content)) return true;
        } else {
            QFile out;
            if (out.open(stdout, QIODevice::WriteOnly) && out.write(content) == content.size() &&
                out.flush())
                return true;
        }
        m_io.err << "Cannot write to standard output." << Qt::endl;
        return false;
    }
    QString reason;
    if (saveFileAtomically(path, content, &reason)) return true;
    m_io.err << "Cannot write " << path << ": " << reason << "." << Qt::endl;

    return false;
}

void CliRunner::printJson(const QJsonValue& value) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    m_io.out << document.toJson(QJsonDocument::Indented);
    m_io.out.flush();
}

QCoro::Task<int> CliRunner::factorsBackup(Operation& op) {
    const auto read = co_await readLiveFactors(op);
    if (!read) co_return readFailure();
    const QString path = m_options.output.isEmpty()
                             ? CalFactors::proposedFileName(m_ctx.clock.currentDateTime().date())
                             : m_options.output;
    // A range that could not be read is its label with no fields: the file says what is
    // missing rather than holding anything in its place.
    if (!writeFile(path, CalFactors::writeCalFile(read->rows))) co_return ExitCode::FileError;
    const int status = read->unread.isEmpty() ? ExitCode::Ok : unreadStatus(read->unread);
    if (path == QLatin1String("-")) co_return status;
    if (m_options.json) {
        printJson(QJsonObject{{QStringLiteral("file"), path},
                              {QStringLiteral("ranges"), static_cast<int>(read->rows.size())},
                              {QStringLiteral("unread"), unreadJson(read->unread)},
                              {QStringLiteral("serialNumber"), m_found->identity.serialNumber}});
    } else {
        m_io.out << path << Qt::endl;
    }
    co_return status;
}

QCoro::Task<int> CliRunner::factorsDiff(Operation* op) {
    std::optional<CalFactors::LiveRead> live;
    QList<QList<QStringList>> tables;
    for (const QString& name : m_options.files) {
        std::optional<QList<QStringList>> table;
        if (name == QLatin1String("live")) {
            if (!live) live = co_await readLiveFactors(*op);
            if (!live) co_return readFailure();
            table = live->rows;
        } else {
            table = readFactorFile(name);
            if (!table) co_return ExitCode::FileError;
        }
        tables << *table;
    }
    QList<CalFactors::Difference> found = CalFactors::differences(tables.at(0), tables.at(1));
    // A range the instrument did not give cannot be compared: it is named, not shown as empty.
    if (live) {
        found.removeIf([&live](const CalFactors::Difference& d) { return live->isUnread(d.range); });
    }
    QSet<int> ranges;
    for (const auto& d : found) ranges.insert(d.range);
    if (m_options.json) {
        printJson(QJsonObject{{QStringLiteral("from"), m_options.files.at(0)},
                              {QStringLiteral("to"), m_options.files.at(1)},
                              {QStringLiteral("differences"), differencesJson(found)}});
    } else {
        for (const auto& d : found) {
            m_io.out << rangeText(d.range) << ", " << CalFactors::columnName(d.column) << ": "
                     << shown(d.from) << " -> " << shown(d.to) << '\n';
        }
        m_io.out << found.size() << " factors differ in " << ranges.size() << " ranges" << Qt::endl;
    }
    if (live && !live->unread.isEmpty()) co_return unreadStatus(live->unread);
    co_return found.isEmpty() ? ExitCode::Ok : ExitCode::Differ;
}

QCoro::Task<int> CliRunner::factorsRestore(Operation& op) {
    const auto file = readFactorFile(m_options.files.at(0));
    if (!file) co_return ExitCode::FileError;
    TableWriter writer(TableWriter::factorRules(), m_ctx.clock, m_ctx.dialogs, m_snapshots);
    writer.readProgress = [this](int done, int total) {
        progress(done, total, QStringLiteral("Reading factors"));
    };
    CellTable model;
    model.reset(CalFactors::LastRange, CalFactors::headerCaptions());
    model.fill(*file, CalFactors::LastRange, CellState::Edited);
    const QString what = QStringLiteral("factors");
    const int code = co_await writeTable(op, writer, model, what);
    co_return code;
}

QCoro::Task<int> CliRunner::writeTable(Operation& op, TableWriter& writer, CellTable& model,
                          const QString& what) {
    // The file is compared with what the instrument holds now, and nobody is there to ask.
    writer.setFromFile(true);
    writer.askBeforeWriting = false;
    writer.stopRequested = [this] { return interrupted(); };

    const TableWriter::Report plan = co_await writer.prepare(op, model);
    if (!plan.stopped.isEmpty()) {
        m_io.err << plan.stopped << Qt::endl;
        if (plan.interrupted || interrupted()) co_return ExitCode::Interrupted;
        co_return plan.snapshot.isEmpty() && writer.live() ? ExitCode::FileError
                                                        : ExitCode::NoInstrument;
    }
    m_io.err << "Live " << what << " saved as " << plan.snapshot << Qt::endl;
    for (const QString& unread : plan.unread) m_io.err << "Not read: " << unread << Qt::endl;
    int toWrite = 0;
    for (const TableWriter::Cell& cell : plan.cells) {
        if (cell.outcome == TableWriter::Outcome::Unchanged) continue;
        m_io.err << cell.name << ": " << shown(cell.before) << " -> " << shown(cell.after);
        if (cell.outcome == TableWriter::Outcome::Skipped)
            m_io.err << " (cannot be written: " << cell.detail << ")";
        else
            ++toWrite;
        m_io.err << Qt::endl;
    }
    m_io.err << toWrite << " " << what << " to write" << Qt::endl;

    const auto differ = [](const TableWriter::Cell& cell) {
        return cell.outcome != TableWriter::Outcome::Unchanged;
    };
    QJsonObject result{{QStringLiteral("snapshot"), plan.snapshot},
                       {QStringLiteral("differences"), cellsJson(plan.cells, differ)},
                       {QStringLiteral("unread"), QJsonArray::fromStringList(plan.unread)},
                       {QStringLiteral("dryRun"), m_options.dryRun}};
    const auto finish = [&](int code) {
        result.insert(QStringLiteral("exitStatus"), code);
        if (m_options.json) printJson(result);
        return code;
    };
    if (m_options.dryRun) co_return finish(ExitCode::Ok);

    int written = 0;
    writer.aboutToWrite = [&](int, int) {
        progress(++written, toWrite, QStringLiteral("Writing ") + what);
    };
    const TableWriter::Report report = co_await writer.carryOut(op, model, plan);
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
    const bool verified = report.complete();
    result.insert(QStringLiteral("verified"), verified);

    for (const QString& line : report.details()) {
        // The ranges not read were named before the write.
        if (!line.startsWith(QLatin1String("Not read: "))) m_io.err << line << Qt::endl;
    }
    if (report.interrupted) {
        m_io.err << "Interrupted: " << report.count(TableWriter::Outcome::Written) << " of "
                 << toWrite << " " << what << " were written." << Qt::endl;
    }
    const QString summary = report.summary();
    if (!m_options.json) {
        if (verified) {
            m_io.out << "written and verified: " << report.count(TableWriter::Outcome::Written)
                     << " of " << toWrite << " " << what << " written" << Qt::endl;
        } else {
            m_io.out << "NOT completed: " << summary << Qt::endl;
        }
    } else {
        m_io.err << summary << Qt::endl;
    }
    if (report.interrupted) co_return finish(ExitCode::Interrupted);
    if (report.gaveUp) co_return finish(ExitCode::NoInstrument);
    if (verified) co_return finish(ExitCode::Ok);
    // Everything written and read back, but the as-found/as-left record could not be kept.
    TableWriter::Report withoutLog = report;
    withoutLog.changeLogError.clear();
    co_return finish(withoutLog.complete() ? ExitCode::FileError : ExitCode::Refused);
}

int CliRunner::factorsDrift() {
    QList<QList<QStringList>> series;
    for (const QString& path : m_options.files) {
        const auto table = readFactorFile(path);
        if (!table) return ExitCode::FileError;
        series << *table;
    }
    const QList<CalFactors::Drift> moved = CalFactors::drift(series);
    if (m_options.json) {
        QJsonArray array;
        for (const auto& d : moved) {
            array.append(QJsonObject{
                {QStringLiteral("range"), d.range},
                {QStringLiteral("label"), rangeLabel(d.range)},
                {QStringLiteral("column"), d.column},
                {QStringLiteral("factor"), CalFactors::columnName(d.column)},
                {QStringLiteral("first"), d.first},
                {QStringLiteral("last"), d.last},
                {QStringLiteral("change"), d.last - d.first},
                {QStringLiteral("largestStep"), d.largestStep},
                {QStringLiteral("largestStepTo"), m_options.files.at(d.largestStepAt)}});
        }
        printJson(array);
        return ExitCode::Ok;
    }
    for (const auto& d : moved) {
        m_io.out << rangeText(d.range) << ", " << CalFactors::columnName(d.column) << ": first "
                 << d.first << ", last " << d.last << ", change " << d.last - d.first
                 << ", largest step " << d.largestStep << " (to "
                 << m_options.files.at(d.largestStepAt) << ")\n";
    }
    m_io.out << moved.size() << " factors moved across " << series.size() << " backups" << Qt::endl;
    return ExitCode::Ok;
}

QCoro::Task<int> CliRunner::specsExport(Operation& op) {
    const auto rows = co_await readLiveSpecifications(op);
    if (!rows) co_return ExitCode::NoInstrument;
    const QString path =
        m_options.output.isEmpty()
            ? Specifications::proposedFileName(m_ctx.clock.currentDateTime().date())
            : m_options.output;
    if (!writeFile(path, Specifications::writeSpecFile(QString(), *rows)))
        co_return ExitCode::FileError;
    if (path == QLatin1String("-")) co_return ExitCode::Ok;
    if (m_options.json) {
        printJson(QJsonObject{{QStringLiteral("file"), path},
                              {QStringLiteral("ranges"), static_cast<int>(rows->size())}});
    } else {
        m_io.out << path << Qt::endl;
    }
    co_return ExitCode::Ok;
}

QCoro::Task<std::optional<QList<QStringList>>> CliRunner::readLiveSpecifications(Operation& op) {
    const auto rows = co_await Specifications::fetchTable(op);
    if (!rows) m_io.err << "The accuracy table (\"ps\") did not come complete." << Qt::endl;
    co_return rows;
}

QCoro::Task<int> CliRunner::specsImport(Operation& op) {
    const QString path = m_options.files.at(0);
    QString reason;
    const auto content = readWholeFile(path, MaxTextFileBytes, &reason);
    if (!content) {
        m_io.err << "Cannot read " << path << ": " << reason << "." << Qt::endl;
        co_return ExitCode::FileError;
    }
    const Specifications::SpecFile file = Specifications::readSpecFile(*content);
    if (!file.complete) {
        m_io.err << path << " has more than " << Specifications::MaxFileRows
                 << " rows: not an accuracy table of this instrument." << Qt::endl;
        co_return ExitCode::FileError;
    }
    TableWriter writer(TableWriter::specificationRules(), m_ctx.clock, m_ctx.dialogs, m_snapshots);
    const QString version = file.version.value_or(QString());
    writer.afterCells = versionRecordAfterWholeWrite(
        TableWriter::versionRecordStep(m_ctx.clock, m_ctx.dialogs, [version] { return version; }));
    const int rows = std::max<int>(Specifications::WritableRanges, file.rows.size());
    CellTable model;
    model.reset(rows, Specifications::headerCaptions());
    model.fill(file.rows, rows, CellState::Edited);
    const QString what = QStringLiteral("figures");
    const int code = co_await writeTable(op, writer, model, what);
    co_return code;
}

QCoro::Task<int> CliRunner::history(Operation& op) {
    const Reply reply = co_await op.exchange(CalHistory::ReadCommand,
                                             {.waitForAck = true,
                                              .timeoutS = CalHistory::ReadTimeoutS,
                                              .end = PacketEnd::Acknowledgement});
    if (reply.status() != Reply::Status::Accepted) {
        m_io.err << "The calibration history did not come." << Qt::endl;
        co_return ExitCode::NoInstrument;
    }
    const QList<CalHistory::Event> events = CalHistory::eventsFromReply(reply.text());
    // Slot 0 holds ranges named before any date and is never shown; the latest event first.
    QJsonArray array;
    for (qsizetype slot = events.size() - 1; slot >= 1; --slot) {
        const CalHistory::Event& event = events.at(slot);
        const QStringList ranges = CalHistory::rangeEntries(event);
        if (m_options.json) {
            array.append(QJsonObject{
                {QStringLiteral("date"),
                 event.dateValid ? QJsonValue(event.when.toString(Qt::ISODate)) : QJsonValue()},
                {QStringLiteral("ranges"), QJsonArray::fromStringList(ranges)}});
            continue;
        }
        m_io.out << (event.dateValid ? event.when.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                     : QStringLiteral("---"))
                 << '\n';
        for (const QString& range : ranges) m_io.out << "    " << printableText(range) << '\n';
    }
    if (m_options.json)
        printJson(array);
    else
        m_io.out.flush();
    co_return ExitCode::Ok;
}

QCoro::Task<int> CliRunner::clock(Operation& op) {
    QJsonObject result;
    if (m_options.setClock) {
        const QDateTime now = m_ctx.clock.currentDateTime();
        const QString command = DateTimeRules::setCommand(now);
        if (command.isEmpty()) {
            m_io.err << DateTimeRules::YearOutOfRange << Qt::endl;
            co_return ExitCode::Refused;
        }
        const bool entered = co_await op.enterSetup();
        if (!entered) {
            m_io.err << "Error entering setup mode" << Qt::endl;
            co_await op.leaveProtected();
            co_return ExitCode::Refused;
        }
        const Reply reply = co_await op.exchange(
            command,
            {.waitForAck = true, .timeoutS = ClockTimeoutS, .end = PacketEnd::Acknowledgement});
        // Setup mode is left whatever the answer, before anything more is asked.
        co_await op.leaveProtected();
        if (!reply.accepted()) {
            m_io.err << "The instrument refused the time: " << printableText(reply.text().trimmed())
                     << Qt::endl;
            co_return ExitCode::Refused;
        }
        result.insert(QStringLiteral("set"), now.toString(Qt::ISODate));
    }
    const Reply meterReply = co_await op.exchange(
        DateTimeRules::ReadCommand,
        {.waitForAck = true, .timeoutS = ClockTimeoutS, .end = PacketEnd::Acknowledgement});
    const auto meter = DateTimeRules::meterDateTime(meterReply.text());
    const QDateTime computer = m_ctx.clock.currentDateTime();
    if (!meter) {
        m_io.err << DateTimeRules::InvalidReply << Qt::endl;
        co_return ExitCode::NoInstrument;
    }
    const qint64 apart = meter->secsTo(computer);
    if (m_options.json) {
        result.insert(QStringLiteral("instrument"), meter->toString(Qt::ISODate));
        result.insert(QStringLiteral("computer"), computer.toString(Qt::ISODate));
        result.insert(QStringLiteral("computerAheadSeconds"), apart);
        printJson(result);
    } else {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        m_io.out << "instrument: " << meter->toString(format) << '\n'
                 << "computer:   " << computer.toString(format) << '\n'
                 << "computer ahead by " << apart << " s" << Qt::endl;
    }
    co_return ExitCode::Ok;
}
