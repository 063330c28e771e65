/*
 * Tests SetupTasks on its own, without a window. It covers the ordered run of the six optional
 * tasks against the simulated instrument on port 1, how each failure is reported, and the snapshot
 * taken before factors are cleared. It also covers the stand-alone helpers for the clock command,
 * the password rule, choosing default files and wiping the EEPROM. init gives every test row a
 * fresh SerialBench and a temporary directory with a three-row specification file and an
 * uncertainties file, and points DefaultSpec and DefaultUncert at them. runTasks begins an
 * Operation, builds SetupTasks from the bench and drives run to completion on the virtual clock,
 * and outline folds repeated writes so that the expected traffic stays short.
 */
#include "common/Finish.h"
#include "app/SetupTasks.h"
#include "caldata/CalFactorData.h"
#include "caldata/SpecificationData.h"
#include "caldata/TableWriter.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimService.h"
#include "sim/SimSpecifications.h"
#include "sim/SimTables.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

namespace {
// Bit flags, so a row can tick any mix of tasks with |; e.g. Date | Clear is 5 and sets only date
// and clearCal.
enum Task { Date = 1, Password = 2, Clear = 4, Specs = 8, Uncerts = 16, Thermo = 32 };

// The password is passed on as given, blanks included, so trimming and validation are left to
// SetupTasks.
SetupTaskChoice choiceOf(int tasks, const QString& password = QStringLiteral("1234")) {
    SetupTaskChoice choice;
    choice.date = tasks & Date;
    choice.calPassword = tasks & Password;
    choice.clearCal = tasks & Clear;
    choice.specs = tasks & Specs;
    choice.uncerts = tasks & Uncerts;
    choice.thermocouple = tasks & Thermo;
    choice.userPassword = password;
    return choice;
}

// The commands received, a run of table writes ("Ws...", "Wu...", "Wt...") shown once by its
// first two characters, so a sequence reads as the tasks ran.
QStringList outline(const QStringList& received) {
    QStringList commands;
    for (const QString& command : received) {
        // Empty entries are the lone CRs that wake the line.
        if (command.isEmpty()) continue;
        const bool table = command.startsWith(QLatin1String("Ws")) ||
                           command.startsWith(QLatin1String("Wu")) ||
                           command.startsWith(QLatin1String("Wt"));
        // The factors read for the snapshot before they are cleared.
        const bool factorRead = command.startsWith(QLatin1String("CAL:PRINT "));
        // A command beginning Ws, Wu or Wt becomes "Ws...", "Wu..." or "Wt...", and any CAL:PRINT
        // read becomes "CAL:PRINT...".
        const QString shown = table        ? command.left(2) + QStringLiteral("...")
                              : factorRead ? QStringLiteral("CAL:PRINT...")
                                           : command;
        // Only an immediate repeat of the same folded form is dropped, so a Wt... run split by
        // another command still shows twice.
        if (!commands.isEmpty() && (table || factorRead) && commands.last() == shown) continue;
        commands << shown;
    }
    return commands;
}

// Commands for entering setup mode, entering calibration mode and leaving, as the expected traffic
// below uses them.
const QString SetupMode = QStringLiteral("SYSTEM:PASSWORD 6203518");
const QString CalMode = QStringLiteral("CALIBRATE:PASSWORD 6942");
const QString Leave = QStringLiteral("CAL:PASSWORD 0");
}  // namespace

class TestSetupTasks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyTaskRunsInOrder();
    void failurePaths_data();
    void failurePaths();
    void noTaskSendsOnlyTheLeave();
    void nothingIsClearedWithoutASnapshot();
    void aRefusingRangeDoesNotBlockTheClear();
    void statusBoxShowsTheLogWhileTheRunLasts();
    void clockCommand_data();
    void clockCommand();
    void passwordRule_data();
    void passwordRule();
    void setDefault_data();
    void setDefault();
    void wipeEeprom_data();
    void wipeEeprom();

private:
    SetupTasks::Result runTasks(const SetupTaskChoice& choice);
    QString writeFile(const QString& name, const QByteArray& content);

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    // Held by pointer, so init can make a new, empty directory for each row and cleanup can remove
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSetupTasks::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_dir = std::make_unique<QTemporaryDir>();
    QList<QStringList> specRows;
    // Rows R1 to R3 get the figures 1.5, 2.5 and 3.5, each followed by 2.
    for (int range = 1; range <= 3; ++range)
        specRows << QStringList{QStringLiteral("R%1").arg(range), QStringLiteral("%1.5").arg(range),
                                QStringLiteral("2")};
    const QByteArray spec = Specifications::writeSpecFile(QStringLiteral("4.2"), specRows);
    m_bench->settings.write(QStringLiteral("DefaultSpec"),
                            writeFile(QStringLiteral("lab.spec"), spec));
    m_bench->settings.write(
        QStringLiteral("DefaultUncert"),
        writeFile(QStringLiteral("lab.uncert"),
                  "Uncertainties 1\r\n# lab standards\r\n200mV DC,3.5,1.25\r\n2V DC,2.5\r\n"));
}

void TestSetupTasks::cleanup() {
    m_bench.reset();
    m_dir.reset();
}

QString TestSetupTasks::writeFile(const QString& name, const QByteArray& content) {
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
    return path;
}

SetupTasks::Result TestSetupTasks::runTasks(const SetupTaskChoice& choice) {
    // owner outlives the run, since finish returns before this function does.
    QObject owner;
    Operation op = m_bench->ctx.session.begin(&owner);
    SetupTasks tasks(m_bench->clock, m_bench->dialogs, m_bench->settings,
                     SnapshotStore(m_bench->snapshotFolder.path()));
    return Awaiting::finish(m_bench->clock, tasks.run(op, choice));
}

void TestSetupTasks::everyTaskRunsInOrder() {
    SimInstrument& instrument = m_sim->instrument();
    // Starting the instrument in 2020 makes the Date task visible: afterwards it reads 7 December
    // 2026.
    instrument.setNow(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    const SetupTasks::Result result =
        runTasks(choiceOf(Date | Password | Clear | Specs | Uncerts | Thermo, " 5678 "));

    QVERIFY(!result.failed);
    const QString log = QStringLiteral(
        "Date Set\r\nCalibration Password Set\r\nCalibration Factors Cleared\r\n"
        "Default Specifications Loaded\r\nDefault Imported Uncertainties Loaded\r\n"
        "Thermocouple Data Loaded\r\n");
    QCOMPARE(result.log, log);
    const QList<MessageBoxRequest>& boxes = m_bench->dialogs.shown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, log);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Setup Tasks Completed"));
    QCOMPARE(boxes.at(0).icon, MsgIcon::Information);

    // SetupMode comes before each task. The factors are read (CAL:PRINT..., *IDN?) before CC. The
    // Specs writes sit between CalMode and Leave, and a final Leave follows the last task.
    QCOMPARE(outline(instrument.received()),
             (QStringList{SetupMode, "A0712261530", SetupMode, "K5678", SetupMode,
                          "CAL:PRINT...", "*IDN?", SetupMode, "CC", SetupMode, "ps", "*IDN?",
                          CalMode, "Ws...", "&05Spec ___ 07/12/26", Leave, "ps",
                          SetupMode, SetupMode, "Wu...", Leave, SetupMode, SetupMode, "Wt...",
                          Leave, Leave}));
    // The factors and the table as they were before the run cleared and overwrote them.
    const SnapshotStore snapshots(m_bench->snapshotFolder.path());
    QCOMPARE(snapshots.list("SIM00001", SnapshotStore::Kind::Factors).size(), 1);
    QCOMPARE(snapshots.list("SIM00001", SnapshotStore::Kind::Specifications).size(), 1);
    // What the instrument holds afterwards.
    QCOMPARE(instrument.now().date(), QDate(2026, 12, 7));
    QCOMPARE(instrument.service()->userPassword(), QStringLiteral("5678"));
    // Cleared: the first active factor of range 1 reads 0.
    QCOMPARE(instrument.calFactors()->active(1).value(0), 0);
    // 3.5 is the first figure of row R3 in the spec file written by init.
    QCOMPARE(instrument.specifications()->figure(3, 0), 3.5);
    // 1.25 is the second figure of the 200mV DC line in the uncertainties file.
    QCOMPARE(instrument.tables()->uncertainty(1, 1), 1.25);
    QVERIFY(instrument.tables()->thermocouple(QLatin1Char('T'), 0));
    QCOMPARE(instrument.mode(), SimInstrument::Mode::Normal);
}

void TestSetupTasks::failurePaths_data() {
    QTest::addColumn<int>("tasks");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusing");  // a command the instrument answers "*9"
    QTest::addColumn<QString>("missingFile");  // the setting pointed at nothing
    QTest::addColumn<QStringList>("boxes");   // texts of the boxes shown, the summary last
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("sent");

    // A bad password is caught before anything is sent, and the single box is the summary itself.
    QTest::newRow("password of eleven digits: nothing sent")
        << (Date | Password) << "12345678901" << QString() << QString()
        << QStringList{"Cal Password must be numeric and 9 digits or less"}
        << "Cal Password must be numeric and 9 digits or less" << QStringList{};
    QTest::newRow("password with a point: nothing sent")
        << int(Password) << "12.5" << QString() << QString()
        << QStringList{"Cal Password must be numeric and 9 digits or less"}
        << "Cal Password must be numeric and 9 digits or less" << QStringList{};
    // An empty log: the run stops at the refusal with only the error box, and, as the traffic
    // shows, no Leave is sent.
    QTest::newRow("setup mode refused: no summary, mode not left")
        << (Date | Clear) << "1234" << "SYSTEM:PASSWORD" << QString()
        << QStringList{"Error sending password"} << QString() << QStringList{SetupMode};
    QTest::newRow("clock refused") << (Date | Clear) << "1234" << "A" << QString()
                                   << QStringList{"Error setting time"} << QString()
                                   << QStringList{SetupMode, "A0712261530"};
    // The clock task had already succeeded, so its line appears in the summary after the error
    // box.
    QTest::newRow("password refused after the clock")
        << (Date | Password | Clear) << "1234" << "K" << QString()
        << QStringList{"Error setting calibration password", "Date Set\r\n"} << "Date Set\r\n"
        << QStringList{SetupMode, "A0712261530", SetupMode, "K1234"};
    // The factors are read for the snapshot before CC is refused, and the Thermo task never runs
    // after that.
    QTest::newRow("clear refused") << (Clear | Thermo) << "1234" << "CC" << QString()
                                   << QStringList{"Error clearing cal factors"} << QString()
                                   << QStringList{SetupMode, "CAL:PRINT...", "*IDN?", SetupMode,
                                                  "CC"};
    // A missing file is logged as an error, and the next task still runs through to the final
    // Leave.
    QTest::newRow("default specifications missing: the thermocouple task still runs")
        << (Specs | Thermo) << "1234" << QString() << "DefaultSpec"
        << QStringList{"ERROR: Default Specifications Not Found\r\nThermocouple Data Loaded\r\n"}
        << "ERROR: Default Specifications Not Found\r\nThermocouple Data Loaded\r\n"
        << QStringList{SetupMode, SetupMode, SetupMode, "Wt...", Leave, Leave};
    QTest::newRow("default uncertainties missing")
        << (Uncerts | Thermo) << "1234" << QString() << "DefaultUncert"
        << QStringList{"ERROR: Default Uncertainties Not Found\r\nThermocouple Data Loaded\r\n"}
        << "ERROR: Default Uncertainties Not Found\r\nThermocouple Data Loaded\r\n"
        << QStringList{SetupMode, SetupMode, SetupMode, "Wt...", Leave, Leave};
    QTest::newRow("thermocouple tables refused")
        << int(Thermo) << "1234" << "Wt" << QString()
        << QStringList{"ERROR: Thermocouple Data Not Loaded\r\n"}
        << "ERROR: Thermocouple Data Not Loaded\r\n"
        << QStringList{SetupMode, SetupMode, "Wt...", Leave, Leave};
    // The refused table is closed with its own Leave before the next task starts.
    QTest::newRow("uncertainties refused: the next task still runs")
        << (Uncerts | Thermo) << "1234" << "Wu" << QString()
        << QStringList{"ERROR: Default Imported Uncertainties Not Loaded\r\n"
                       "Thermocouple Data Loaded\r\n"}
        << "ERROR: Default Imported Uncertainties Not Loaded\r\nThermocouple Data Loaded\r\n"
        << QStringList{SetupMode, SetupMode, "Wu...", Leave, SetupMode, SetupMode, "Wt...",
                       Leave, Leave};
    // The log names the figures the instrument refused.
    QString refused = QStringLiteral("6 cells refused: ");
    // Builds "6 cells refused: row 1 ..., row 2 ..., row 3 ...\r\n": two refused figures for each
    // of the three rows from init.
    for (int row = 1; row <= 3; ++row) {
        refused += QStringLiteral("row %1 ppm Reading (DC-40Hz) (*9), row %1 ppm Range (DC-40Hz) (*9)")
                       .arg(row);
        refused += row < 3 ? QStringLiteral(", ") : QStringLiteral("\r\n");
    }
    QTest::newRow("specifications refused")
        << int(Specs) << "1234" << "Ws" << QString()
        << QStringList{refused + "ERROR: Default Specifications Not Loaded\r\n"}
        << refused + "ERROR: Default Specifications Not Loaded\r\n"
        << QStringList{SetupMode, "ps", "*IDN?", CalMode, "Ws...", "&05Spec ___ 07/12/26", Leave,
                       Leave};
}

void TestSetupTasks::failurePaths() {
    QFETCH(int, tasks);
    QFETCH(QString, password);
    QFETCH(QString, refusing);
    QFETCH(QString, missingFile);
    QFETCH(QStringList, boxes);
    QFETCH(QString, log);
    QFETCH(QStringList, sent);

    SimInstrument& instrument = m_sim->instrument();
    if (!refusing.isEmpty()) {
        // Short names such as A, K and Wt match as prefixes so they catch the full command; CC and
        // SYSTEM:PASSWORD match as whole words.
        const bool prefix = refusing.size() <= 2 && refusing != QLatin1String("CC");
        instrument.addCommand(refusing, [](const QString&) { return SimInstrument::ack(9); },
                              prefix ? SimInstrument::Match::Prefix : SimInstrument::Match::Word);
    }
    if (!missingFile.isEmpty())
        m_bench->settings.write(missingFile, m_dir->filePath(QStringLiteral("gone")));

    const SetupTasks::Result result = runTasks(choiceOf(tasks, password));
    QVERIFY(result.failed);
    QCOMPARE(result.log, log);
    QStringList texts;
    for (const MessageBoxRequest& box : m_bench->dialogs.shown()) texts << box.text;
    QCOMPARE(texts, boxes);
    // Rows with an empty log stop before any summary box, so the title is checked only when there
    // is a log.
    if (!log.isEmpty()) {
        const MessageBoxRequest& summary = m_bench->dialogs.shown().last();
        QCOMPARE(summary.title, QStringLiteral("Setup Tasks Not Completed"));
        QCOMPARE(summary.icon, MsgIcon::Critical);
    }
    QCOMPARE(outline(instrument.received()), sent);
}

void TestSetupTasks::nothingIsClearedWithoutASnapshot() {
    // A folder that cannot be made: below a file.
    QTemporaryFile blocker;
    QVERIFY(blocker.open());
    SetupTasks tasks(m_bench->clock, m_bench->dialogs, m_bench->settings,
                     SnapshotStore(blocker.fileName() + QStringLiteral("/snapshots")));
    SimInstrument& instrument = m_sim->instrument();
    const qint32 factor = instrument.calFactors()->active(1).at(0);
    // The test object itself is the owner and outlives the run.
    Operation op = m_bench->ctx.session.begin(this);
    const SetupTasks::Result result =
        Awaiting::finish(m_bench->clock, tasks.run(op, choiceOf(Clear | Thermo, "1234")));

    QVERIFY(result.failed);
    QCOMPARE(result.log, QStringLiteral("ERROR: Calibration Factors Not Cleared\r\n"));
    // Without a snapshot, CC is never sent, no Leave follows, and the factor keeps its value.
    QVERIFY(!instrument.received().contains("CC"));
    QVERIFY(!instrument.received().contains(Leave));
    QCOMPARE(instrument.calFactors()->active(1).at(0), factor);
    const QList<MessageBoxRequest>& boxes = m_bench->dialogs.shown();
    QCOMPARE(boxes.size(), 2);
    // The first box explains the snapshot failure; the second is the run's summary.
    QVERIFY(boxes.at(0).text.contains("nothing was written"));
    QCOMPARE(boxes.at(1).title, QStringLiteral("Setup Tasks Not Completed"));
}

void TestSetupTasks::aRefusingRangeDoesNotBlockTheClear() {
    SimInstrument& instrument = m_sim->instrument();
    SimCalFactors* factors = instrument.calFactors();
    // Range 2 answers *2 instead of its factors, while every other range is printed by the
    // simulated factors as usual.
    instrument.addCommand(QStringLiteral("CAL:PRINT"), [factors](const QString& args) {
        return args == QLatin1String("2") ? QStringLiteral("*2\r\n") : factors->print(args);
    });
    const qint32 before = factors->active(3).at(0);
    // A non-zero factor in range 3 makes the clear observable.
    QVERIFY(before != 0);
    const SetupTasks::Result result = runTasks(choiceOf(Clear));

    QVERIFY(!result.failed);
    QVERIFY(instrument.received().contains(QStringLiteral("CC")));
    QCOMPARE(factors->active(3).at(0), 0);
    QVERIFY2(result.log.contains(QStringLiteral("Not copied before clearing: range 2 (")),
             qPrintable(result.log));
    QVERIFY(result.log.contains(QStringLiteral("Calibration Factors Cleared")));
    // The copy holds every range that answered, and the change log says what was cleared.
    const SnapshotStore snapshots(m_bench->snapshotFolder.path());
    const QStringList copies = snapshots.list("SIM00001", SnapshotStore::Kind::Factors);
    QCOMPARE(copies.size(), 1);
    QFile copy(copies.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const CalFactors::CalFile rows = CalFactors::readCalFile(copy.readAll());
    // The copy holds range 3's value from before the clear, while the refused range 2 row has a
    // single field.
    QCOMPARE(rows.rows.at(2).value(1), QString::number(before));
    QCOMPARE(rows.rows.at(1).size(), 1);
    QFile log(TableWriter::changeLogPath(snapshots, QStringLiteral("SIM00001")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray record = log.readAll();
    // The change log records the accepted clear and names the snapshot file.
    QVERIFY2(record.contains("CC (all factors): accepted"), record.constData());
    QVERIFY(record.contains(copies.first().toUtf8()));
}

void TestSetupTasks::noTaskSendsOnlyTheLeave() {
    // An invalid password does not matter while its box is not ticked.
    const SetupTasks::Result result = runTasks(choiceOf(0, QStringLiteral("not a password")));
    QVERIFY(!result.failed);
    // With no task ticked the run still sends one Leave and shows no box.
    QCOMPARE(outline(m_sim->instrument().received()), QStringList{Leave});
    QVERIFY(m_bench->dialogs.shown().isEmpty());
}

void TestSetupTasks::statusBoxShowsTheLogWhileTheRunLasts() {
    QObject owner;
    Operation op = m_bench->ctx.session.begin(&owner);
    SetupTasks tasks(m_bench->clock, m_bench->dialogs, m_bench->settings,
                     SnapshotStore(m_bench->snapshotFolder.path()));
    QStringList events;
    // The callbacks record shown and hidden, and each status text, in the order they come.
    tasks.showStatusBox = [&](bool visible) { events << (visible ? "shown" : "hidden"); };
    tasks.showStatus = [&](const QString& text) { events << text; };
    Awaiting::finish(m_bench->clock, tasks.run(op, choiceOf(Date | Clear)));
    // The box is shown, the status is emptied, the log grows one line for each finished task, and
    // the box is hidden.
    QCOMPARE(events, (QStringList{"shown", "", "Date Set\r\n",
                                  "Date Set\r\nCalibration Factors Cleared\r\n", "hidden"}));
}

void TestSetupTasks::clockCommand_data() {
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("command");
    // The format is A followed by day, month, two-digit year, hour and minute; the 59 seconds are
    // dropped.
    QTest::newRow("7 December 2026 15:30") << QDateTime(QDate(2026, 12, 7), QTime(15, 30, 59))
                                           << "A0712261530";
    // Every field is padded to two digits: 2 January 2003 04:05 gives A 02 01 03 04 05.
    QTest::newRow("leading zeros everywhere") << QDateTime(QDate(2003, 1, 2), QTime(4, 5))
                                              << "A0201030405";
}

void TestSetupTasks::clockCommand() {
    QFETCH(QDateTime, at);
    QFETCH(QString, command);
    QCOMPARE(SetupTasks::clockCommand(at), command);
}

void TestSetupTasks::passwordRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("four digits") << "1234" << true;
    QTest::newRow("nine digits") << "123456789" << true;
    QTest::newRow("ten digits") << "1234567890" << false;
    // Blanks around the digits are accepted, matching the trimmed " 5678 " in the full run.
    QTest::newRow("blanks around") << " 42 " << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("sign") << "-12" << false;
    QTest::newRow("letters") << "12a4" << false;
}

void TestSetupTasks::passwordRule() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(SetupTasks::isValidPassword(text), valid);
}

void TestSetupTasks::setDefault_data() {
    QTest::addColumn<bool>("uncertainties");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("specifications") << false << false;
    QTest::newRow("specifications, cancelled") << false << true;
    QTest::newRow("uncertainties") << true << false;
    QTest::newRow("uncertainties, cancelled") << true << true;
}

void TestSetupTasks::setDefault() {
    QFETCH(bool, uncertainties);
    QFETCH(bool, cancel);
    // Its own settings, dialogs and clock with no instrument, since choosing a file sends nothing.
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    const QString chosen = writeFile(QStringLiteral("chosen"), "x");
    // An empty file name is the cancel answer, after which the key must stay absent.
    dialogs.chooseNextFile(cancel ? QString() : chosen);
    VirtualClock clock;
    if (uncertainties)
        Awaiting::finish(clock, SetupTasks::chooseDefaultUncertainties(dialogs, settings));
    else
        Awaiting::finish(clock, SetupTasks::chooseDefaultSpecifications(dialogs, settings));

    QCOMPARE(dialogs.fileDialogs().size(), 1);
    const FileDialogRequest& request = dialogs.fileDialogs().first();
    // The filter is a description and pattern pair separated by bars, with a trailing bar.
    QCOMPARE(request.filter, uncertainties ? "Uncertainty Files (*.uncert)|*.uncert|"
                                           : "Spec Files (*.spec)|*.spec|");
    QCOMPARE(request.defaultSuffix, uncertainties ? "uncert" : "spec");
    QCOMPARE(request.initialPath, uncertainties ? "default.uncert" : "default.spec");
    QVERIFY(request.mustExist);
    const QString key =
        uncertainties ? QStringLiteral("DefaultUncert") : QStringLiteral("DefaultSpec");
    // Cancelling leaves the key absent, not empty.
    QCOMPARE(settings.contains(key), !cancel);
    if (!cancel) QCOMPARE(settings.read(key), chosen);
}

void TestSetupTasks::wipeEeprom_data() {
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<bool>("setupRefused");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("sent");
    const QString first = QStringLiteral("This will clear all settings - please confirm");
    const QString second = QStringLiteral("This will clear everything - please confirm again");
    const QString unresponsive = QStringLiteral("Meter will be unresponsive for several minutes");
    QTest::newRow("confirmed twice") << QList<MsgResult>{MsgResult::Yes, MsgResult::Yes} << false
                                     << QStringList{first, second, unresponsive}
                                     << QStringList{SetupMode, "LJshsjc"};
    // A No at either question stops before anything is sent.
    QTest::newRow("no at first") << QList<MsgResult>{MsgResult::No} << false
                                 << QStringList{first} << QStringList{};
    QTest::newRow("no the second time") << QList<MsgResult>{MsgResult::Yes, MsgResult::No}
                                        << false << QStringList{first, second} << QStringList{};
    // The error box comes after both confirmations, and nothing follows the refused setup command.
    QTest::newRow("setup mode refused") << QList<MsgResult>{MsgResult::Yes, MsgResult::Yes}
                                        << true
                                        << QStringList{first, second, "Error entering setup mode"}
                                        << QStringList{SetupMode};
}

void TestSetupTasks::wipeEeprom() {
    QFETCH(QList<MsgResult>, answers);
    QFETCH(bool, setupRefused);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, sent);
    SimInstrument& instrument = m_sim->instrument();
    if (setupRefused) {
        instrument.addCommand(QStringLiteral("SYSTEM:PASSWORD"),
                              [](const QString&) { return SimInstrument::ack(9); });
    }
    // Answers are handed out in order, one for each question asked.
    for (MsgResult answer : answers) m_bench->dialogs.answerNext(answer);
    QList<bool> busy;
    {
        QObject owner;
        Operation op = m_bench->ctx.session.begin(&owner);
        // Records each showBusy call, so the wiped row can check that it was turned on and then
        // off.
        const std::function<void(bool)> showBusy = [&busy](bool on) { busy << on; };
        Awaiting::finish(m_bench->clock, SetupTasks::wipeEeprom(op, m_bench->dialogs, showBusy));
    }
    QStringList texts;
    for (const MessageBoxRequest& box : m_bench->dialogs.shown()) texts << box.text;
    QCOMPARE(texts, boxes);
    // Only the first two boxes are the yes/no questions; a third, if shown, is the notice or the
    // error.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, m_bench->dialogs.shown().size()); ++i) {
        const MessageBoxRequest& question = m_bench->dialogs.shown().at(i);
        QCOMPARE(question.title, QStringLiteral("Clear All Settings"));
        QCOMPARE(question.icon, MsgIcon::Question);
        QCOMPARE(question.buttons, MsgButtons::YesNo);
        QCOMPARE(question.defaultButton, MsgResult::No);
    }
    // Let the line carry what was sent without waiting.
    m_bench->clock.advance(1000);
    QCOMPARE(outline(instrument.received()), sent);
    // Whether the wipe command is in the expected traffic decides the row's outcome.
    const bool wiped = sent.contains(QStringLiteral("LJshsjc"));
    QCOMPARE(instrument.service()->wipes(), wiped ? 1 : 0);
    if (wiped) {
        QCOMPARE(m_bench->dialogs.shown().last().icon, MsgIcon::Information);
        QCOMPARE(busy, (QList<bool>{true, false}));
        // The instrument is busy erasing: setup mode is not left.
        QCOMPARE(instrument.mode(), SimInstrument::Mode::Setup);
    }
}

QTEST_GUILESS_MAIN(TestSetupTasks)
#include "tst_setuptasks.moc"
