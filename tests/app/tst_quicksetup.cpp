/*
 * Exercises the main window's quick setup group and the windows reached from its menus against the
 * simulated calibrator on serial port 1. It covers ticked tasks run from the button, stopping or
 * closing mid-run, the EEPROM wipe, choosing default files, and the uncertainties, thermocouple
 * and drift windows. init starts and loads a fresh main window for each test, then clears the
 * instrument's received log and the dialog record, so each test sees only its own traffic and
 * boxes. Dialog answers and file choices are queued on the scripted dialogs before the click that
 * needs them, and every click runs the virtual clock until the session is idle.
 */
#include "app/MainWindow.h"
#include "drivers/StartUp.h"
#include "caldata/CellColours.h"
#include "caldata/CellTable.h"
#include "caldata/DriftWindow.h"
#include "caldata/ThermocoupleWindow.h"
#include "caldata/UncertaintiesWindow.h"
#include "platform/WindowHelpers.h"
#include "common/MainWindowStart.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "sim/SimInstrument.h"
#include "sim/SimService.h"
#include "sim/SimTables.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns the path even when the open fails, so a failure shows up later as a missing file rather
// than here.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
    return path;
}

template <typename Form>
Form* openedWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<Form*>(window); form && form->isVisible()) return form;
    }
    return nullptr;
}

QColor colourOf(const CellColours* grid, int row, int column) {
    const QBrush brush = grid->index(row, column).data(Qt::BackgroundRole).value<QBrush>();
    // A cell with no background brush gives an invalid QColor, which the checks compare against
    // QColor().
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}
}  // namespace

// The quick setup group and the two windows its tasks stand for, on the main window against the
// simulated calibrator.
class TestQuickSetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyTickedTaskRunsFromTheButton();
    void closingTheMainWindowStopsTheRun_data();
    void closingTheMainWindowStopsTheRun();
    void stopEndsTheRunAtTheNextExchange();
    void wipeEepromFromTheButton();
    void setDefaultButtonsStoreTheChosenFiles();
    void menuOpensTheTwoWindows();
    void menuOpensTheDriftWindowOnce();
    void uncertaintiesWindowLoadsWritesAndSaves();
    void thermocoupleWindowShowsAndWritesTheTables();

private:
    // A click returns at its operation's first wait: the time line runs on until the session
    // is free again.
    void click(QObject& window, const QString& button);

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    std::unique_ptr<MainWindow> m_form;
    // One directory for the whole test object, kept until the object is destroyed, so files from
    // earlier tests stay beside the new ones.
    QTemporaryDir m_dir;
};

void TestQuickSetup::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_form = startMainWindow(*m_bench);
    QVERIFY(m_form->loaded());
    m_sim->instrument().clearReceived();
    m_bench->dialogs.clear();
}

void TestQuickSetup::click(QObject& window, const QString& button) {
    child<QAbstractButton>(window, button)->click();
    finishOperations(m_bench->clock, m_bench->ctx.session);
}

void TestQuickSetup::cleanup() {
    // Torn down in reverse order of creation, the window first, since it was started from the
    // bench.
    m_form.reset();
    m_bench.reset();
}

void TestQuickSetup::everyTickedTaskRunsFromTheButton() {
    // DefaultSpec points the Specs task at a file with a header line and one row.
    m_bench->settings.write(QStringLiteral("DefaultSpec"),
                            writeFile(m_dir, QStringLiteral("a.spec"),
                                      "Version 1.0\r\n200mV DC , 12.5,3,\r\n"));
    m_bench->settings.write(QStringLiteral("DefaultUncert"),
                            writeFile(m_dir, QStringLiteral("a.uncert"),
                                      "Uncertainties 1\r\n200mV DC,2.5\r\n"));
    for (const char* name : {"Check_Date", "Check_CalPassword", "Check_ClearCal", "Check_Specs",
                             "Check_Uncerts", "Check_Thermocouple"})
        child<QCheckBox>(*m_form, QLatin1String(name))->setChecked(true);
    auto* status = child<QWidget>(*m_form, QStringLiteral("Text_Status"));
    bool statusShownDuringRun = false;
    // Records whether the status box was visible at any exchange of the run; the |= keeps a single
    // true.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, status,
            [&](const QString&) { statusShownDuringRun |= status->isVisible(); });

    click(*m_form, QStringLiteral("Command_SetupTasks"));

    QVERIFY(statusShownDuringRun);
    QVERIFY(!status->isVisible());
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    const MessageBoxRequest& summary = m_bench->dialogs.shown().first();
    QCOMPARE(summary.title, QStringLiteral("Setup Tasks Completed"));
    QCOMPARE(summary.icon, MsgIcon::Information);
    // Six CRLFs: one log line for each of the six ticked tasks.
    QCOMPARE(summary.text.count(QStringLiteral("\r\n")), 6);
    SimInstrument& instrument = m_sim->instrument();
    QCOMPARE(instrument.service()->userPassword(), QStringLiteral("1234"));
    // The clock command carries day 07, month 12, year 26 and 15:30, the bench clock's time.
    QVERIFY(instrument.received().contains(QStringLiteral("A0712261530")));
    QCOMPARE(instrument.tables()->uncertainty(1, 0), 2.5);
    // The run left setup mode before it ended.
    QCOMPARE(instrument.mode(), SimInstrument::Mode::Normal);
    // The button is enabled again once the run is over.
    QVERIFY(child<QAbstractButton>(*m_form, QStringLiteral("Command_SetupTasks"))->isEnabled());
}

void TestQuickSetup::closingTheMainWindowStopsTheRun_data() {
    QTest::addColumn<QString>("closedAt");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("log");
    const QString setupMode = QStringLiteral("SYSTEM:PASSWORD 6203518");
    const QString leave = QStringLiteral("CAL:PASSWORD 0");
    // Each row names the command during whose answer the window is closed, the traffic the
    // instrument must have received, and the log the status box keeps.
    QTest::newRow("while setup mode is entered")
        << setupMode << QStringList{setupMode, leave} << QString();
    QTest::newRow("while the clock is set")
        << QStringLiteral("A0712261530")
        << QStringList{setupMode, QStringLiteral("A0712261530"), leave}
        << QStringLiteral("Date Set\r\n");
}

void TestQuickSetup::closingTheMainWindowStopsTheRun() {
    QFETCH(QString, closedAt);
    QFETCH(QStringList, sent);
    QFETCH(QString, log);
    for (const char* name : {"Check_Date", "Check_CalPassword", "Check_Thermocouple"})
        child<QCheckBox>(*m_form, QLatin1String(name))->setChecked(true);
    SimInstrument& instrument = m_sim->instrument();
    // The technician closes the program while the instrument answers that command.
    connect(&instrument, &SimInstrument::exchanged, m_form.get(), [&](const QString& command) {
        if (command == closedAt)
            m_bench->clock.callAfter(0, m_form.get(), [this] { m_form->close(); });
    });
    QStringList sentWhenClosed;
    connect(m_form.get(), &MainWindow::closed, m_form.get(),
            [&] { sentWhenClosed = instrument.received(); });
    auto* status = child<CrLfTextBox>(*m_form, QStringLiteral("Text_Status"));

    click(*m_form, QStringLiteral("Command_SetupTasks"));

    // Nothing after the exchange under way but the way out of setup mode.
    QStringList received = instrument.received();
    // Drops the empty entries the line wake-ups leave.
    received.removeAll(QString());
    QCOMPARE(received, sent);
    QCOMPARE(instrument.mode(), SimInstrument::Mode::Normal);
    // The program ends only once that is done.
    sentWhenClosed.removeAll(QString());
    QCOMPARE(sentWhenClosed, sent);
    // The technician closed it on purpose: no box about what was left undone.
    QCOMPARE(m_bench->dialogs.shown().size(), 0);
    // The log keeps only tasks finished before the close: nothing when closed during setup mode
    // entry, and the date line once the clock was set.
    QCOMPARE(status->text(), log);
    QVERIFY(!status->isVisible());
    QVERIFY(!m_bench->ctx.session.busy());
}

void TestQuickSetup::stopEndsTheRunAtTheNextExchange() {
    for (const char* name : {"Check_Date", "Check_CalPassword", "Check_Thermocouple"})
        child<QCheckBox>(*m_form, QLatin1String(name))->setChecked(true);
    SimInstrument& instrument = m_sim->instrument();
    auto* stop = child<QAbstractButton>(*m_form, QStringLiteral("Command_StopTasks"));
    // Stop is hidden while no run is under way.
    QVERIFY(!stop->isVisible());
    bool stopOffered = false;
    connect(&instrument, &SimInstrument::exchanged, m_form.get(), [&](const QString& command) {
        // Acts only at the clock command: it checks that Stop is offered then, and clicks it once
        // this exchange has returned.
        if (command != QLatin1String("A0712261530")) return;
        stopOffered = stop->isVisible() && stop->isEnabled();
        m_bench->clock.callAfter(0, m_form.get(), [stop] { stop->click(); });
    });

    click(*m_form, QStringLiteral("Command_SetupTasks"));

    QVERIFY(stopOffered);
    // No password, no tables: only the way out of setup mode after the clock.
    QStringList received = instrument.received();
    received.removeAll(QString());
    QCOMPARE(received, (QStringList{"SYSTEM:PASSWORD 6203518", "A0712261530", "CAL:PASSWORD 0"}));
    QCOMPARE(instrument.mode(), SimInstrument::Mode::Normal);
    QCOMPARE(m_bench->dialogs.shown().size(), 0);
    QVERIFY(!stop->isVisible());
    // The session status reports the stop and that the instrument is back in normal mode.
    QCOMPARE(m_bench->ctx.session.status().result(), QStringLiteral("Selected tasks stopped"));
    QCOMPARE(m_bench->ctx.session.status().modeText(), QStringLiteral("normal mode"));
}

void TestQuickSetup::wipeEepromFromTheButton() {
    // Two Yes answers, one for each confirmation the wipe asks for.
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_bench->dialogs.answerNext(MsgResult::Yes);
    click(*m_form, QStringLiteral("Command_WipeEEPROM"));
    // A second of virtual time lets the line carry the wipe command, since nothing waits for an
    // answer to it.
    m_bench->clock.advance(1000);
    QCOMPARE(m_sim->instrument().service()->wipes(), 1);
    QCOMPARE(m_bench->dialogs.shown().last().text,
             QStringLiteral("Meter will be unresponsive for several minutes"));
}

void TestQuickSetup::setDefaultButtonsStoreTheChosenFiles() {
    const QString spec = writeFile(m_dir, QStringLiteral("b.spec"), "Version 1\r\n");
    const QString uncert = writeFile(m_dir, QStringLiteral("b.uncert"), "Uncertainties 1\r\n");
    // File choices are handed out in order: the first to the spec button, the second to the
    // uncertainties button.
    m_bench->dialogs.chooseNextFile(spec);
    m_bench->dialogs.chooseNextFile(uncert);
    click(*m_form, QStringLiteral("Command_SetDefaultSpec"));
    click(*m_form, QStringLiteral("Command_SetDefaultUncert"));
    QCOMPARE(m_bench->settings.read(QStringLiteral("DefaultSpec")), spec);
    QCOMPARE(m_bench->settings.read(QStringLiteral("DefaultUncert")), uncert);
}

void TestQuickSetup::menuOpensTheTwoWindows() {
    auto* uncertainties = child<QAction>(*m_form, QStringLiteral("MenuSetupUncertainties"));
    auto* thermocouple = child<QAction>(*m_form, QStringLiteral("MenuSetupThermocouple"));
    QVERIFY(uncertainties->isEnabled());
    QVERIFY(thermocouple->isEnabled());
    uncertainties->trigger();
    thermocouple->trigger();
    // Triggering both actions leaves each window open and visible at the same time.
    QVERIFY(openedWindow<UncertaintiesWindow>());
    QCOMPARE(openedWindow<UncertaintiesWindow>()->windowTitle(),
             QStringLiteral("Imported Uncertainties"));
    QVERIFY(openedWindow<ThermocoupleWindow>());
    QCOMPARE(openedWindow<ThermocoupleWindow>()->windowTitle(),
             QStringLiteral("Thermocouple Tables"));
    // Opening a window sends nothing.
    QCOMPARE(m_sim->instrument().received(), QStringList());
}

void TestQuickSetup::menuOpensTheDriftWindowOnce() {
    auto* drift = child<QAction>(*m_form, QStringLiteral("MenuViewDrift"));
    drift->trigger();
    DriftWindow* opened = openedWindow<DriftWindow>();
    QVERIFY(opened);
    QCOMPARE(opened->windowTitle(), QStringLiteral("Drift"));
    // Asked for again, the open one comes forward.
    drift->trigger();
    // A second trigger must not create another DriftWindow as a child of the main window.
    QCOMPARE(m_form->findChildren<DriftWindow*>().size(), 1);
    // It reads files only.
    QCOMPARE(m_sim->instrument().received(), QStringList());
}

void TestQuickSetup::uncertaintiesWindowLoadsWritesAndSaves() {
    UncertaintiesWindow window(m_bench->ctx);
    window.show();
    // Two rows: 200mV DC with 2.5 and -1, and 2V DC with an empty first figure and 4.
    window.FileLoad(writeFile(m_dir, QStringLiteral("c.uncert"),
                              "Uncertainties 1\r\n200mV DC,2.5,-1\r\n2V DC,,4\r\n"));
    const CellTable* model = window.model();
    const CellColours* colours = window.colours();
    QCOMPARE(model->label(1), QStringLiteral("2V DC"));
    // A freshly loaded cell carries the (200, 230, 250) colour until it is written.
    QCOMPARE(colourOf(colours, 0, 0), QColor(200, 230, 250));

    click(window, QStringLiteral("Command_SaveAll"));
    // Writing clears that colour from the cell.
    QCOMPARE(colourOf(colours, 0, 0), QColor());
    // A negative figure is marked when loaded and never sent.
    QCOMPARE(colourOf(colours, 0, 1), QColor(255, 192, 0));
    QVERIFY(!m_sim->instrument().received().contains(QStringLiteral("Wu1,1,-1")));
    // The positive figure of the second row did reach the instrument's table.
    QCOMPARE(m_sim->instrument().tables()->uncertainty(2, 1), 4.0);

    const QString saved = m_dir.filePath(QStringLiteral("saved.uncert"));
    m_bench->dialogs.chooseNextFile(saved);
    click(window, QStringLiteral("Command_FileSave"));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The saved file starts with the loaded rows unchanged, the -1 and the empty cell included.
    QVERIFY(file.readAll().startsWith("Uncertainties 1\r\n200mV DC,2.5,-1\r\n2V DC,,4\r\n"));
}

void TestQuickSetup::thermocoupleWindowShowsAndWritesTheTables() {
    ThermocoupleWindow window(m_bench->ctx);
    window.show();
    // Choosing Type K by its text fills the grid for that type.
    window.typeList()->setCurrentText(QStringLiteral("Type K"));
    const QTableWidget* table = window.table();
    // Row 0 holds -270 and row 37 holds 100 with 4.096, so the grid runs upward from -270.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("-270"));
    QCOMPARE(table->item(37, 0)->text(), QStringLiteral("100"));
    QCOMPARE(table->item(37, 1)->text(), QStringLiteral("4.096"));

    // One refused command makes the whole write a failure the technician is told about.
    m_sim->instrument().addCommand(QStringLiteral("WtN"),
                                   [](const QString&) { return SimInstrument::ack(9); },
                                   SimInstrument::Match::Prefix);
    // Called directly rather than through a button; finishOperations then runs the write to its
    // end.
    window.onSaveThermocoupleTableFromFormulaClicked();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().icon, MsgIcon::Critical);
    QVERIFY(m_bench->dialogs.shown().first().text.startsWith(
        QStringLiteral("Thermocouple tables not written")));
    // The instrument's tables still hold type K entry 37 after the refused write.
    QVERIFY(m_sim->instrument().tables()->thermocouple(QLatin1Char('K'), 37));
}

QTEST_MAIN(TestQuickSetup)
#include "tst_quicksetup.moc"
