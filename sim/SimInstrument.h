#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class SimCalFactors;
class SimCalHistory;
class SimCorrections;
class SimProcedures;
class SimService;
class SimSpecifications;
class SimTables;

enum class SimFamily { Cal2600, Cal2650, Ref4718 };

// "2600", "2650", "4718"; "4700" names the reference meter family as the program's settings do.
std::optional<SimFamily> simFamilyFromText(const QString& text);
QString simFamilyText(SimFamily family);

// Who the instrument says it is, in its identification and its information block.
struct SimIdentity {
    QString maker = QStringLiteral("Belvoraxen");
    QString model;
    QString serialNumber;
    QString firmwareVersion;
};

// The measuring function and range of a reference meter, and what it sees at its terminals.
struct SimMeter {
    QString function = QStringLiteral("DCV");
    // 0 = autorange, or the range asked for by the last CONF command.
    double range = 0.0;
    // PRT and thermocouple ranges are chosen by remote code ("R60" ...), not by value.
    QString rangeCode;
    // The value applied to each function, in that function's unit.
    QMap<QString, double> stimulus = {
        {QStringLiteral("DCV"), 1.0},      {QStringLiteral("DCI"), 1.0e-3},
        {QStringLiteral("ACV"), 1.0},      {QStringLiteral("ACI"), 1.0e-3},
        {QStringLiteral("RES"), 100.0},    {QStringLiteral("FRES"), 100.0},
        {QStringLiteral("FREQ"), 1000.0},  {QStringLiteral("PRT"), 23.0},
        {QStringLiteral("THERMOCOUPLE"), 23.0},
    };
};

// The instrument's own clock runs at an offset from the workstation's.
struct SimInstrumentClock {
    qint64 offsetMs = 0;
};

// The command interpreter of a simulated instrument: one command line in, the whole reply out.
// Commands are looked up in a registry, so each feature adds its own handlers and state without
// touching the others.
class SimInstrument : public QObject {
    Q_OBJECT
public:
    enum class Mode { Normal, Setup, Calibration };
    // Acknowledgement codes; the line is "*" and the number.
    enum Ack : int {
        Done = 0,
        UnknownCommand = 1,
        NotFitted = 2,
        OutOfRange = 5,
        SetupPasswordNeeded = 6,
        CalibrationPasswordNeeded = 7,
        Refused = 9,
    };
    // Word: the line is the keyword, or the keyword, a blank and arguments ("CAL:PRINT 12").
    // Prefix: the arguments follow the keyword directly, as in the remote codes ("Ws3,1,25").
    enum class Match { Word, Prefix };
    // Gets the arguments (trimmed) and returns the whole reply, each line ended by CR LF,
    // or "" for no reply.
    using Handler = std::function<QString(const QString& args)>;

    static constexpr const char* SetupPassword = "6203518";
    static constexpr const char* CalibrationPassword = "6942";

    SimInstrument(SimFamily family, Clock& clock, QObject* parent = nullptr);
    ~SimInstrument() override;

    QString handle(const QString& commandLine);

    // The longest keyword that fits the line wins; a keyword registered again replaces the
    // earlier handler. Commands are case-sensitive: the instrument tells "Ws" from "WS".
    void addCommand(const QString& keyword, Handler handler, Match match = Match::Word);
    void addCommand(const QStringList& keywords, const Handler& handler,
                    Match match = Match::Word);

    // Wraps a handler so that it runs only in one of the accepted modes and answers the
    // refusal code otherwise.
    Handler requireMode(QList<Mode> accepted, Ack refusal, Handler handler);
    // The calibration password opens everything the setup password opens.
    Handler needsSetupMode(Handler handler);
    Handler needsCalibrationMode(Handler handler);

    static QString ack(int code);
    static QString replyLines(const QStringList& lines);

    SimFamily family() const { return m_family; }
    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    bool isRemote() const { return m_remote; }

    SimIdentity& identity() { return m_identity; }
    const SimIdentity& identity() const { return m_identity; }
    SimMeter& meter() { return m_meter; }
    const SimMeter& meter() const { return m_meter; }
    // The instrument's date and time.
    QDateTime now() const;
    void setNow(const QDateTime& at);

    // A handler that keeps the instrument busy (an EEPROM copy) says how long; the line sends
    // the reply that much later.
    void takeTime(int ms) { m_busyMs += ms; }
    int takeBusyTime() {
        const int ms = m_busyMs;
        m_busyMs = 0;
        return ms;
    }

    // Calibration factors of the calibrators; null for the reference meter.
    SimCalFactors* calFactors() { return m_calFactors.get(); }
    // The accuracy table ("ps") and the calibration history of the calibrators; null for the
    // reference meter.
    SimSpecifications* specifications() { return m_specifications.get(); }
    SimCalHistory* calHistory() { return m_calHistory.get(); }
    // The output and the adjustment procedures (kV amplifier, power) of the calibrators; null
    // for the reference meter.
    SimProcedures* procedures() { return m_procedures.get(); }
    // The AC correction factors and raw hardware settings of the calibrators; null for the
    // reference meter.
    SimCorrections* corrections() { return m_corrections.get(); }
    // The clock set ("SYSTEM:SETDATE") and the display read back ("X"), of every family.
    SimService* service() { return m_service.get(); }
    // The imported uncertainties and thermocouple tables, of every family.
    SimTables* tables() { return m_tables.get(); }
    // A feature that calibrates a range (a factor written) reports it here for the history.
    void reportCalibrated(int range);

    // The command lines received, in order, including the lone CRs that wake the line: the
    // latest MaxTranscriptLines of them, and no more than MaxTranscriptCharacters in all, so a
    // long soak or a flood of long commands cannot grow the simulator without end.
    static constexpr qsizetype MaxTranscriptLines = 20000;
    static constexpr qsizetype MaxTranscriptCharacters = 2 * 1024 * 1024;
    QStringList received() const { return QStringList(m_received.begin(), m_received.end()); }
    void clearReceived() {
        m_received.clear();
        m_receivedCharacters = 0;
    }

signals:
    void exchanged(const QString& command, const QString& reply);

private:
    struct Command {
        QString keyword;
        Match match;
        Handler handler;
    };
    const Command* find(const QString& line, QString* args) const;
    void addCoreCommands();
    void addMeterCommands();
    QString information() const;
    QString reading();
    void reboot();

    SimFamily m_family;
    Clock& m_clock;
    std::vector<Command> m_commands;
    Mode m_mode = Mode::Normal;
    bool m_remote = false;
    SimIdentity m_identity;
    SimMeter m_meter;
    SimInstrumentClock m_instrumentClock;
    quint32 m_noise = 0x2614u;
    std::deque<QString> m_received;
    qsizetype m_receivedCharacters = 0;
    int m_busyMs = 0;
    std::unique_ptr<SimCalFactors> m_calFactors;
    std::unique_ptr<SimSpecifications> m_specifications;
    std::unique_ptr<SimCalHistory> m_calHistory;
    std::unique_ptr<SimProcedures> m_procedures;
    std::unique_ptr<SimCorrections> m_corrections;
    std::unique_ptr<SimService> m_service;
    std::unique_ptr<SimTables> m_tables;
};
