#include "CliRunner.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

#include "caldata/CalFactorData.h"
#include "caldata/CalGridModel.h"
#include "caldata/CalHistoryData.h"
#include "caldata/FactorTables.h"
#include "caldata/GridWritePass.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/Snapshots.h"
#include "caldata/SpecificationData.h"
#include "caldata/TableFiles.h"
#include "drivers/Communication.h"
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
const QStringList Families{QStringLiteral("2600"), QStringLiteral("2650"), QStringLiteral("4700")};
constexpr qint16 ClockTimeoutS = 10;
constexpr qint16 VersionTimeoutS = 10;

QString shown(const QString& factor) {
    return factor.isEmpty() ? QStringLiteral("(none)") : factor;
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

// The write of the cells that differ, shared by restore and import: the live table in a grid
// model, the differing cells marked as edited, one write pass.
struct MarkedWrite {
    CalGridModel model;
    QList<CalFactors::Difference> marked;

    MarkedWrite(const QList<QStringList>& live, const QStringList& headers, int rows) {
        model.reset(rows, headers);
        model.fill(live, rows, CellState::Clean);
    }
    void mark(const CalFactors::Difference& d) {
        model.edit(d.range - 1, d.column - 1, d.to);
        marked << d;
    }
    // The marked cells the instrument did not take.
    QList<CalFactors::Difference> notTaken() const {
        QList<CalFactors::Difference> left;
        for (const auto& d : marked) {
            if (model.state(d.range - 1, d.column - 1) != CellState::Accepted) left << d;
        }
        return left;
    }
    QList<int> ranges() const {
        QList<int> list;
        for (const auto& d : marked) {
            if (!list.contains(d.range)) list << d.range;
        }
        std::sort(list.begin(), list.end());
        return list;
    }
};
}  // namespace

CliRunner::CliRunner(Context& ctx, OverlaySerialPortTable& ports, const SnapshotStore& snapshots,
                     Options options, Streams streams, QObject* parent)
    : QObject(parent),
      m_ctx(ctx),
      m_ports(ports),
      m_snapshots(snapshots),
      m_options(std::move(options)),
      m_io(streams) {}

int CliRunner::run() {
    switch (m_options.command) {
        case Command::Help:
            m_io.out << helpText();
            return ExitCode::Ok;
        case Command::FactorsDrift:
            return factorsDrift();
        default:
            break;
    }
    if (!needsInstrument(m_options)) return factorsDiff(nullptr);

    Operation op = m_ctx.session.begin(this);
    m_found = findInstrument(op);
    if (!m_found) return readFailure();
    switch (m_options.command) {
        case Command::Identify:
            return identify(op);
        case Command::FactorsBackup:
            return factorsBackup(op);
        case Command::FactorsDiff:
            return factorsDiff(&op);
        case Command::FactorsRestore:
            return factorsRestore(op);
        case Command::SpecsExport:
            return specsExport(op);
        case Command::SpecsImport:
            return specsImport(op);
        case Command::History:
            return history(op);
        case Command::Clock:
            return clock(op);
        default:
            return ExitCode::Usage;
    }
}

void CliRunner::useFamily(const QString& family) {
    IDVM* before = m_ctx.CurrentDriver.get();
    auto driver = Communication::CreateDriver(m_ctx.link, family);
    driver->SetCommControl(&m_ctx.DVM1Comm);
    if (m_options.gpibAddress) driver->SetGPIBAddress(static_cast<qint16>(*m_options.gpibAddress));
    if (before) driver->SetInterfaceType(before->GetInterfaceType());
    m_ctx.CurrentDriver = std::move(driver);
}

std::optional<CliRunner::Found> CliRunner::findInstrument(Operation& op) {
    QString family = m_options.family;
    if (family.isEmpty()) family = m_options.simulate;
    if (family.isEmpty())
        family =
            m_ctx.settings.read(QString::fromLatin1(SettingsKeys::DVM1), QStringLiteral("2600"));
    if (family == QLatin1String("4718")) family = QStringLiteral("4700");
    m_ctx.CurrentDriver = Communication::CreateDriver(m_ctx.link, family);
    IDVM& driver = *m_ctx.CurrentDriver;
    SerialControl& comm = m_ctx.DVM1Comm;
    driver.SetCommControl(&comm);

    // Without a link on the command line, the one the windows start with: a USB adapter or an
    // Ethernet module chosen there, or else their serial search.
    const bool linkGiven = !m_options.usbSerialNumber.isEmpty() ||
                           !m_options.ethernetAddress.isEmpty() || m_options.gpibAddress ||
                           !m_options.port.isEmpty();
    if (!linkGiven) ApplyStoredLink(m_ctx);

    if (!m_options.usbSerialNumber.isEmpty()) {
        if (!m_ctx.link.usb) {
            m_io.err << "No USB library is installed (libftdi1 or the vendor's D2XX)." << Qt::endl;
            return std::nullopt;
        }
        m_ctx.link.CurrentUsbDevice = UsbDeviceRecord{};
        m_ctx.link.CurrentUsbDevice.SerialNumber = m_options.usbSerialNumber;
        driver.SetInterfaceType(LinkKind::Usb);
        driver.SetUSBDevice();
    } else if (!m_options.ethernetAddress.isEmpty()) {
        if (!useEthernetModule()) return std::nullopt;
        driver.SetInterfaceType(LinkKind::Ethernet);
        driver.SetEthernetDevice();
    } else if (m_options.gpibAddress) {
        driver.SetGPIBAddress(static_cast<qint16>(*m_options.gpibAddress));
        driver.SetInterfaceType(LinkKind::Gpib);
    } else if (!m_options.port.isEmpty()) {
        bool isNumber = false;
        int port = m_options.port.toInt(&isNumber);
        if (!isNumber) {
            const QString path = m_options.port;
            port = SerialPortTable::FirstPort;
            m_ports.setPort(port, path, [path] { return std::make_unique<QSerialBackend>(path); });
        } else if (port < SerialPortTable::FirstPort || port > SerialPortTable::LastPort) {
            m_io.err << "--port takes a number from 1 to 16 or a device path." << Qt::endl;
            return std::nullopt;
        }
        comm.setCommPort(static_cast<qint16>(port));
        driver.SetInterfaceType(LinkKind::Serial);
    } else if (driver.GetInterfaceType() == LinkKind::Serial) {
        // The windows' search: every port that opens, asked the same way, the first instrument
        // of the family taken.
        SerialProbe probe(comm, Communication::CreateDriver(m_ctx.link, family));
        std::optional<int> found;
        for (const SerialPortEntry& entry : listSerialPorts(comm, 0)) {
            if (interrupted()) return std::nullopt;
            m_io.err << "Checking port " << entry.port << " (" << entry.device << ")" << Qt::endl;
            if (probe.driver().CheckIdentity(trimBlanks(probe.ask(op, entry.port)))) {
                found = entry.port;
                break;
            }
        }
        if (!found) {
            m_io.err << "No instrument found on the serial ports." << Qt::endl;
            return std::nullopt;
        }
        comm.setCommPort(static_cast<qint16>(*found));
        driver.SetInterfaceType(LinkKind::Serial);
    }

    const QString reply = trimBlanks(op.identify(driver));
    // The identification names the family, whichever one was asked as.
    for (const QString& candidate : Families) {
        if (Communication::CreateDriver(m_ctx.link, candidate)->CheckIdentity(reply)) {
            if (candidate != family) useFamily(candidate);
            const auto identity = parseIdentity(reply);
            const QStringList description =
                m_ctx.CurrentDriver->GetDescription().split(QStringLiteral("\r\n"));
            return Found{identity.value_or(InstrumentIdentity{}), description.value(0).trimmed(),
                         description.mid(1).join(QLatin1Char(' ')).trimmed()};
        }
    }
    m_io.err
        << "No instrument answered on "
        << m_ctx.CurrentDriver->GetDescription().split(QStringLiteral("\r\n")).value(1).trimmed()
        << (reply.isEmpty() ? QString() : QStringLiteral(" (reply: ") + reply + QLatin1Char(')'))
        << "." << Qt::endl;
    return std::nullopt;
}

bool CliRunner::useEthernetModule() {
    EthernetPort* port = m_ctx.link.ethernet;
    if (!port) {
        m_io.err << "This program has no Ethernet link here." << Qt::endl;
        return false;
    }
    // "IP:PORT" names the data port; an address alone is looked up by the module search.
    const QString address = m_options.ethernetAddress.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString portText = m_options.ethernetAddress.section(QLatin1Char(':'), 1);
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
        m_io.err << "--ethernet takes an IPv4 address, optionally with its data port (IP:PORT)."
                 << Qt::endl;
        return false;
    }
    EthernetModuleRecord module;
    if (!portText.isEmpty()) {
        bool ok = false;
        module.IPAddress = address;
        module.Port = portText.toInt(&ok);
        if (!ok || module.Port < 1 || module.Port > 65535) {
            m_io.err << "The data port must be a number from 1 to 65535." << Qt::endl;
            return false;
        }
    } else {
        EthernetModuleSetup search(m_ctx);
        search.FindEthernetModules();
        for (const EthernetModuleRecord& found : search.modules()) {
            if (found.IPAddress.trimmed() == address && found.Port >= 1) module = found;
        }
        if (module.IPAddress.isEmpty()) {
            m_io.err << "No Ethernet module answered the search at " << address
                     << "; give its data port as " << address << ":PORT." << Qt::endl;
            return false;
        }
    }
    port->CurrentEthernetModule = module;
    return true;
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
        m_io.out << "family:        " << f.family << '\n'
                 << "model:         " << f.identity.model << '\n'
                 << "serial number: " << f.identity.serialNumber << '\n'
                 << "version:       " << f.identity.version << '\n'
                 << "link:          " << f.link << Qt::endl;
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

std::optional<QList<QStringList>> CliRunner::readLiveFactors(Operation& op,
                                                             const QList<int>& ranges) {
    const int total = ranges.isEmpty() ? CalFactors::LastRange : static_cast<int>(ranges.size());
    int done = 0;
    const CalFactors::LiveRead read = CalFactors::readFromInstrument(
        op, ranges,
        [&](int, const QStringList&) {
            progress(++done, total, QStringLiteral("Reading factors"));
        },
        [this] { return interrupted(); });
    if (!read.complete) {
        if (!interrupted())
            m_io.err << "A range answered with something that is not a list of factors; nothing "
                        "was kept."
                     << Qt::endl;
        return std::nullopt;
    }
    if (!read.unanswered.isEmpty()) {
        QStringList numbers;
        for (int range : read.unanswered) numbers << QString::number(range);
        m_io.err << "No complete answer for range " << numbers.join(QStringLiteral(", "))
                 << "; nothing was kept." << Qt::endl;
        return std::nullopt;
    }
    return read.rows;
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

int CliRunner::factorsBackup(Operation& op) {
    const auto rows = readLiveFactors(op);
    if (!rows) return readFailure();
    const QString path = m_options.output.isEmpty()
                             ? CalFactors::proposedFileName(m_ctx.clock.currentDateTime().date())
                             : m_options.output;
    if (!writeFile(path, CalFactors::writeCalFile(*rows))) return ExitCode::FileError;
    if (m_options.json) {
        printJson(QJsonObject{{QStringLiteral("file"), path},
                              {QStringLiteral("ranges"), static_cast<int>(rows->size())},
                              {QStringLiteral("serialNumber"), m_found->identity.serialNumber}});
    } else {
        m_io.out << path << Qt::endl;
    }
    return ExitCode::Ok;
}

int CliRunner::factorsDiff(Operation* op) {
    std::optional<QList<QStringList>> live;
    QList<QList<QStringList>> tables;
    for (const QString& name : m_options.files) {
        std::optional<QList<QStringList>> table;
        if (name == QLatin1String("live")) {
            if (!live) live = readLiveFactors(*op);
            if (!live) return readFailure();
            table = live;
        } else {
            table = readFactorFile(name);
            if (!table) return ExitCode::FileError;
        }
        tables << *table;
    }
    const QList<CalFactors::Difference> found = CalFactors::differences(tables.at(0), tables.at(1));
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
    return found.isEmpty() ? ExitCode::Ok : ExitCode::Differ;
}

int CliRunner::factorsRestore(Operation& op) {
    const auto file = readFactorFile(m_options.files.at(0));
    if (!file) return ExitCode::FileError;
    DifferenceWrite table;
    table.what = QStringLiteral("factors");
    table.kind = SnapshotStore::Kind::Factors;
    table.headers = CalFactors::headerCaptions();
    table.rows = CalFactors::LastRange;
    table.rules = CalFactors::writeRules();
    table.wanted = *file;
    table.read = [this](Operation& reading, const QList<int>& ranges) {
        return readLiveFactors(reading, ranges);
    };
    table.snapshot = [](const QList<QStringList>& live) { return CalFactors::writeCalFile(live); };
    table.name = [](const CalFactors::Difference& d) {
        return rangeText(d.range) + QStringLiteral(", ") + CalFactors::columnName(d.column);
    };
    return writeDifferences(op, table);
}

int CliRunner::writeDifferences(Operation& op, const DifferenceWrite& table) {
    const auto live = table.read(op, {});
    if (!live) return readFailure();

    // Nothing is written without a copy of what it overwrites.
    const QString snapshot = m_snapshots.save(m_found->identity.serialNumber, table.kind,
                                              table.snapshot(*live), m_ctx.clock.currentDateTime());
    if (snapshot.isEmpty()) {
        m_io.err << "The live " << table.what
                 << " could not be saved as a snapshot; nothing was written." << Qt::endl;
        return ExitCode::FileError;
    }
    m_io.err << "Live " << table.what << " saved as " << snapshot << Qt::endl;

    MarkedWrite write(*live, table.headers, table.rows);
    QList<CalFactors::Difference> unwritable;
    const QList<CalFactors::Difference> found = CalFactors::differences(*live, table.wanted);
    for (const auto& d : found) {
        // What the file leaves out stays as the instrument has it.
        if (d.to.isEmpty()) continue;
        if (table.rules.writable(d.range - 1, d.column - 1) &&
            table.rules.command(d.range - 1, d.column - 1, d.to))
            write.mark(d);
        else
            unwritable << d;
    }
    for (const auto& d : found) {
        m_io.err << table.name(d) << ": " << shown(d.from) << " -> " << shown(d.to)
                 << (d.to.isEmpty()           ? QStringLiteral(" (not in the file: left as it is)")
                     : unwritable.contains(d) ? QStringLiteral(" (cannot be written)")
                                              : QString())
                 << Qt::endl;
    }
    m_io.err << write.marked.size() << " " << table.what << " to write" << Qt::endl;

    QJsonObject result{{QStringLiteral("snapshot"), snapshot},
                       {QStringLiteral("differences"), differencesJson(found)},
                       {QStringLiteral("dryRun"), m_options.dryRun}};
    const auto finish = [&](int code) {
        result.insert(QStringLiteral("exitStatus"), code);
        if (m_options.json) printJson(result);
        return code;
    };
    if (m_options.dryRun) return finish(ExitCode::Ok);

    int written = 0;
    GridWritePass pass(write.model, table.rules, m_ctx.clock, m_ctx.dialogs);
    pass.stopRequested = [this] { return interrupted(); };
    pass.aboutToWrite = [&](int, int) {
        progress(++written, static_cast<int>(write.marked.size()),
                 QStringLiteral("Writing ") + table.what);
    };
    bool afterCellsFailed = false;
    if (table.afterCells) {
        pass.afterCells = [&](Operation& writing, int) {
            afterCellsFailed = !table.afterCells(writing, write.notTaken().isEmpty());
        };
    }
    GridWritePass::Result passed;
    passed.modeEntered = true;
    if (!write.marked.isEmpty()) passed = pass.run(op);
    const QList<CalFactors::Difference> notTaken = write.notTaken();
    result.insert(QStringLiteral("notWritten"), differencesJson(notTaken));
    result.insert(QStringLiteral("unwritable"), differencesJson(unwritable));
    if (!passed.modeEntered) return finish(ExitCode::Refused);
    if (passed.interrupted) {
        m_io.err << "Interrupted: " << write.marked.size() - notTaken.size() << " of "
                 << write.marked.size() << " " << table.what << " were written." << Qt::endl;
        return finish(ExitCode::Interrupted);
    }
    for (const auto& d : notTaken) m_io.err << "Not written: " << table.name(d) << Qt::endl;

    // What the instrument holds now, for every range written to.
    QList<CalFactors::Difference> mismatches;
    if (!write.marked.isEmpty()) {
        const auto after = table.read(op, write.ranges());
        if (!after) return finish(readFailure());
        for (const auto& d : write.marked) {
            const QString now = after->value(d.range - 1).value(d.column).trimmed();
            if (!CalFactors::differences({{QString(), now}}, {{QString(), d.to}}).isEmpty())
                mismatches << CalFactors::Difference{d.range, d.column, d.to, now};
        }
    }
    for (const auto& d : mismatches) {
        m_io.err << "Reads back differently: " << table.name(d) << ": wrote " << d.from
                 << ", reads " << shown(d.to) << Qt::endl;
    }
    result.insert(QStringLiteral("mismatches"), differencesJson(mismatches));
    const bool verified =
        notTaken.isEmpty() && mismatches.isEmpty() && unwritable.isEmpty() && !afterCellsFailed;
    result.insert(QStringLiteral("verified"), verified);
    if (!m_options.json) {
        m_io.out << (verified ? "written and verified: " : "NOT completed: ")
                 << write.marked.size() - notTaken.size() << " of " << write.marked.size() << " "
                 << table.what << " written, " << mismatches.size() << " read back differently, "
                 << unwritable.size() << " cannot be written" << Qt::endl;
    }
    return finish(verified ? ExitCode::Ok : ExitCode::Refused);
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

int CliRunner::specsExport(Operation& op) {
    const auto rows = readLiveSpecifications(op);
    if (!rows) return ExitCode::NoInstrument;
    const QString path =
        m_options.output.isEmpty()
            ? Specifications::proposedFileName(m_ctx.clock.currentDateTime().date())
            : m_options.output;
    if (!writeFile(path, Specifications::writeSpecFile(QString(), *rows)))
        return ExitCode::FileError;
    if (m_options.json) {
        printJson(QJsonObject{{QStringLiteral("file"), path},
                              {QStringLiteral("ranges"), static_cast<int>(rows->size())}});
    } else {
        m_io.out << path << Qt::endl;
    }
    return ExitCode::Ok;
}

std::optional<QList<QStringList>> CliRunner::readLiveSpecifications(Operation& op) {
    const auto rows = Specifications::readTable(op);
    if (!rows) m_io.err << "The accuracy table (\"ps\") did not come complete." << Qt::endl;
    return rows;
}

int CliRunner::specsImport(Operation& op) {
    const QString path = m_options.files.at(0);
    QString reason;
    const auto content = readWholeFile(path, MaxTextFileBytes, &reason);
    if (!content) {
        m_io.err << "Cannot read " << path << ": " << reason << "." << Qt::endl;
        return ExitCode::FileError;
    }
    const Specifications::SpecFile file = Specifications::readSpecFile(*content);
    if (!file.complete) {
        m_io.err << path << " has more than " << Specifications::MaxFileRows
                 << " rows: not an accuracy table of this instrument." << Qt::endl;
        return ExitCode::FileError;
    }
    int figuresInFile = 0;
    for (int row = 0; row < std::min<int>(file.rows.size(), Specifications::WritableRanges);
         ++row) {
        for (int column = 1; column < file.rows.at(row).size(); ++column)
            figuresInFile += file.rows.at(row).at(column).isEmpty() ? 0 : 1;
    }

    DifferenceWrite table;
    table.what = QStringLiteral("figures");
    table.kind = SnapshotStore::Kind::Specifications;
    table.headers = Specifications::headerCaptions();
    table.rows = std::max<int>(Specifications::WritableRanges, file.rows.size());
    table.rules = Specifications::writeRules();
    table.wanted = file.rows;
    // The table is read whole whichever ranges are asked for.
    table.read = [this](Operation& reading, const QList<int>&) {
        return readLiveSpecifications(reading);
    };
    table.snapshot = [](const QList<QStringList>& live) {
        return Specifications::writeSpecFile(QString(), live);
    };
    table.name = [](const CalFactors::Difference& d) {
        return QStringLiteral("row %1, %2")
            .arg(d.range)
            .arg(Specifications::headerCaptions().value(d.column - 1));
    };
    // Once every figure is written the instrument holds the file's table, whose version it
    // records; after a partial write it must not claim one.
    table.afterCells = [&](Operation& writing, bool allTaken) {
        if (!allTaken) return true;
        const auto record = Specifications::versionRecord(
            file.version.value_or(QString()), figuresInFile, m_ctx.clock.currentDateTime().date());
        if (!record) return true;
        if (writing.send(*record, true, VersionTimeoutS, 1).accepted()) return true;
        m_io.err << "Set Information Failed" << Qt::endl;
        return false;
    };
    return writeDifferences(op, table);
}

int CliRunner::history(Operation& op) {
    const Reply reply = op.send(CalHistory::ReadCommand, true, CalHistory::ReadTimeoutS, 1);
    if (reply.status() != Reply::Status::Accepted) {
        m_io.err << "The calibration history did not come." << Qt::endl;
        return ExitCode::NoInstrument;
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
        for (const QString& range : ranges) m_io.out << "    " << range << '\n';
    }
    if (m_options.json)
        printJson(array);
    else
        m_io.out.flush();
    return ExitCode::Ok;
}

int CliRunner::clock(Operation& op) {
    const auto readMeter = [&op] {
        return DateTimeRules::meterDateTime(
            op.send(DateTimeRules::ReadCommand, true, ClockTimeoutS, 1).text());
    };
    QJsonObject result;
    if (m_options.setClock) {
        const QDateTime now = m_ctx.clock.currentDateTime();
        const QString command = DateTimeRules::setCommand(now);
        if (command.isEmpty()) {
            m_io.err << DateTimeRules::YearOutOfRange << Qt::endl;
            return ExitCode::Refused;
        }
        if (!op.enterSetupMode()) {
            m_io.err << "Error entering setup mode" << Qt::endl;
            op.leaveProtectedMode();
            return ExitCode::Refused;
        }
        const auto leaveMode = qScopeGuard([&op] { op.leaveProtectedMode(); });
        const Reply reply = op.send(command, true, ClockTimeoutS, 1);
        if (!reply.accepted()) {
            m_io.err << "The instrument refused the time: " << reply.text().trimmed() << Qt::endl;
            return ExitCode::Refused;
        }
        result.insert(QStringLiteral("set"), now.toString(Qt::ISODate));
    }
    const auto meter = readMeter();
    const QDateTime computer = m_ctx.clock.currentDateTime();
    if (!meter) {
        m_io.err << DateTimeRules::InvalidReply << Qt::endl;
        return ExitCode::NoInstrument;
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
    return ExitCode::Ok;
}
