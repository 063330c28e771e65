/*
 * Checks that the calibration-factor, specifications and history windows, all built on the bench's
 * shared context and session, let only one instrument operation run at a time. Each test starts a
 * factor read with onLoadAllCalFactorsClicked, and duringTheFactorRead injects an action at the
 * moment the simulated instrument receives CAL:PRINT 5. finishOperations then drains the clock and
 * session, and the commands the simulator received are compared with the 149 CAL:PRINT reads. The
 * factor grid is checked against the simulator's active factors, along with the other windows'
 * state. init builds a fresh bench and factor window for every test, and cleanup destroys them
 * again.
 */
#include "caldata/CellColours.h"
#include "caldata/CellTable.h"
#include "caldata/CalFactorsWindow.h"
#include "caldata/SpecificationsWindow.h"
#include "caldata/CalHistoryWindow.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {
// Selects which window's operation handler the injected action calls directly; Q_DECLARE_METATYPE
// below lets it be a data column.
enum class Forced { SpecSave, SpecLoad, SpecClear, SpecFileSave, HistoryUpdate, FactorSave };

// A cell with no background brush yields an invalid QColor, so it cannot match an expected colour
// by way of the brush's default colour.
QColor colourOf(const CellColours* grid, int row, int column) {
    const QBrush brush = grid->index(row, column).data(Qt::BackgroundRole).value<QBrush>();
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// The full command sequence of one factor read: CAL:PRINT 1 through CAL:PRINT 149, in order.
QStringList allReads() {
    QStringList reads;
    for (int range = 1; range <= 149; ++range) reads << QStringLiteral("CAL:PRINT %1").arg(range);
    return reads;
}
}  // namespace

Q_DECLARE_METATYPE(Forced)

// The three data windows on one simulated calibrator: one operation at a time, whichever window
// asks.
class TestCalDataSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void otherOperationsWaitForAFactorRead_data();
    void otherOperationsWaitForAFactorRead();
    void specificationsOpenedDuringAReadReadOnceItIsOver();
    void historyActivatedDuringAReadReadsWhenActivatedAgain();

private:
    // Runs `during` once, while the factor window's read waits for the reply to CAL:PRINT 5.
    void duringTheFactorRead(std::function<void()> during);
    void verifyFactorGrid();
    void openSpecifications();
    void typeIntoSpecifications(int row, int column, const QString& text);

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    QPointer<CalFactorsWindow> m_factors;
    QPointer<SpecificationsWindow> m_specifications;
    QPointer<CalHistoryWindow> m_history;
    // Shown once for the whole run, so activation can be moved off the history window and back,
    // giving it a fresh activation.
    QWidget m_elsewhere;
};

void TestCalDataSession::initTestCase() { m_elsewhere.show(); }

// Each test gets a new bench; the driver is attached to the bench's DVM1Comm port before the
// factor window is built on the context.
void TestCalDataSession::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_factors = new CalFactorsWindow(m_bench->ctx);
    m_factors->show();
}

// Windows go before the bench whose context they were built on; the QPointers of windows a test
// never opened are null, and deleting null does nothing.
void TestCalDataSession::cleanup() {
    delete m_factors;
    delete m_specifications;
    delete m_history;
    m_bench.reset();
}

void TestCalDataSession::duringTheFactorRead(std::function<void()> during) {
    // The shared pointer is what the lambda's copies share; std::exchange empties it on the first
    // CAL:PRINT 5, so the action runs once. The connection has m_factors as its context, so it
    // ends with that window.
    auto pending = std::make_shared<std::function<void()>>(std::move(during));
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_factors,
            [this, pending](const QString& command) {
                if (command != QLatin1String("CAL:PRINT 5") || !*pending) return;
                // Once the instrument has the command and the window waits for the reply.
                m_bench->clock.callAfter(0, nullptr, std::exchange(*pending, {}));
            });
}

// Row range-1 must hold the range's active factors as decimal text, with the next cell empty; a
// range with 3 factors fills columns 0 to 2 and leaves column 3 blank.
void TestCalDataSession::verifyFactorGrid() {
    const SimCalFactors& factors = *m_sim->instrument().calFactors();
    const CellTable* grid = m_factors->model();
    QCOMPARE(grid->rowCount(), 149);
    for (int range = 1; range <= 149; ++range) {
        const QVector<qint32>& values = factors.active(range);
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(grid->text(range - 1, i), QString::number(values[i]));
        QCOMPARE(grid->text(range - 1, values.size()), QString());
    }
}

void TestCalDataSession::openSpecifications() {
    m_specifications = new SpecificationsWindow(m_bench->ctx);
    m_specifications->show();
    // Lets the window run the work it queues on being shown.
    QCoreApplication::processEvents();
}

// The first character, typed on the view, opens the cell editor, which is then found by name; the
// rest is typed into it and Return commits the edit.
void TestCalDataSession::typeIntoSpecifications(int row, int column, const QString& text) {
    QTableView* grid = m_specifications->grid();
    grid->setCurrentIndex(m_specifications->colours()->index(row, column));
    QTest::keyClicks(grid, text.left(1));
    auto* edit = m_specifications->findChild<QLineEdit*>(QStringLiteral("Text_Edit"));
    QTest::keyClicks(edit, text.mid(1));
    QTest::keyClick(edit, Qt::Key_Return);
}

void TestCalDataSession::otherOperationsWaitForAFactorRead_data() {
    QTest::addColumn<Forced>("forced");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::newRow("specifications: Save To Meter")
        << Forced::SpecSave << "FormSpecifications" << "Command_SaveAll";
    QTest::newRow("specifications: Load From Meter")
        << Forced::SpecLoad << "FormSpecifications" << "Command_LoadAllCalFactors";
    QTest::newRow("specifications: Clear Meter")
        << Forced::SpecClear << "FormSpecifications" << "Command_ClearAll";
    QTest::newRow("specifications: Save to File")
        << Forced::SpecFileSave << "FormSpecifications" << "Command_FileSave";
    QTest::newRow("history: Update") << Forced::HistoryUpdate << "Form_CalHistory"
                                     << "Command_Update";
    QTest::newRow("factors: its own Save To Calibrator")
        << Forced::FactorSave << "FormCalFactors" << "Command_SaveAll";
}

void TestCalDataSession::otherOperationsWaitForAFactorRead() {
    // A second conversation started while the factors are read would take their replies as its
    // own, and give its own to the read.
    QFETCH(Forced, forced);
    QFETCH(QString, window);
    QFETCH(QString, button);
    // Settles an open specifications window with an edited cell (0,0) and an open history window
    // before the read, so each forced operation has something to act on.
    openSpecifications();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    typeIntoSpecifications(0, 0, QStringLiteral("41"));
    m_history = new CalHistoryWindow(m_bench->ctx);
    m_history->show();
    QCoreApplication::processEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    // Say yes to whatever the forced operation might ask.
    m_bench->dialogs.answerNext(MsgResult::Yes);
    m_bench->dialogs.chooseNextFile(QDir::temp().filePath(QStringLiteral("never.spec")));
    // sentCommands now counts only what the factor read and the forced operation send.
    m_sim->instrument().clearReceived();
    QWidget* target = nullptr;
    // Picks the open window whose objectName matches the data row.
    for (QWidget* open : {static_cast<QWidget*>(m_factors.data()),
                          static_cast<QWidget*>(m_specifications.data()),
                          static_cast<QWidget*>(m_history.data())}) {
        if (open->objectName() == window) target = open;
    }
    QVERIFY(target);
    auto* operationButton = target->findChild<QPushButton*>(button);
    QVERIFY(operationButton);
    // Each starts at the value that fails its check, so the test also fails if the injected action
    // never runs.
    bool enabledDuringRead = true;
    bool exitEnabledDuringRead = false;
    int sentBeforeClick = -1;
    int sentAfterClick = -1;
    duringTheFactorRead([&] {
        enabledDuringRead = operationButton->isEnabled();
        exitEnabledDuringRead =
            target->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->isEnabled();
        sentBeforeClick = int(sentCommands(*m_sim).size());
        // The handlers are called directly because the buttons are disabled during the read, where
        // a click would do nothing.
        switch (forced) {
        case Forced::SpecSave:
            m_specifications->onSaveAllClicked();
            break;
        case Forced::SpecLoad:
            m_specifications->onLoadAllCalFactorsClicked();
            break;
        case Forced::SpecClear:
            m_specifications->onClearAllClicked();
            break;
        case Forced::SpecFileSave:
            m_specifications->onFileSaveClicked();
            break;
        case Forced::HistoryUpdate:
            m_history->onUpdateClicked();
            break;
        case Forced::FactorSave:
            m_factors->onSaveAllClicked();
            break;
        }
        sentAfterClick = int(sentCommands(*m_sim).size());
    });

    m_factors->onLoadAllCalFactorsClicked();
    finishOperations(m_bench->clock, m_bench->ctx.session);

    QVERIFY(!enabledDuringRead);
    QVERIFY(exitEnabledDuringRead);
    // CAL:PRINT 1 to 5 have been received when the action runs; an unchanged count afterwards
    // means the forced handler sent nothing.
    QCOMPARE(sentBeforeClick, 5);
    QCOMPARE(sentAfterClick, sentBeforeClick);
    // The read went on undisturbed, every reply to its own command.
    QCOMPARE(sentCommands(*m_sim), allReads());
    verifyFactorGrid();
    // Nothing was asked, nothing saved, nothing written.
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QVERIFY(m_bench->dialogs.fileDialogs().isEmpty());
    // The edit survives, still coloured as edited, and the row count is unchanged, so no load or
    // clear touched the specifications.
    QCOMPARE(m_specifications->model()->text(0, 0), QStringLiteral("41"));
    QCOMPARE(colourOf(m_specifications->colours(), 0, 0), GridColours::edited());
    QCOMPARE(m_specifications->model()->rowCount(), 70);
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    // Once the read is over, the buttons are back and the operation runs.
    QVERIFY(operationButton->isEnabled());
    // The first three commands are *IDN?, the password command and the write of the edited cell
    // (0,0).
    m_sim->instrument().clearReceived();
    m_specifications->onSaveAllClicked();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(sentCommands(*m_sim).mid(0, 3),
             (QStringList{"*IDN?", "CALIBRATE:PASSWORD 6942", "Ws1,0,41"}));
}

// A specifications window opened during the read does not send its own read then; its single ps
// comes after all 149 reads.
void TestCalDataSession::specificationsOpenedDuringAReadReadOnceItIsOver() {
    duringTheFactorRead([this] { openSpecifications(); });
    m_factors->onLoadAllCalFactorsClicked();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QVERIFY(m_specifications);
    // Lets the specifications window start the load it put off, which the next finishOperations
    // carries out.
    QCoreApplication::processEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(sentCommands(*m_sim), allReads() + QStringList{"ps"});
    verifyFactorGrid();
    QCOMPARE(m_specifications->model()->rowCount(), 70);
    // The first cell holds the simulator's value, not an empty or stale one.
    QCOMPARE(m_specifications->model()->text(0, 0), QStringLiteral("37.5"));
}

// A history window activated during the read sends nothing then, and nothing later on its own;
// only a fresh activation sends CALIBRATION:HISTORY and fills the list.
void TestCalDataSession::historyActivatedDuringAReadReadsWhenActivatedAgain() {
    // Moving activation to m_elsewhere first makes the second setActiveWindow a real change of
    // active window.
    const auto activate = [this] {
        QApplication::setActiveWindow(&m_elsewhere);
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(m_history);
        QCoreApplication::processEvents();
    };
    // Opened and brought forward while the factors are read.
    duringTheFactorRead([this, activate] {
        m_history = new CalHistoryWindow(m_bench->ctx);
        m_history->show();
        activate();
    });
    m_factors->onLoadAllCalFactorsClicked();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QVERIFY(m_history);
    auto* events = m_history->findChild<QListWidget*>(QStringLiteral("List_CalEvents"));
    QCoreApplication::processEvents();
    QCOMPARE(sentCommands(*m_sim), allReads());
    verifyFactorGrid();
    // No history was read, so the list is still empty.
    QCOMPARE(events->count(), 0);

    activate();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(sentCommands(*m_sim), allReads() + QStringList{"CALIBRATION:HISTORY"});
    // After the fresh activation, the history read fills the list with four events.
    QCOMPARE(events->count(), 4);
}

QTEST_MAIN(TestCalDataSession)
#include "tst_caldatasession.moc"
