/*
 * Builds a simulated instrument as a table of command keywords and handlers, answering each
 * command line by the longest keyword it starts with. The handlers share the mode, remote state,
 * meter settings and a clock offset held here. The constructor installs core and meter commands,
 * then tables and service, and for families other than Ref4718 the calibration factors,
 * specifications, history, procedures and corrections; a later install with the same keyword and
 * match replaces an earlier handler. handle keeps a bounded transcript, runs the handler, closes a
 * history session when in normal mode and emits exchanged.
 */
#include "sim/SimInstrument.h"

#include "sim/SimCalFactors.h"
#include "sim/SimCalHistory.h"
#include "sim/SimCorrections.h"
#include "sim/SimProcedures.h"
#include "sim/SimService.h"
#include "sim/SimSpecifications.h"
#include "sim/SimTables.h"

#include "platform/Clock.h"

#include <algorithm>

// Surrounding space is trimmed; 4700 is taken as another name for the 4718 family, and anything
// else gives nullopt.
std::optional<SimFamily> simFamilyFromText(const QString& text) {
    const QString family = text.trimmed();
    if (family == QLatin1String("2600")) return SimFamily::Cal2600;
    if (family == QLatin1String("2650")) return SimFamily::Cal2650;
    if (family == QLatin1String("4718") || family == QLatin1String("4700"))
        return SimFamily::Ref4718;
    return std::nullopt;
}

QString simFamilyText(SimFamily family) {
    switch (family) {
        case SimFamily::Cal2600:
            return QStringLiteral("2600");
        case SimFamily::Cal2650:
            return QStringLiteral("2650");
        case SimFamily::Ref4718:
            break;
    }
    // Ref4718 falls out of the switch to this return, which also covers any value outside the
    // enum.
    return QStringLiteral("4718");
}

namespace {
SimIdentity identityOf(SimFamily family) {
    // Only model, serial number and firmware are set; the maker keeps whatever SimIdentity holds
    // by default.
    SimIdentity identity;
    switch (family) {
        case SimFamily::Cal2600:
            identity.model = QStringLiteral("2614");
            identity.serialNumber = QStringLiteral("SIM00001");
            identity.firmwareVersion = QStringLiteral("2.14");
            break;
        case SimFamily::Cal2650:
            identity.model = QStringLiteral("2650");
            identity.serialNumber = QStringLiteral("SIM00002");
            identity.firmwareVersion = QStringLiteral("3.02");
            break;
        case SimFamily::Ref4718:
            identity.model = QStringLiteral("4718");
            identity.serialNumber = QStringLiteral("SIM00003");
            identity.firmwareVersion = QStringLiteral("1.27");
            break;
    }
    return identity;
}
}  // namespace

SimInstrument::SimInstrument(SimFamily family, Clock& clock, QObject* parent)
    : QObject(parent), m_family(family), m_clock(clock), m_identity(identityOf(family)) {
    // Core and meter commands go first so the installs after them can replace any of these
    // handlers.
    addCoreCommands();
    addMeterCommands();
    m_tables = std::make_unique<SimTables>();
    m_tables->install(*this);
    m_service = std::make_unique<SimService>();
    m_service->install(*this);
    if (family != SimFamily::Ref4718) {
        m_calFactors = std::make_unique<SimCalFactors>();
        m_calFactors->install(*this);
        m_specifications = std::make_unique<SimSpecifications>();
        m_specifications->install(*this);
        m_calHistory = std::make_unique<SimCalHistory>();
        m_calHistory->install(*this);
        // After the factors: it answers CAL:PRINT without a range number as well.
        m_procedures = std::make_unique<SimProcedures>(*m_calFactors);
        m_procedures->install(*this);
        m_corrections = std::make_unique<SimCorrections>();
        m_corrections->install(*this);
    }
}

SimInstrument::~SimInstrument() = default;

// Example: ack(12) gives "*12\r\n".
QString SimInstrument::ack(int code) { return QStringLiteral("*%1\r\n").arg(code); }

QString SimInstrument::replyLines(const QStringList& lines) {
    QString reply;
    // Every line gets CRLF, the last included; an empty list gives an empty reply.
    for (const QString& line : lines) reply += line + QStringLiteral("\r\n");
    return reply;
}

void SimInstrument::addCommand(const QString& keyword, Handler handler, Match match) {
    for (Command& command : m_commands) {
        // A keyword is unique per match kind: adding it again replaces the handler and keeps its
        // place in the table, while the same keyword with the other match kind is a separate
        // entry.
        if (command.keyword == keyword && command.match == match) {
            command.handler = std::move(handler);
            return;
        }
    }
    m_commands.push_back(Command{keyword, match, std::move(handler)});
}

void SimInstrument::addCommand(const QStringList& keywords, const Handler& handler, Match match) {
    for (const QString& keyword : keywords) addCommand(keyword, handler, match);
}

// A Word keyword must end the line or be followed by a space; other keywords match any
// continuation. The longest match wins, and on equal length the first registered is kept. Example:
// "CONF:FRES 100" starts with "CONF:FRES" but not "CONF:RES", and its args come out as "100".
const SimInstrument::Command* SimInstrument::find(const QString& line, QString* args) const {
    const Command* best = nullptr;
    for (const Command& command : m_commands) {
        if (!line.startsWith(command.keyword)) continue;
        const qsizetype length = command.keyword.size();
        if (command.match == Match::Word && line.size() > length && line.at(length) != u' ')
            continue;
        if (!best || length > best->keyword.size()) best = &command;
    }
    // args is written only when a command matched.
    if (best) *args = line.mid(best->keyword.size()).trimmed();
    return best;
}

QString SimInstrument::handle(const QString& commandLine) {
    // The transcript keeps the raw line, before trimming.
    m_received.push_back(commandLine);
    m_receivedCharacters += commandLine.size();
    // Oldest lines drop until both limits hold, but the newest line always stays, even if it alone
    // exceeds the character limit.
    while (m_received.size() > 1 && (qsizetype(m_received.size()) > MaxTranscriptLines ||
                                     m_receivedCharacters > MaxTranscriptCharacters)) {
        m_receivedCharacters -= m_received.front().size();
        m_received.pop_front();
    }
    const QString line = commandLine.trimmed();
    // The program sends a lone CR to wake the line; the instrument stays quiet.
    if (line.isEmpty()) return QString();
    QString args;
    const Command* command = find(line, &args);
    QString reply;
    if (command) {
        // Any recognised command but L puts the instrument in remote.
        if (command->keyword != QLatin1String("L")) m_remote = true;
        reply = command->handler(args);
    } else {
        reply = ack(UnknownCommand);
    }
    // Calibrations made under one password belong to one event of the history.
    if (m_mode == Mode::Normal && m_calHistory) m_calHistory->endSession();
    // exchanged fires for every non-empty line, unknown commands and empty replies included.
    emit exchanged(line, reply);
    return reply;
}

void SimInstrument::reportCalibrated(int range) {
    // Families without a calibration history ignore the report.
    if (m_calHistory) m_calHistory->recordCalibration(range, now());
}

SimInstrument::Handler SimInstrument::requireMode(QList<Mode> accepted, Ack refusal,
                                                  Handler handler) {
    // The mode is checked when the command arrives, so one wrapped handler follows every later
    // mode change.
    return [this, accepted = std::move(accepted), refusal,
            handler = std::move(handler)](const QString& args) {
        if (!accepted.contains(m_mode)) return ack(refusal);
        return handler(args);
    };
}

SimInstrument::Handler SimInstrument::needsSetupMode(Handler handler) {
    // Setup commands also run in Calibration mode; calibration commands need Calibration mode
    // alone.
    return requireMode({Mode::Setup, Mode::Calibration}, SetupPasswordNeeded, std::move(handler));
}

SimInstrument::Handler SimInstrument::needsCalibrationMode(Handler handler) {
    return requireMode({Mode::Calibration}, CalibrationPasswordNeeded, std::move(handler));
}

QDateTime SimInstrument::now() const {
    // The instrument's time is the program clock plus an offset, so it runs on with that clock;
    // setNow stores only the difference.
    return m_clock.currentDateTime().addMSecs(m_instrumentClock.offsetMs);
}

void SimInstrument::setNow(const QDateTime& at) {
    m_instrumentClock.offsetMs = m_clock.currentDateTime().msecsTo(at);
}

void SimInstrument::addCoreCommands() {
    addCommand(QStringLiteral("*IDN?"), [this](const QString&) {
        return replyLines({QStringList{m_identity.maker, m_identity.model, m_identity.serialNumber,
                                       m_identity.firmwareVersion}
                               .join(u',')});
    });
    addCommand(QStringLiteral("T"), [this](const QString&) { return information(); });

    addCommand({QStringLiteral("SYSTEM:PASSWORD"), QStringLiteral("SYST:PASSWORD")},
               [this](const QString& args) {
                   if (args != QLatin1String(SetupPassword)) return ack(Refused);
                   m_mode = Mode::Setup;
                   return ack(Done);
               });
    // The program itself writes CALIBRATE:, CAL: and CALIBRATION: for the same subsystem.
    addCommand({QStringLiteral("CALIBRATE:PASSWORD"), QStringLiteral("CAL:PASSWORD"),
                QStringLiteral("CALIBRATION:PASSWORD")},
               [this](const QString& args) {
                   // "0" returns to normal mode from any mode, Setup included; a wrong password is
                   // refused and the mode stays.
                   if (args == QLatin1String("0")) {
                       m_mode = Mode::Normal;
                       return ack(Done);
                   }
                   if (args != QLatin1String(CalibrationPassword)) return ack(Refused);
                   m_mode = Mode::Calibration;
                   return ack(Done);
               });

    addCommand(QStringLiteral("L"), [this](const QString&) {
        m_remote = false;
        return ack(Done);
    });
    // The instrument restarts at once and has no time to acknowledge.
    addCommand({QStringLiteral("SYSTEM:REBOOT"), QStringLiteral("SYST:REBOOT")},
               [this](const QString&) {
                   // An empty reply: the caller gets nothing to read after a reboot.
                   reboot();
                   return QString();
               });
}

void SimInstrument::addMeterCommands() {
    addCommand(QStringLiteral("READ?"),
               [this](const QString&) { return replyLines({reading()}); });

    // The range is optional and empty means 0; a non-number is refused and a negative one is out
    // of range. Configuring clears the range code the R commands set.
    const auto configure = [this](const QString& function) {
        return [this, function](const QString& args) {
            double range = 0.0;
            if (!args.isEmpty()) {
                bool ok = false;
                range = args.toDouble(&ok);
                if (!ok) return ack(Refused);
                if (range < 0) return ack(OutOfRange);
            }
            m_meter.function = function;
            m_meter.range = range;
            m_meter.rangeCode.clear();
            return ack(Done);
        };
    };
    addCommand(QStringLiteral("CONF:VOLTAGE:DC"), configure(QStringLiteral("DCV")));
    addCommand(QStringLiteral("CONF:CURRENT:DC"), configure(QStringLiteral("DCI")));
    addCommand(QStringLiteral("CONF:VOLTAGE:AC"), configure(QStringLiteral("ACV")));
    addCommand(QStringLiteral("CONF:CURRENT:AC"), configure(QStringLiteral("ACI")));
    addCommand(QStringLiteral("CONF:RES"), configure(QStringLiteral("RES")));
    addCommand(QStringLiteral("CONF:FRES"), configure(QStringLiteral("FRES")));
    addCommand(QStringLiteral("CONF:FREQ"), configure(QStringLiteral("FREQ")));

    // The R commands choose the function by code and reset the numeric range, the reverse of the
    // CONF commands.
    const auto select = [this](const QString& function, const QString& code) {
        return [this, function, code](const QString&) {
            m_meter.function = function;
            m_meter.range = 0.0;
            m_meter.rangeCode = code;
            return ack(Done);
        };
    };
    for (const char* code : {"R60", "R61", "R62"})
        addCommand(QLatin1String(code), select(QStringLiteral("PRT"), QLatin1String(code)));
    addCommand(QStringLiteral("R64"),
               select(QStringLiteral("THERMOCOUPLE"), QStringLiteral("R64")));
}

QString SimInstrument::information() const {
    // Five lines taken from the instrument's own clock and identity, followed by an
    // acknowledgement in the same reply.
    const QDateTime at = now();
    return replyLines({m_identity.firmwareVersion, m_identity.serialNumber, m_identity.model,
                       at.toString(QStringLiteral("dd/MM/yy")),
                       at.toString(QStringLiteral("HH:mm:ss"))}) +
           ack(Done);
}

QString SimInstrument::reading() {
    // A fixed sequence of small deviations: the reading looks alive and tests repeat exactly.
    m_noise = m_noise * 1664525u + 1013904223u;
    // The top 24 bits of the state over 2^24 give a value in [0,1); shifted by 0.5 and scaled by
    // 2e-5, the deviation stays within ±1e-5, so a 10.0 stimulus reads between 9.9999 and 10.0001.
    const double deviation = (static_cast<double>(m_noise >> 8) / double(1u << 24) - 0.5) * 2e-5;
    // The reading uses the stimulus for the current function, 0 when none is set, written with
    // sign and six decimals in exponent form, e.g. +1.000003E+01.
    const double value = m_meter.stimulus.value(m_meter.function, 0.0) * (1.0 + deviation);
    return QString::asprintf("%+.6E", value);
}

void SimInstrument::reboot() {
    // A reboot resets mode, remote and meter settings but keeps the stimulus, and the noise
    // sequence carries on from where it was.
    m_mode = Mode::Normal;
    m_remote = false;
    const auto stimulus = m_meter.stimulus;
    m_meter = SimMeter();
    m_meter.stimulus = stimulus;
    if (m_procedures) m_procedures->reboot();
}
