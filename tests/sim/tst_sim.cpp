/*
 * Tests the instrument simulation at three levels. First SimInstrument is driven directly: family
 * parsing, identification, the information block, password modes, meter functions, mode-guarded
 * commands and the command registry's matching rules. Then a SimSerialLine is reached through a
 * MemorySerialPort on a VirtualClock, and the Arrivals record checks when each piece of a reply
 * comes in at a given baud, along with queued replies, faults, streams, reopened ports and a
 * Simulation installed on a port table. Finally, where pseudo-terminals exist, SimPty is opened
 * with QSerialPort on the system clock, and SimEthernetModule's management log is checked against
 * its size bounds.
 */
#include "common/VirtualClock.h"
#include "platform/Clock.h"
#include "platform/MemorySerialPort.h"
#include "platform/SerialPortTable.h"
#include "platform/UdpSocket.h"
#include "sim/SimEthernetModule.h"
#include "sim/SimInstrument.h"
#include "sim/SimPty.h"
#include "sim/SimSerialLine.h"
#include "sim/Simulation.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

using Mode = SimInstrument::Mode;

// Declared as metatypes so the data-driven tests can carry these types in QTest columns.
Q_DECLARE_METATYPE(SimFamily)
Q_DECLARE_METATYPE(SimFault)
Q_DECLARE_METATYPE(SimInstrument::Mode)
Q_DECLARE_METATYPE(std::optional<SimFamily>)

namespace {
// The 2600 family's identification reply, used to measure how much of a reply got through; it is
// 31 characters, 29 of them before the CR.
const QByteArray identification2600("Belvoraxen,2614,SIM00001,2.14\r\n");

const QStringList models2600 = {"2614", "2611", "2615", "2634", "2631",
                                "2635", "2694", "2691", "2695"};
const QStringList models4718 = {"4717", "4718", "4700", "4710", "4768", "4767"};

// Ref4718, and any value the switch does not list, falls through to the reference meter models.
QStringList familyModels(SimFamily family) {
    switch (family) {
        case SimFamily::Cal2600:
            return models2600;
        case SimFamily::Cal2650:
            return {"2650"};
        case SimFamily::Ref4718:
            break;
    }
    return models4718;
}

// Sends each command in turn and returns only the last reply.
QString send(SimInstrument& instrument, const QStringList& commands) {
    QString reply;
    for (const QString& command : commands) reply = instrument.handle(command);
    return reply;
}

// Line time for that many characters at ten bit times each, rounded up to a whole microsecond; a
// baud of 0 or less means an instant, unpaced line. Example: 6 characters at 9600 baud take
// 60000000 / 9600 = 6250 us, and 7 characters take 7291.7, so 7292 us.
qint64 lineTimeUs(qsizetype characters, int baud) {
    return baud <= 0 ? 0 : (characters * 10 * 1000000 + baud - 1) / baud;
}

// Never before the exact line time, and no later than the millisecond the clock rounds up to.
bool onTime(qint64 atMs, qint64 dueUs) {
    // Example: a piece due at 7292 us passes only if it arrived at 8 ms, since 8000 is not before
    // 7292 and is below 8292.
    return atMs * 1000 >= dueUs && atMs * 1000 < dueUs + 1000;
}

// Every piece the program's port gets, with the virtual time it got it.
struct Arrivals {
    struct Piece {
        qint64 atMs;
        QByteArray bytes;
    };
    // One entry per readyRead, in arrival order, so the count of entries is the number of pieces
    // the port delivered.
    QList<Piece> pieces;
    QByteArray all() const {
        QByteArray bytes;
        for (const Piece& piece : pieces) bytes += piece.bytes;
        return bytes;
    }
};

void record(MemorySerialPort& port, const Clock& clock, Arrivals& into) {
    // Each readyRead drains the port with readAll and stamps the bytes with the clock's monotonic
    // time. The lambda holds port, clock and into by reference, so all three must outlive any
    // emission.
    QObject::connect(&port, &SerialBackend::readyRead, &port, [&port, &clock, &into] {
        into.pieces.append({clock.monotonicMs(), port.readAll()});
    });
}

// The in-memory line as the program sees it, on virtual time.
struct LineFixture {
    explicit LineFixture(SimFamily family = SimFamily::Cal2600)
        : instrument(family, clock), line(instrument, clock), port(&line, "sim:test") {
        clock.setPumpEvents(false);
        record(port, clock, arrivals);
        port.open();
    }
    VirtualClock clock;
    SimInstrument instrument;
    SimSerialLine line;
    MemorySerialPort port;
    Arrivals arrivals;
};
}  // namespace

class TestSim : public QObject {
    Q_OBJECT
private slots:
    void familyFromText_data();
    void familyFromText();
    void identification_data();
    void identification();
    void informationBlock_data();
    void informationBlock();
    void commands_data();
    void commands();
    void meterFunctions_data();
    void meterFunctions();
    void protectedCommands_data();
    void protectedCommands();
    void registry_data();
    void registry();

    void replyTiming_data();
    void replyTiming();
    void queuedRepliesFollowEachOther();
    void nothingArrivesInsideTheWrite();
    void faults_data();
    void faults();
    void vanishMidReply_data();
    void vanishMidReply();
    void streams_data();
    void streams();
    void streamEndsAtNewConnection();
    void eightBitBytesPassUnchanged();
    void reopenedPort_data();
    void reopenedPort();
    void simulationOnThePortTable_data();
    void simulationOnThePortTable();

    void ptyTerminalIsRaw();
    void ptyAnswersThroughQSerialPort_data();
    void ptyAnswersThroughQSerialPort();
    void ptyVanishes();
    void ptyVanishesMidReply_data();
    void ptyVanishesMidReply();
    void ptyStreamsAtFullSpeed_data();
    void ptyStreamsAtFullSpeed();
    void ethernetModuleLogIsBounded_data();
    void ethernetModuleLogIsBounded();
};

void TestSim::familyFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<SimFamily>>("family");
    QTest::newRow("2600") << "2600" << std::optional(SimFamily::Cal2600);
    QTest::newRow("2650") << "2650" << std::optional(SimFamily::Cal2650);
    QTest::newRow("4718") << "4718" << std::optional(SimFamily::Ref4718);
    QTest::newRow("4700 is the reference meter family") << "4700"
                                                        << std::optional(SimFamily::Ref4718);
    QTest::newRow("blanks around are ignored") << " 2650 " << std::optional(SimFamily::Cal2650);
    // The text must name a family exactly after trimming. Empty text, a model number and trailing
    // characters give no family, while 4700 is accepted for the reference meter family.
    QTest::newRow("empty") << "" << std::optional<SimFamily>();
    QTest::newRow("a model that is no family") << "2614" << std::optional<SimFamily>();
    QTest::newRow("family with a tail") << "2600X" << std::optional<SimFamily>();
}

void TestSim::familyFromText() {
    QFETCH(QString, text);
    QFETCH(std::optional<SimFamily>, family);
    QCOMPARE(simFamilyFromText(text), family);
}

void TestSim::identification_data() {
    QTest::addColumn<SimFamily>("family");
    QTest::newRow("2600 calibrator") << SimFamily::Cal2600;
    QTest::newRow("2650 calibrator") << SimFamily::Cal2650;
    QTest::newRow("4718 reference meter") << SimFamily::Ref4718;
}

void TestSim::identification() {
    QFETCH(SimFamily, family);
    VirtualClock clock;
    SimInstrument instrument(family, clock);
    const QString reply = instrument.handle(QStringLiteral("*IDN?"));

    // One line, no acknowledgement: the program takes the first line as the whole answer.
    QVERIFY2(reply.endsWith(QStringLiteral("\r\n")), qPrintable(reply));
    QCOMPARE(reply.count(u'\n'), 1);
    QVERIFY(!reply.contains(u'*'));
    QVERIFY(reply.contains(QStringLiteral("Belvoraxen")));
    // Exactly one of the family's own model numbers must appear, and none from another family.
    int ownModels = 0;
    for (const QString& model : familyModels(family)) ownModels += reply.contains(model);
    QCOMPARE(ownModels, 1);
    for (SimFamily other : {SimFamily::Cal2600, SimFamily::Cal2650, SimFamily::Ref4718}) {
        if (other == family) continue;
        for (const QString& model : familyModels(other))
            QVERIFY2(!reply.contains(model), qPrintable(reply + " names " + model));
    }
}

void TestSim::informationBlock_data() {
    QTest::addColumn<SimFamily>("family");
    QTest::addColumn<QDateTime>("wallClock");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("2600, day before month, leading zeros")
        << SimFamily::Cal2600 << QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7))
        << QStringList{"2.14", "SIM00001", "2614", "04/03/26", "09:05:07", "*0"};
    QTest::newRow("2650, afternoon in 24-hour form")
        << SimFamily::Cal2650 << QDateTime(QDate(2027, 12, 31), QTime(23, 59, 58))
        << QStringList{"3.02", "SIM00002", "2650", "31/12/27", "23:59:58", "*0"};
    QTest::newRow("4718")
        << SimFamily::Ref4718 << QDateTime(QDate(2026, 11, 5), QTime(14, 0, 0))
        << QStringList{"1.27", "SIM00003", "4718", "05/11/26", "14:00:00", "*0"};
}

void TestSim::informationBlock() {
    QFETCH(SimFamily, family);
    QFETCH(QDateTime, wallClock);
    QFETCH(QStringList, lines);
    VirtualClock clock(wallClock);
    SimInstrument instrument(family, clock);
    // The T reply is six CRLF-terminated lines: the version text that ends the identification, the
    // serial, the model, the date as day/month/two-digit year, the 24-hour time with leading
    // zeros, and *0.
    QCOMPARE(instrument.handle(QStringLiteral("T")), lines.join("\r\n") + "\r\n");
}

void TestSim::commands_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("lastReply");
    QTest::addColumn<Mode>("mode");
    const QString setup = QStringLiteral("SYSTEM:PASSWORD 6203518");
    const QString calibration = QStringLiteral("CALIBRATE:PASSWORD 6942");
    const QString leave = QStringLiteral("CAL:PASSWORD 0");

    // Each row's commands go to a fresh instrument of every family. Each instrument must end with
    // the given last reply and mode, and must log every line as sent, blank ones included.
    QTest::newRow("setup password opens setup mode") << QStringList{setup} << "*0\r\n"
                                                     << Mode::Setup;
    QTest::newRow("wrong setup password is refused")
        << QStringList{"SYSTEM:PASSWORD 6203519"} << "*9\r\n" << Mode::Normal;
    QTest::newRow("setup command without password is refused")
        << QStringList{"SYSTEM:PASSWORD"} << "*9\r\n" << Mode::Normal;
    QTest::newRow("calibration password opens calibration mode")
        << QStringList{calibration} << "*0\r\n" << Mode::Calibration;
    QTest::newRow("wrong calibration password is refused")
        << QStringList{"CALIBRATE:PASSWORD 6943"} << "*9\r\n" << Mode::Normal;
    QTest::newRow("setup password is no calibration password")
        << QStringList{"CALIBRATE:PASSWORD 6203518"} << "*9\r\n" << Mode::Normal;
    QTest::newRow("leaving setup mode") << QStringList{setup, leave} << "*0\r\n" << Mode::Normal;
    QTest::newRow("leaving calibration mode") << QStringList{calibration, leave} << "*0\r\n"
                                              << Mode::Normal;
    QTest::newRow("a wrong password keeps the open mode")
        << QStringList{setup, "CALIBRATE:PASSWORD 1"} << "*9\r\n" << Mode::Setup;
    QTest::newRow("calibration password after setup password")
        << QStringList{setup, calibration} << "*0\r\n" << Mode::Calibration;
    // Reboot produces no reply text at all and drops back to normal mode.
    QTest::newRow("reboot leaves the mode without a word")
        << QStringList{calibration, "SYSTEM:REBOOT"} << "" << Mode::Normal;
    QTest::newRow("local keeps the mode") << QStringList{setup, "L"} << "*0\r\n" << Mode::Setup;
    QTest::newRow("unknown command") << QStringList{"FETCH?"} << "*1\r\n" << Mode::Normal;
    QTest::newRow("unknown command keeps the mode") << QStringList{setup, "XYZZY 3"} << "*1\r\n"
                                                    << Mode::Setup;
    QTest::newRow("a keyword is a whole word") << QStringList{"TT"} << "*1\r\n" << Mode::Normal;
    // An empty or blank line is still logged but answered with nothing.
    QTest::newRow("lone CR gets no reply") << QStringList{""} << "" << Mode::Normal;
    QTest::newRow("blank line gets no reply") << QStringList{"   "} << "" << Mode::Normal;
    QTest::newRow("range command is acknowledged")
        << QStringList{"CONF:VOLTAGE:DC 10"} << "*0\r\n" << Mode::Normal;
    QTest::newRow("range that is no number is refused")
        << QStringList{"CONF:RES ten"} << "*9\r\n" << Mode::Normal;
    // A range must be a number (code 9 otherwise) and must not be negative (code 5).
    QTest::newRow("negative range is out of range")
        << QStringList{"CONF:VOLTAGE:DC -10"} << "*5\r\n" << Mode::Normal;
}

void TestSim::commands() {
    QFETCH(QStringList, commands);
    QFETCH(QString, lastReply);
    QFETCH(Mode, mode);
    for (SimFamily family : {SimFamily::Cal2600, SimFamily::Cal2650, SimFamily::Ref4718}) {
        VirtualClock clock;
        SimInstrument instrument(family, clock);
        // Only the last command's reply is compared; the earlier ones must simply leave it
        // undisturbed.
        QCOMPARE(send(instrument, commands), lastReply);
        QCOMPARE(instrument.mode(), mode);
        QCOMPARE(instrument.received(), commands);
    }
}

void TestSim::meterFunctions_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("function");
    QTest::addColumn<double>("range");
    QTest::addColumn<QString>("rangeCode");
    QTest::newRow("DC voltage") << "CONF:VOLTAGE:DC 10" << "DCV" << 10.0 << "";
    QTest::newRow("DC current in scientific form") << "CONF:CURRENT:DC 1.00E-06" << "DCI" << 1e-6
                                                   << "";
    QTest::newRow("AC voltage") << "CONF:VOLTAGE:AC 100" << "ACV" << 100.0 << "";
    QTest::newRow("AC current") << "CONF:CURRENT:AC 1" << "ACI" << 1.0 << "";
    QTest::newRow("AC voltage without a range") << "CONF:VOLTAGE:AC" << "ACV" << 0.0 << "";
    QTest::newRow("two-wire resistance") << "CONF:RES 1000" << "RES" << 1000.0 << "";
    QTest::newRow("four-wire resistance") << "CONF:FRES 100" << "FRES" << 100.0 << "";
    QTest::newRow("frequency") << "CONF:FREQ 1000" << "FREQ" << 1000.0 << "";
    QTest::newRow("PRT up to 500 ohm") << "R60" << "PRT" << 0.0 << "R60";
    QTest::newRow("PRT up to 5000 ohm") << "R61" << "PRT" << 0.0 << "R61";
    QTest::newRow("PRT from 5000 ohm") << "R62" << "PRT" << 0.0 << "R62";
    QTest::newRow("thermocouple") << "R64" << "THERMOCOUPLE" << 0.0 << "R64";
}

void TestSim::meterFunctions() {
    QFETCH(QString, command);
    QFETCH(QString, function);
    QFETCH(double, range);
    QFETCH(QString, rangeCode);
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Ref4718, clock);
    // A different value per function, so the reading shows which function is in force.
    instrument.meter().stimulus = {{"DCV", 1.5},   {"DCI", 2e-3},  {"ACV", 7.0},
                                   {"ACI", 0.25},  {"RES", 99.0},  {"FRES", 101.0},
                                   {"FREQ", 50.0}, {"PRT", 21.5},  {"THERMOCOUPLE", -40.0}};
    // Starts from another function and range, so each row's command has to change them.
    instrument.handle(QStringLiteral("CONF:FREQ 10"));
    QCOMPARE(instrument.handle(command), QStringLiteral("*0\r\n"));
    QCOMPARE(instrument.meter().function, function);
    QCOMPARE(instrument.meter().range, range);
    QCOMPARE(instrument.meter().rangeCode, rangeCode);

    // A reading is one line of a signed mantissa and exponent, and no acknowledgement.
    const QString reading = instrument.handle(QStringLiteral("READ?"));
    // Sign, one digit, a point, six digits, E and a signed two-digit exponent, then CRLF; for
    // example, 0.002 reads as +2.000000E-03.
    static const QRegularExpression form(QStringLiteral("^[+-]\\d\\.\\d{6}E[+-]\\d{2}\\r\\n$"));
    QVERIFY2(form.match(reading).hasMatch(), qPrintable(reading));
    const double applied = instrument.meter().stimulus.value(function);
    // The reading must match the stimulus to within one part in ten thousand.
    QVERIFY2(std::abs(reading.trimmed().toDouble() - applied) <= std::abs(applied) * 1e-4,
             qPrintable(reading));
}

void TestSim::protectedCommands_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("setupCommandReply");
    QTest::addColumn<QString>("calibrationCommandReply");
    // A setup-mode command is refused with code 6 and a calibration-mode command with 7 unless the
    // right mode is open. Calibration mode opens both commands; setup mode opens only the first.
    QTest::newRow("normal mode") << QStringList{} << "*6\r\n" << "*7\r\n";
    QTest::newRow("setup mode") << QStringList{"SYSTEM:PASSWORD 6203518"} << "done\r\n"
                                << "*7\r\n";
    QTest::newRow("calibration mode") << QStringList{"CALIBRATE:PASSWORD 6942"} << "done\r\n"
                                      << "done\r\n";
    QTest::newRow("after leaving calibration mode")
        << QStringList{"CALIBRATE:PASSWORD 6942", "CAL:PASSWORD 0"} << "*6\r\n" << "*7\r\n";
    QTest::newRow("after a reboot") << QStringList{"SYSTEM:PASSWORD 6203518", "SYSTEM:REBOOT"}
                                    << "*6\r\n" << "*7\r\n";
}

void TestSim::protectedCommands() {
    QFETCH(QStringList, before);
    QFETCH(QString, setupCommandReply);
    QFETCH(QString, calibrationCommandReply);
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    int ran = 0;
    const auto done = [&ran](const QString&) {
        ++ran;
        return SimInstrument::replyLines({"done"});
    };
    // needsSetupMode and needsCalibrationMode wrap a handler so it runs only in the allowed mode;
    // the counter shows that a refused call never reached the handler.
    instrument.addCommand("SETUPCMD", instrument.needsSetupMode(done));
    instrument.addCommand("CALCMD", instrument.needsCalibrationMode(done));
    send(instrument, before);
    QCOMPARE(instrument.handle("SETUPCMD 1"), setupCommandReply);
    QCOMPARE(instrument.handle("CALCMD 1"), calibrationCommandReply);
    // A refused command has no effect.
    QCOMPARE(ran, int(setupCommandReply.startsWith("done")) +
                      int(calibrationCommandReply.startsWith("done")));
}

void TestSim::registry_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");
    // A prefix command takes the rest of the line, with no blank needed, as its arguments, while a
    // plain word needs the line to end or a blank to follow it.
    QTest::newRow("prefix code takes what follows") << "Ws3,1,25" << "Ws[3,1,25]\r\n";
    QTest::newRow("upper and lower case are different commands") << "WS" << "WS[]\r\n";
    QTest::newRow("word with arguments") << "CAL:PRINT 12" << "CAL:PRINT[12]\r\n";
    QTest::newRow("word without arguments") << "CAL:PRINT" << "CAL:PRINT[]\r\n";
    QTest::newRow("word glued to more text is unknown") << "WSX" << "*1\r\n";
    // CAL:PRINT12 is not the word CAL:PRINT, so the registered prefix CAL: takes it, with PRINT12
    // as arguments.
    QTest::newRow("word glued to more text falls to a shorter prefix") << "CAL:PRINT12"
                                                                     << "CAL:[PRINT12]\r\n";
    // r26 reaches the r26 handler with no arguments, while r612 reaches r6 with 12.
    QTest::newRow("longest prefix wins") << "r26" << "r26[]\r\n";
    QTest::newRow("shorter prefix with arguments") << "r612" << "r6[12]\r\n";
    // A whole word wins over a shorter prefix that also matches.
    QTest::newRow("longer word beats shorter prefix") << "CAL:PRINTALL 3"
                                                      << "CAL:PRINTALL[3]\r\n";
    // Registering T again replaces the built-in information block handler.
    QTest::newRow("registered again replaces") << "T" << "T[]\r\n";
    // Blanks around the line, and between the word and its arguments, are dropped.
    QTest::newRow("word with surrounding blanks") << "  CAL:PRINT   7  " << "CAL:PRINT[7]\r\n";
    QTest::newRow("case differs from every keyword") << "ws1" << "*1\r\n";
}

void TestSim::registry() {
    QFETCH(QString, line);
    QFETCH(QString, reply);
    VirtualClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    // Each handler echoes its registered name with its arguments in brackets, so the reply shows
    // which entry matched and what it was given.
    const auto named = [](const QString& name) {
        return [name](const QString& args) {
            return SimInstrument::replyLines({name + "[" + args + "]"});
        };
    };
    using Match = SimInstrument::Match;
    instrument.addCommand("Ws", named("Ws"), Match::Prefix);
    instrument.addCommand("WS", named("WS"));
    instrument.addCommand("CAL:PRINT", named("CAL:PRINT"));
    instrument.addCommand("CAL:PRINTALL", named("CAL:PRINTALL"));
    instrument.addCommand("CAL:", named("CAL:"), Match::Prefix);
    instrument.addCommand("r6", named("r6"), Match::Prefix);
    instrument.addCommand("r26", named("r26"), Match::Prefix);
    instrument.addCommand("T", named("T"));
    QCOMPARE(instrument.handle(line), reply);
}

void TestSim::replyTiming_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("command");
    // A baud of 0 is an instant line, and delayMs is the pause before the reply, added after the
    // command's own line time.
    QTest::newRow("instant line") << 0 << 0 << "T";
    QTest::newRow("instant line answering late") << 0 << 250 << "T";
    QTest::newRow("9600 baud information block") << 9600 << 0 << "T";
    QTest::newRow("9600 baud identification") << 9600 << 0 << "*IDN?";
    QTest::newRow("9600 baud answering late") << 9600 << 120 << "*IDN?";
    QTest::newRow("1200 baud") << 1200 << 0 << "T";
    // At 300 baud a chunk holds one character, so each reply character arrives as its own piece.
    QTest::newRow("300 baud, a character per piece") << 300 << 0 << "*IDN?";
    QTest::newRow("115200 baud") << 115200 << 0 << "T";
}

void TestSim::replyTiming() {
    QFETCH(int, baud);
    QFETCH(int, delayMs);
    QFETCH(QString, command);
    LineFixture line;
    line.line.setBaud(baud);
    line.line.setReplyDelayMs(delayMs);
    // The expected bytes come from the instrument directly; the command then reaches it a second
    // time over the line.
    const QByteArray expected = line.instrument.handle(command).toLatin1();

    line.port.write(command.toLatin1() + '\r');
    // Five seconds of virtual time is more than any of these replies needs, even at 300 baud.
    line.clock.advance(5000);

    QCOMPARE(line.arrivals.all(), expected);
    const int perChunk = line.line.engine().charactersPerChunk();
    // The reply starts once the command and its CR have crossed and the reply delay has passed;
    // the first piece is due one chunk later, and the last once the whole reply has crossed.
    // Example: *IDN? at 9600 baud with no delay takes 6250 us for the command and 32292 us for the
    // 31-character reply, so the last piece is due at 38542 us and must arrive at 39 ms.
    const qint64 commandUs = lineTimeUs(command.size() + 1, baud) + qint64(delayMs) * 1000;
    const qint64 firstUs =
        commandUs + lineTimeUs(qMin<qsizetype>(perChunk, expected.size()), baud);
    const qint64 doneUs = commandUs + lineTimeUs(expected.size(), baud);
    const qint64 chunkUs = lineTimeUs(perChunk, baud);
    const qint64 firstMs = line.arrivals.pieces.first().atMs;
    const qint64 lastMs = line.arrivals.pieces.last().atMs;
    QVERIFY2(onTime(firstMs, firstUs),
             qPrintable(QStringLiteral("first at %1 ms, due %2 us").arg(firstMs).arg(firstUs)));
    QVERIFY2(onTime(lastMs, doneUs),
             qPrintable(QStringLiteral("last at %1 ms, due %2 us").arg(lastMs).arg(doneUs)));
    if (baud > 0) {
        // Paced, not one lump at the end: pieces come steadily, about a chunk apart.
        QCOMPARE(line.arrivals.pieces.size(), (expected.size() + perChunk - 1) / perChunk);
        for (qsizetype i = 1; i < line.arrivals.pieces.size(); ++i) {
            const qint64 gapUs =
                (line.arrivals.pieces.at(i).atMs - line.arrivals.pieces.at(i - 1).atMs) * 1000;
            // Consecutive pieces may be at most one chunk's line time apart, plus a millisecond
            // for rounding.
            QVERIFY2(gapUs <= chunkUs + 1000, qPrintable(QString::number(gapUs)));
        }
    } else {
        // Unpaced, the whole reply arrives in one piece.
        QCOMPARE(line.arrivals.pieces.size(), 1);
    }
}

void TestSim::queuedRepliesFollowEachOther() {
    // The program may write the next command while a reply is still coming: the instrument
    // has one wire to send on, so the second reply waits for the first.
    LineFixture line;
    line.line.setBaud(9600);
    const QByteArray first = line.instrument.handle("T").toLatin1();
    const QByteArray second = line.instrument.handle("*IDN?").toLatin1();
    // Both commands go in one write, so the second is already on the wire while the first reply is
    // still being sent.
    line.port.write("T\r*IDN?\r");
    line.clock.advance(5000);
    QCOMPARE(line.arrivals.all(), first + second);
    // The second command crosses while the first reply travels the other way, so only T and its CR
    // come before the replies; the last byte is due after 2 characters plus both replies.
    const qint64 doneUs = lineTimeUs(2 + first.size() + second.size(), 9600);
    const qint64 lastMs = line.arrivals.pieces.last().atMs;
    QVERIFY2(onTime(lastMs, doneUs), qPrintable(QString::number(lastMs)));
}

void TestSim::nothingArrivesInsideTheWrite() {
    // The program's write must not be re-entered by a reply delivered from inside it.
    LineFixture line;
    line.port.write("*IDN?\r");
    // Nothing may be delivered synchronously during write; the reply appears only once the clock
    // processes events.
    QVERIFY(!line.port.hasInput());
    QVERIFY(line.arrivals.pieces.isEmpty());
    line.clock.processEvents();
    QCOMPARE(line.arrivals.all(), QByteArray("Belvoraxen,2614,SIM00001,2.14\r\n"));
}

void TestSim::faults_data() {
    QTest::addColumn<SimFault>("fault");
    QTest::addColumn<QByteArray>("expectedBytes");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<bool>("portStaysOpen");
    QTest::addColumn<QStringList>("instrumentHeard");
    QTest::addColumn<Mode>("mode");
    const QString password = QStringLiteral("SYSTEM:PASSWORD 6203518");
    QTest::newRow("sound line answers") << SimFault::None << QByteArray("*0\r\n") << false << true
                                        << QStringList{"", password} << Mode::Setup;
    QTest::newRow("echo returns every byte, the instrument hears nothing")
        << SimFault::Echo << QByteArray("\r\nSYSTEM:PASSWORD 6203518\r") << false << true
        << QStringList{} << Mode::Normal;
    QTest::newRow("silent line: the instrument acts, nothing comes back")
        << SimFault::Silent << QByteArray() << false << true << QStringList{"", password}
        << Mode::Setup;
    QTest::newRow("garbage instead of the reply")
        << SimFault::Garbage << QByteArray() << true << true << QStringList{"", password}
        << Mode::Setup;
    // Vanish lets the wake-up CR through, then closes the line at the next command before the
    // instrument hears it.
    QTest::newRow("vanishes at the first command, not at the wake-up CR")
        << SimFault::Vanish << QByteArray() << false << false << QStringList{""} << Mode::Normal;
}

void TestSim::faults() {
    QFETCH(SimFault, fault);
    QFETCH(QByteArray, expectedBytes);
    QFETCH(bool, noise);
    QFETCH(bool, portStaysOpen);
    QFETCH(QStringList, instrumentHeard);
    QFETCH(Mode, mode);
    LineFixture line;
    line.line.setBaud(9600);
    line.line.setFault(fault);
    QSignalSpy lost(&line.port, &SerialBackend::lost);

    // The wake-up is sent first, and the port must still be open after 100 ms, before the command
    // goes out.
    line.port.write("\r\n");
    line.clock.advance(100);
    QVERIFY(line.port.isOpen());
    line.port.write("SYSTEM:PASSWORD 6203518\r");
    line.clock.advance(10000);

    const QByteArray got = line.arrivals.all();
    if (noise) {
        // The noise has at least four bytes, no line ends and no acknowledgement star, and
        // includes a NUL and a byte with the top bit set.
        QVERIFY(got.size() >= 4);
        QVERIFY(!got.contains('\r'));
        QVERIFY(!got.contains('\n'));
        QVERIFY(!got.contains('*'));
        QVERIFY(got.contains('\0'));
        QVERIFY(std::any_of(got.begin(), got.end(), [](char c) { return quint8(c) >= 0x80; }));
    } else {
        QCOMPARE(got, expectedBytes);
    }
    QCOMPARE(line.port.isOpen(), portStaysOpen);
    // The lost signal fires exactly once when the line vanishes, and never when the port stays
    // open.
    QCOMPARE(lost.count(), portStaysOpen ? 0 : 1);
    QCOMPARE(line.instrument.received(), instrumentHeard);
    QCOMPARE(line.instrument.mode(), mode);
}

void TestSim::vanishMidReply_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("afterCharacters");
    // afterCharacters is how many characters of the 31-character identification get out before the
    // line vanishes: 29 stops just before the CR, 30 between CR and LF, and 1000 lets the whole
    // reply through.
    QTest::newRow("heard, gone before the first character") << 9600 << 0;
    QTest::newRow("gone after the first character") << 9600 << 1;
    QTest::newRow("gone inside a field") << 9600 << 12;
    QTest::newRow("gone before the CR") << 9600 << 29;
    QTest::newRow("gone between CR and LF") << 9600 << 30;
    QTest::newRow("longer than the reply: the whole reply, then gone") << 9600 << 1000;
    QTest::newRow("unpaced line, gone inside the reply") << 0 << 12;
}

void TestSim::vanishMidReply() {
    QFETCH(int, baud);
    QFETCH(int, afterCharacters);
    LineFixture line;
    line.line.setBaud(baud);
    line.line.setFault(SimFault::Vanish);
    line.line.setVanishAfterCharacters(afterCharacters);
    qint64 lostAtMs = -1;
    QObject::connect(&line.port, &SerialBackend::lost, &line.port,
                     [&] { lostAtMs = line.clock.monotonicMs(); });
    QSignalSpy lost(&line.port, &SerialBackend::lost);

    line.port.write("\r");
    line.clock.advance(100);
    QVERIFY(line.port.isOpen());
    // Taken just before the command, as the base time for when the line should vanish.
    const qint64 writtenUs = line.clock.monotonicMs() * 1000;
    line.port.write("*IDN?\r");
    line.clock.advance(5000);

    const QByteArray sent = identification2600.left(afterCharacters);
    QCOMPARE(line.arrivals.all(), sent);
    // Even when no reply character gets out, the instrument has heard the command.
    QCOMPARE(line.instrument.received(), (QStringList{"", "*IDN?"}));
    QVERIFY(!line.port.isOpen());
    QCOMPARE(lost.count(), 1);
    // Gone once those characters are out: not before, not a moment later.
    const qint64 goneUs = writtenUs + lineTimeUs(6, baud) + lineTimeUs(sent.size(), baud);
    // Example at 9600 baud with 12 characters: 6250 us for *IDN? and its CR plus 12500 us, so the
    // loss must be seen 18750 us after the write, within the next millisecond.
    QVERIFY2(onTime(lostAtMs, goneUs),
             qPrintable(QStringLiteral("lost at %1 ms, due %2 us").arg(lostAtMs).arg(goneUs)));
}

void TestSim::streams_data() {
    QTest::addColumn<SimFault>("fault");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("streamMs");
    // streamMs is how long the fault keeps sending after the command that sets it off.
    QTest::newRow("lines at 9600 baud") << SimFault::Stream << 9600 << 1000;
    QTest::newRow("noise at 9600 baud") << SimFault::Noise << 9600 << 1000;
    QTest::newRow("lines at 1200 baud, a character a piece") << SimFault::Stream << 1200 << 700;
    QTest::newRow("lines as fast as the line takes them") << SimFault::Stream << 0 << 50;
    QTest::newRow("noise as fast as the line takes it") << SimFault::Noise << 0 << 50;
}

void TestSim::streams() {
    QFETCH(SimFault, fault);
    QFETCH(int, baud);
    QFETCH(int, streamMs);
    LineFixture line;
    line.line.setBaud(baud);
    line.line.setFault(fault);
    line.line.setStreamMs(streamMs);

    line.port.write("\r");
    line.clock.advance(100);
    // The wake-up CR must not start the stream; only the next command does.
    QVERIFY2(line.arrivals.pieces.isEmpty(), "the wake-up CR started a stream");
    const QByteArray command("CAL:PRINT 1\r");
    // The stream starts once the command and its CR have crossed the line, and runs for streamMs
    // from then on.
    const qint64 startUs = line.clock.monotonicMs() * 1000 + lineTimeUs(command.size(), baud);
    const qint64 endUs = startUs + qint64(streamMs) * 1000;
    line.port.write(command);
    // Halfway through its time the stream must still be running.
    line.clock.advance(streamMs / 2);
    QVERIFY(line.line.engine().isStreaming());
    // Heard while the stream runs, with the fault off by then: answered once the stream is over.
    line.line.setFault(SimFault::None);
    line.port.write("*IDN?\r");
    // A further streamMs plus two seconds is enough for the stream to end and for the waiting
    // *IDN? to be answered.
    line.clock.advance(streamMs + 2000);
    QVERIFY(!line.line.engine().isStreaming());
    QCOMPARE(line.instrument.received(), (QStringList{"", "CAL:PRINT 1", "*IDN?"}));

    const QByteArray all = line.arrivals.all();
    QVERIFY2(all.endsWith(identification2600), all.right(80).constData());
    // What is left once the identification is cut off the end is the stream.
    const QByteArray stream = all.chopped(identification2600.size());
    QVERIFY(!stream.contains('*'));
    if (fault == SimFault::Noise) {
        QVERIFY(!stream.contains('\r'));
        QVERIFY(!stream.contains('\n'));
    } else {
        // Numbered lines, none lost or doubled where one piece ends and the next begins.
        const QList<QByteArray> lines = stream.split('\n');
        // Each line is its number followed by CR, and LF separates the lines, so the first three
        // are 1, 2 and 3; the final piece after the last LF is not checked.
        QVERIFY(lines.size() > 10);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QCOMPARE(lines.at(i), QByteArray::number(i + 1) + '\r');
    }

    qint64 carried = 0;
    qint64 lastStreamMs = -1;
    for (const Arrivals::Piece& piece : line.arrivals.pieces) {
        // Pieces after the stream belong to the identification reply and are not measured.
        if (carried >= stream.size()) break;
        carried += piece.bytes.size();
        lastStreamMs = piece.atMs;
        if (baud > 0) {
            // Never ahead of the wire, never more than a piece behind it.
            const qint64 wireCharacters = (piece.atMs * 1000 - startUs) * baud / 10000000;
            QVERIFY2(carried <= wireCharacters, qPrintable(QString::number(piece.atMs)));
            QVERIFY2(carried + line.line.engine().charactersPerChunk() + 1 >= wireCharacters,
                     qPrintable(QString::number(piece.atMs)));
        }
    }
    // Paced, the last character crosses at the end; unpaced, the last burst goes in the stream's
    // last millisecond.
    const qint64 lastDueUs = baud > 0 ? endUs : endUs - 1000;
    QVERIFY2(
        onTime(lastStreamMs, lastDueUs),
        qPrintable(QStringLiteral("last at %1 ms, due %2 us").arg(lastStreamMs).arg(lastDueUs)));
    if (baud > 0) {
        // Paced, the stream carries exactly what the line carries in its time: 1000 ms at 9600
        // baud is 960 characters and 700 ms at 1200 baud is 84. Unpaced, for 50 ms, the bound is
        // 10 times 576 characters, 5760.
        QCOMPARE(stream.size(), qsizetype(qint64(streamMs) * baud / 10000));
    } else {
        // Unpaced: ten times what even a 115200-baud line carries in that time.
        QVERIFY2(stream.size() > 10 * qint64(streamMs) * 11520 / 1000,
                 qPrintable(QString::number(stream.size())));
    }
}

void TestSim::streamEndsAtNewConnection() {
    // A stream still running when the program opens the port afresh belonged to the old
    // connection: the new one is answered at once, not after the stream's time.
    LineFixture line;
    line.line.setBaud(9600);
    line.line.setFault(SimFault::Stream);
    line.line.setStreamMs(5000);
    // The command starts a five-second stream, which is still running 500 ms later when the port
    // is closed.
    line.port.write("*IDN?\r");
    line.clock.advance(500);
    QVERIFY(line.line.engine().isStreaming());
    line.port.close();
    line.line.setFault(SimFault::None);

    MemorySerialPort second(&line.line, "sim:second");
    Arrivals secondGot;
    record(second, line.clock, secondGot);
    // Opening another port on the same line ends the old connection's stream at once.
    QVERIFY(second.open());
    QVERIFY(!line.line.engine().isStreaming());
    const qint64 writtenUs = line.clock.monotonicMs() * 1000;
    second.write("*IDN?\r");
    line.clock.advance(6000);
    QCOMPARE(secondGot.all(), identification2600);
    // The new reply takes only its command's and its own line time: 6 + 31 characters at 9600 baud
    // is 38542 us, due at 39 ms.
    const qint64 doneUs = writtenUs + lineTimeUs(6 + identification2600.size(), 9600);
    QVERIFY(onTime(secondGot.pieces.last().atMs, doneUs));
}

void TestSim::eightBitBytesPassUnchanged() {
    LineFixture line;
    // SAY answers with its arguments as one line, so arbitrary bytes can be carried through.
    line.instrument.addCommand("SAY", [](const QString& args) {
        return SimInstrument::replyLines({args});
    });
    line.line.setBaud(9600);
    line.port.write("SAY 10 \xF4 \xE4\r");
    line.clock.advance(1000);
    // Bytes 0xF4 and 0xE4 reach the instrument as the characters U+00F4 and U+00E4, and go back
    // out as the same single bytes.
    QCOMPARE(line.instrument.received().last(), QString::fromUtf16(u"SAY 10 \u00F4 \u00E4"));
    QCOMPARE(line.arrivals.all(), QByteArray("10 \xF4 \xE4\r\n"));
}

void TestSim::reopenedPort_data() {
    QTest::addColumn<QByteArray>("toFirstPort");
    QTest::newRow("a reply still on the wire is dropped") << QByteArray("T\r");
    QTest::newRow("a half-sent command is forgotten") << QByteArray("SYSTEM:PASS");
}

void TestSim::reopenedPort() {
    QFETCH(QByteArray, toFirstPort);
    LineFixture line;
    line.line.setBaud(9600);
    line.port.write(toFirstPort);
    // In 10 ms at 9600 baud the first row's T and its CR are heard and only a few reply characters
    // can cross before the close.
    line.clock.advance(10);
    line.port.close();

    MemorySerialPort second(&line.line, "sim:second");
    Arrivals secondGot;
    record(second, line.clock, secondGot);
    QVERIFY(second.open());
    // Opening the second port attaches it to the line in place of the closed one.
    QCOMPARE(line.line.attachedPort(), &second);
    second.write("*IDN?\r");
    line.clock.advance(2000);
    QCOMPARE(secondGot.all(), QByteArray("Belvoraxen,2614,SIM00001,2.14\r\n"));
    // The first port received only what crossed before it closed; at about 0.96 characters per
    // millisecond, that is under ten.
    QVERIFY(line.arrivals.all().size() < 10);
}

void TestSim::simulationOnThePortTable_data() {
    QTest::addColumn<SimFamily>("family");
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QByteArray>("identification");
    QTest::newRow("2600 on port 1") << SimFamily::Cal2600 << 1 << "simulated 2600"
                                    << QByteArray("Belvoraxen,2614,SIM00001,2.14\r\n");
    QTest::newRow("2650 on port 3") << SimFamily::Cal2650 << 3 << "simulated 2650"
                                    << QByteArray("Belvoraxen,2650,SIM00002,3.02\r\n");
    QTest::newRow("4718 on port 16") << SimFamily::Ref4718 << 16 << "simulated 4718"
                                     << QByteArray("Belvoraxen,4718,SIM00003,1.27\r\n");
}

void TestSim::simulationOnThePortTable() {
    QFETCH(SimFamily, family);
    QFETCH(int, portNumber);
    QFETCH(QString, deviceName);
    QFETCH(QByteArray, identification);
    VirtualClock clock;
    clock.setPumpEvents(false);
    Simulation simulation(family, clock);
    OverlaySerialPortTable table;
    // Installs the simulation under the given port number; no other number is served.
    simulation.installOn(table, portNumber);

    QCOMPARE(table.deviceName(portNumber), deviceName);
    // Any other port number yields no backend.
    QVERIFY(!table.create(portNumber == 1 ? 2 : 1));
    std::unique_ptr<SerialBackend> port = table.create(portNumber);
    QVERIFY(port);
    QCOMPARE(port->deviceName(), deviceName);
    QVERIFY(port->open());
    port->write("\r*IDN?\r");
    // The simulated line runs at the program's 9600 baud.
    clock.advance(int(lineTimeUs(7, 9600) / 1000));
    QVERIFY(!port->hasInput());
    clock.advance(1000);
    // A further second is enough for the whole reply at 9600 baud.
    QCOMPARE(port->readAll(), identification);
    QCOMPARE(simulation.instrument().received(), (QStringList{"", "*IDN?"}));
}

void TestSim::ptyTerminalIsRaw() {
#ifdef Q_OS_UNIX
    // Whatever opens the terminal, and however it sets it up, sees a plain 8-bit line: no CR
    // turned into LF on the way in, no CR added before LF on the way out, no echo.
    SystemClock clock;
    // The pseudo-terminal runs on the system clock, in real time.
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    // Machines without pseudo-terminals skip the test rather than fail it.
    if (!pty.start()) QSKIP("no pseudo-terminals on this machine");
    // Opens the slave end as a client would, without making it the controlling terminal, only to
    // read its settings.
    const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios settings{};
    const bool read = tcgetattr(fd, &settings) == 0;
    ::close(fd);
    QVERIFY(read);
    // Input must not map, ignore or strip CR or LF, strip the top bit or use XON flow control.
    // Output must not be post-processed, and the line must not be canonical, echo or raise
    // signals. Characters are 8 bits.
    QCOMPARE(settings.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), tcflag_t(0));
    QCOMPARE(settings.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(settings.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
#else
    QSKIP("pseudo-terminals are a Unix feature");
#endif
}

void TestSim::ptyAnswersThroughQSerialPort_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("identification, CR stays CR, LF gets no CR")
        << 0 << QByteArray("\r*IDN?\r") << QByteArray("Belvoraxen,2614,SIM00001,2.14\r\n")
        << QStringList{"", "*IDN?"};
    QTest::newRow("paced at 9600 baud")
        << 9600 << QByteArray("*IDN?\r") << QByteArray("Belvoraxen,2614,SIM00001,2.14\r\n")
        << QStringList{"*IDN?"};
    QTest::newRow("8-bit bytes both ways") << 0 << QByteArray("SAY \xF4\xE4\r")
                                           << QByteArray("\xF4\xE4\r\n")
                                           << QStringList{QString::fromUtf16(u"SAY \u00F4\u00E4")};
}

void TestSim::ptyAnswersThroughQSerialPort() {
    QFETCH(int, baud);
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, heard);
    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    instrument.addCommand("SAY", [](const QString& args) {
        return SimInstrument::replyLines({args});
    });
    SimPty pty(instrument, clock);
    pty.setBaud(baud);
    if (!pty.start()) QSKIP("no pseudo-terminals on this machine");
    QVERIFY(pty.slavePath().startsWith('/'));

    QSerialPort port(pty.slavePath());
    // The client asks for 9600 baud whatever pace is set on the pty.
    port.setBaudRate(9600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QByteArray got;
    connect(&port, &QSerialPort::readyRead, &port, [&] { got += port.readAll(); });
    port.write(send);
    // Waits up to three seconds of real time, processing events meanwhile so readyRead can fire.
    QTRY_COMPARE_WITH_TIMEOUT(got, expected, 3000);
    QCOMPARE(instrument.received(), heard);
}

void TestSim::ptyVanishes() {
    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    if (!pty.start()) QSKIP("no pseudo-terminals on this machine");
    QSerialPort port(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    pty.setFault(SimFault::Vanish);
    // With Vanish and no character count, the first command closes the terminal before the
    // instrument hears it.
    port.write("T\r");
    QTRY_VERIFY_WITH_TIMEOUT(!pty.isRunning(), 3000);
    // Once stopped, the pty reports no slave path.
    QVERIFY(pty.slavePath().isEmpty());
    QVERIFY(instrument.received().isEmpty());
    // The program's side learns of it as a lost device, as with a pulled USB adapter.
    QTRY_COMPARE_WITH_TIMEOUT(port.error(), QSerialPort::ResourceError, 3000);
}

void TestSim::ptyVanishesMidReply_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("afterCharacters");
    QTest::newRow("unpaced, inside a field") << 0 << 12;
    QTest::newRow("9600 baud, before the line end") << 9600 << 29;
}

void TestSim::ptyVanishesMidReply() {
    // The terminal throws away what nobody has read when it closes; what the device sent before
    // it went must still reach the program.
    QFETCH(int, baud);
    QFETCH(int, afterCharacters);
    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    pty.setBaud(baud);
    if (!pty.start()) QSKIP("no pseudo-terminals on this machine");
    QSerialPort port(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QByteArray got;
    connect(&port, &QSerialPort::readyRead, &port, [&] { got += port.readAll(); });
    // Counts the pty's own vanished signal, separately from the error QSerialPort reports.
    QSignalSpy vanished(&pty, &SimPty::vanished);
    pty.setFault(SimFault::Vanish);
    pty.setVanishAfterCharacters(afterCharacters);

    port.write("*IDN?\r");
    QTRY_COMPARE_WITH_TIMEOUT(port.error(), QSerialPort::ResourceError, 3000);
    // Takes whatever was still buffered when the error arrived, in case it came after the last
    // readyRead.
    got += port.readAll();
    QCOMPARE(got, identification2600.left(afterCharacters));
    QCOMPARE(vanished.count(), 1);
    QVERIFY(!pty.isRunning());
    // The instrument heard the command, but only part of its reply got out before the terminal
    // closed.
    QCOMPARE(instrument.received(), QStringList{"*IDN?"});
}

void TestSim::ptyStreamsAtFullSpeed_data() {
    QTest::addColumn<SimFault>("fault");
    QTest::newRow("lines") << SimFault::Stream;
    QTest::newRow("noise without line ends") << SimFault::Noise;
}

void TestSim::ptyStreamsAtFullSpeed() {
    QFETCH(SimFault, fault);
    SystemClock clock;
    SimInstrument instrument(SimFamily::Cal2600, clock);
    SimPty pty(instrument, clock);
    pty.setFault(fault);
    pty.setStreamMs(300);
    if (!pty.start()) QSKIP("no pseudo-terminals on this machine");
    QSerialPort port(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QByteArray got;
    connect(&port, &QSerialPort::readyRead, &port, [&] { got += port.readAll(); });

    port.write("CAL:PRINT 1\r");
    // The stream has to start, and then end on its own after its 300 ms.
    QTRY_VERIFY_WITH_TIMEOUT(pty.engine().isStreaming(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!pty.engine().isStreaming(), 5000);
    // Once the stream is over, the line answers again.
    pty.setFault(SimFault::None);
    port.write("*IDN?\r");
    QTRY_VERIFY_WITH_TIMEOUT(got.endsWith(identification2600), 5000);
    QCOMPARE(instrument.received(), (QStringList{"CAL:PRINT 1", "*IDN?"}));

    const QByteArray stream = got.chopped(identification2600.size());
    // More than a 115200-baud line carries in the stream's time: the terminal sets the pace.
    QVERIFY2(stream.size() > 300 * 11520 / 1000, qPrintable(QString::number(stream.size())));
    QVERIFY(!stream.contains('*'));
    if (fault == SimFault::Noise) {
        QVERIFY(!stream.contains('\r'));
        QVERIFY(!stream.contains('\n'));
    } else {
        // Lines here end in CR LF, and more than a hundred of them must arrive.
        QVERIFY(stream.count("\r\n") > 100);
    }
}

void TestSim::ethernetModuleLogIsBounded_data() {
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<int>("size");
    QTest::newRow("many small datagrams")
        << int(SimEthernetModule::MaxLogEntries) + 50 << 1;
    QTest::newRow("large datagrams") << 100 << 60000;
}

void TestSim::ethernetModuleLogIsBounded() {
    QFETCH(int, datagrams);
    QFETCH(int, size);
    VirtualClock clock;
    MemoryUdpNetwork network(clock);
    SimInstrument instrument(SimFamily::Cal2600, clock);
    // The module and the program's socket share one in-memory network on the virtual clock.
    SimEthernetModule module(instrument, clock, network.createSocket(), network.createSocket());
    QVERIFY(module.start(QStringLiteral("127.0.0.1"), 30718, SimEthernetModule::DefaultDataPort));
    const std::unique_ptr<UdpSocket> program = network.createSocket();
    QVERIFY(program->bind(QStringLiteral("127.0.0.2"), 0));

    for (int k = 0; k < datagrams; ++k) {
        // Commands the module does not know, so it answers nothing; the last one says its place.
        const QByteArray datagram = QByteArray::number(k).rightJustified(size, 'Q');
        QVERIFY(program->send(datagram, QStringLiteral("127.0.0.1"), 30718));
        // Every fifty datagrams a millisecond of virtual time passes, spreading the sends over
        // time.
        if (k % 50 == 49) clock.sleep(1);
    }
    clock.sleep(1);
    network.clearSent();

    const QStringList log = module.managementLog();
    qsizetype characters = 0;
    for (const QString& entry : log) characters += entry.size();
    // Both limits must hold at once: the number of entries and the total characters in them.
    QVERIFY(log.size() <= SimEthernetModule::MaxLogEntries);
    QVERIFY(characters <= SimEthernetModule::MaxLogCharacters);
    // The newest are kept, in order.
    QVERIFY(log.size() > 1);
    // The last two entries are the last two datagrams sent, newest at the end, so trimming drops
    // the oldest.
    QCOMPARE(log.last(), QString::fromLatin1(
                             QByteArray::number(datagrams - 1).rightJustified(size, 'Q')));
    QCOMPARE(log.at(log.size() - 2),
             QString::fromLatin1(QByteArray::number(datagrams - 2).rightJustified(size, 'Q')));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
