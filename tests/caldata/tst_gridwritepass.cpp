/*
 * Runs GridWritePass and TableWriter for the factor grid and for the specifications grid. A test
 * fills a CellTable and applies edits written as "row,column=text". It begins an Operation on the
 * bench session, runs the pass and waits for it with Awaiting::finish. It then compares the
 * commands the simulator took, each edited cell's state, the result fields and any message box.
 * The simulator is bent per test by addCommand handlers, by the serial line's Silent fault, or
 * through the exchanged signal, which lets a test edit a cell or stop the session while a command
 * is on the line. The TableWriter tests add the read before, the read-back, the snapshot and the
 * change log.
 */
#include "common/Finish.h"
#include "caldata/CalFactorData.h"
#include "caldata/CellTable.h"
#include "caldata/GridWritePass.h"
#include "caldata/FactorTables.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/SpecificationData.h"
#include "caldata/TableFiles.h"
#include "caldata/TableWriter.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "sim/SimCalFactors.h"
#include "sim/SimInstrument.h"
#include "sim/SimSpecifications.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {
// A step after the cells that only notes it ran.
QCoro::Task<> note(bool* ran) {
    *ran = true;
    // co_return alone makes this a coroutine, so it can serve as the Task an afterCells hook
    // returns.
    co_return;
}

// The version record as the specifications window sends it after the cells.
QCoro::Task<> sendRecord(Operation& op, bool* accepted) {
    // Waits up to 5 s for an acknowledgement; only whether the reply was accepted is kept.
    const Reply reply = co_await op.exchange(
        QStringLiteral("&05Spec ___ 07/12/26"),
        {.waitForAck = true, .timeoutS = 5, .end = PacketEnd::Acknowledgement});
    *accepted = reply.accepted();
}

// The simulator's received commands with empty entries dropped, so the expected lists name real
// commands only.
QStringList sentCommands(Simulation& simulation) {
    QStringList commands = simulation.instrument().received();
    commands.removeAll(QString());
    return commands;
}

// A handler that gives one fixed reply to any arguments; the rows below use an empty reply to make
// the instrument silent.
SimInstrument::Handler answering(const QString& reply) {
    return [reply](const QString&) { return reply; };
}

// The grids as the two windows hold them once filled.
enum class Grid { Factors, Specifications };

GridWriteRules rulesOf(Grid grid) {
    return grid == Grid::Factors ? CalFactors::writeRules() : Specifications::writeRules();
}

void resetGrid(CellTable& model, Grid grid) {
    if (grid == Grid::Factors) {
        model.reset(CalFactors::LastRange, CalFactors::headerCaptions());
    } else {
        // Two rows past the instrument's 70, as a file may bring them.
        model.reset(Specifications::WritableRanges + 2, Specifications::headerCaptions());
    }
}

// Readable names, so a mismatch in statesOf prints words rather than enum numbers.
QString stateName(CellState state) {
    switch (state) {
    case CellState::Clean:
        return QStringLiteral("clean");
    case CellState::Edited:
        return QStringLiteral("edited");
    case CellState::Writing:
        return QStringLiteral("writing");
    case CellState::Accepted:
        return QStringLiteral("accepted");
    case CellState::Refused:
        return QStringLiteral("refused");
    case CellState::Failed:
        return QStringLiteral("failed");
    case CellState::Invalid:
        return QStringLiteral("invalid");
    }
    return QString();
}

// "row,column=text" as the technician typed it.
void applyEdits(CellTable& model, const QStringList& edits) {
    // Splits at the first '=', so a text may itself hold '='; whether edit took the text is not
    // checked here.
    for (const QString& edit : edits) {
        const qsizetype equals = edit.indexOf(QLatin1Char('='));
        const QStringList at = edit.left(equals).split(QLatin1Char(','));
        model.edit(at.at(0).toInt(), at.at(1).toInt(), edit.mid(equals + 1));
    }
}

// "row,column=state" for each edited cell, in the order given.
QStringList statesOf(const CellTable& model, const QStringList& edits) {
    // Reads the state of each cell named in edits, in their order, so a row compares as one list.
    QStringList states;
    for (const QString& edit : edits) {
        const QStringList at = edit.left(edit.indexOf(QLatin1Char('='))).split(QLatin1Char(','));
        const int row = at.at(0).toInt();
        const int column = at.at(1).toInt();
        states << QStringLiteral("%1,%2=%3").arg(row).arg(column).arg(
                      stateName(model.state(row, column)));
    }
    return states;
}
}  // namespace

// Lets Grid travel through a QTest data column.
Q_DECLARE_METATYPE(Grid)

// The write pass of both grids against the simulated calibrator, on virtual time, without a
// window.
class TestGridWritePass : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passes_data();
    void passes();
    void modeRefusedSendsNothingElse_data();
    void modeRefusedSendsNothingElse();
    void stepsComeInOrder();
    void cellEditedWhileItIsWrittenStaysEdited_data();
    void cellEditedWhileItIsWrittenStaysEdited();
    void aSilentInstrumentEndsThePass();
    void aStoppedOperationEndsThePassQuietly_data();
    void aStoppedOperationEndsThePassQuietly();
    void writerReportsEveryEditedCell();
    void aWriteInDoubtIsNeverSentAgainAndIsJudgedByReadingBack();
    void noAnswerAtAllWritesNothing();
    void aChangeLogThatCannotBeWrittenIsReported();
    void theVersionRecordCountsTheFiguresThisPassWrites();

private:
    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
};

// Puts instrument 1 on the bench, with the driver set on its serial port, so the pass's exchanges
// reach this simulation.
void TestGridWritePass::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
}

void TestGridWritePass::cleanup() { m_bench.reset(); }

// Each row gives the edits, an answer to use in place of the simulator's own, the commands
// expected on the wire, each edited cell's state afterwards, result.marked, and the text of the
// one box, if any.
void TestGridWritePass::passes_data() {
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("writeAnswer");  // empty: the simulator's own
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("marked");
    QTest::addColumn<QString>("box");

    // A cell (row, column) goes out as SETCAL column,row+1,value: (0, 0) as 0,1,123, and (20, 4)
    // as 4,21,-8 with -7.5 rounded. "abc" and column 62 are not sent and stay Edited, yet all five
    // cells count as marked.
    QTest::newRow("factors: written, refused, not a number, beyond the writable factors")
        << Grid::Factors
        << QStringList{"0,0=123", "0,1=2000000", "0,2=abc", "0,62=5", "20,4=-7.5"} << QString()
        << QStringList{"SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,123",
                       "CALIBRATION:SETCAL 1,1,2000000", "CALIBRATION:SETCAL 4,21,-8",
                       "CAL:PASSWORD 0"}
        << QStringList{"0,0=accepted", "0,1=refused", "0,2=edited", "0,62=edited",
                       "20,4=accepted"}
        << 5 << QString();
    // An answer asking for the calibration password ends the pass after the first write: no other
    // cell is sent, all stay Edited, and the box names the cause.
    QTest::newRow("factors: a missing calibration password stops the pass")
        << Grid::Factors << QStringList{"0,0=1", "0,1=2", "3,0=4"}
        << SimInstrument::ack(SimInstrument::CalibrationPasswordNeeded)
        << QStringList{"SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,1", "CAL:PASSWORD 0"}
        << QStringList{"0,0=edited", "0,1=edited", "3,0=edited"} << 1 << "Password Needed";
    // For factors, an answer asking for the setup password does not stop the pass: each write is
    // sent, and each cell is Refused.
    QTest::newRow("factors: any other answer is a refusal")
        << Grid::Factors << QStringList{"0,0=1", "0,1=2"}
        << SimInstrument::ack(SimInstrument::SetupPasswordNeeded)
        << QStringList{"SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,1",
                       "CALIBRATION:SETCAL 1,1,2", "CAL:PASSWORD 0"}
        << QStringList{"0,0=refused", "0,1=refused"} << 2 << QString();
    // A figure goes out as Ws row+1,column,value, so (69, 13) becomes Ws70,13 and 12.50 goes as
    // 12.5. "abc", "-3" and rows 70 and 71 are not sent and stay Edited, but all seven cells count
    // as marked.
    QTest::newRow("figures: written, refused, not a number, rows past 70 counted")
        << Grid::Specifications
        << QStringList{"0,0=40", "1,2=100000", "2,0=abc", "2,1=-3", "69,13=12.50", "70,0=5",
                       "71,1=6"}
        << QString()
        << QStringList{"CALIBRATE:PASSWORD 6942", "Ws1,0,40", "Ws2,2,100000", "Ws70,13,12.5",
                       "CAL:PASSWORD 0"}
        << QStringList{"0,0=accepted", "1,2=refused", "2,0=edited", "2,1=edited",
                       "69,13=accepted", "70,0=edited", "71,1=edited"}
        << 7 << QString();
    // For figures, it is the setup password answer that stops the pass after the first write.
    QTest::newRow("figures: a missing setup password stops the pass")
        << Grid::Specifications << QStringList{"0,0=1", "0,1=2"}
        << SimInstrument::ack(SimInstrument::SetupPasswordNeeded)
        << QStringList{"CALIBRATE:PASSWORD 6942", "Ws1,0,1", "CAL:PASSWORD 0"}
        << QStringList{"0,0=edited", "0,1=edited"} << 1 << "Setup Password Needed";
    // For figures, a calibration password answer makes the cell Failed, and the pass goes on to
    // the next cell.
    QTest::newRow("figures: a calibration password answer is a failure")
        << Grid::Specifications << QStringList{"0,0=1", "0,1=2"}
        << SimInstrument::ack(SimInstrument::CalibrationPasswordNeeded)
        << QStringList{"CALIBRATE:PASSWORD 6942", "Ws1,0,1", "Ws1,1,2", "CAL:PASSWORD 0"}
        << QStringList{"0,0=failed", "0,1=failed"} << 2 << QString();
    // An unanswered write is Failed, and *IDN? goes out before the mode is left.
    QTest::newRow("figures: no answer is a failure")
        << Grid::Specifications << QStringList{"4,1=8"} << QStringLiteral("silent")
        << QStringList{"CALIBRATE:PASSWORD 6942", "Ws5,1,8", "*IDN?", "CAL:PASSWORD 0"}
        << QStringList{"4,1=failed"} << 1 << QString();
}

// Whatever the row, the simulator must be back in Normal mode at the end, and a box is shown only
// when the row names one.
void TestGridWritePass::passes() {
    QFETCH(Grid, grid);
    QFETCH(QStringList, edits);
    QFETCH(QString, writeAnswer);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, states);
    QFETCH(int, marked);
    QFETCH(QString, box);
    CellTable model;
    resetGrid(model, grid);
    applyEdits(model, edits);
    // Both write commands get the row's answer, so one setup serves either grid; Ws is matched as
    // a prefix because the row and column follow it directly.
    if (!writeAnswer.isEmpty()) {
        // "silent" stands for an empty reply, which leaves the write unanswered.
        const QString answer = writeAnswer == QLatin1String("silent") ? QString() : writeAnswer;
        m_sim->instrument().addCommand(QStringLiteral("CALIBRATION:SETCAL"), answering(answer));
        m_sim->instrument().addCommand(QStringLiteral("Ws"), answering(answer),
                                       SimInstrument::Match::Prefix);
    }
    GridWritePass pass(model, rulesOf(grid), m_bench->dialogs);
    Operation op = m_bench->ctx.session.begin(this);

    // Runs the pass to its end on the bench clock, so its waits pass in virtual time.
    const GridWritePass::Result result = Awaiting::finish(m_bench->clock, pass.run(op));

    QCOMPARE(sentCommands(*m_sim), wire);
    QCOMPARE(statesOf(model, edits), states);
    QVERIFY(result.modeEntered);
    QCOMPARE(result.marked, marked);
    // A row stops the pass exactly when it names a box.
    QCOMPARE(result.stopped, !box.isEmpty());
    QCOMPARE(m_bench->dialogs.shown().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) QCOMPARE(m_bench->dialogs.shown().first().text, box);
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
}

void TestGridWritePass::modeRefusedSendsNothingElse_data() {
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<QString>("modeCommand");
    QTest::newRow("factors") << Grid::Factors << "SYSTEM:PASSWORD";
    QTest::newRow("figures") << Grid::Specifications << "CALIBRATE:PASSWORD";
}

// A refused mode command ends the pass at once: one command goes on the wire, the setup mode error
// box is shown, afterCells and the hourglass are never called, and the cell stays Edited.
void TestGridWritePass::modeRefusedSendsNothingElse() {
    QFETCH(Grid, grid);
    QFETCH(QString, modeCommand);
    CellTable model;
    resetGrid(model, grid);
    model.edit(0, 0, QStringLiteral("1"));
    m_sim->instrument().addCommand(modeCommand,
                                   answering(SimInstrument::ack(SimInstrument::Refused)));
    GridWritePass pass(model, rulesOf(grid), m_bench->dialogs);
    bool afterCells = false;
    QList<bool> busy;
    pass.afterCells = [&afterCells](Operation&, int) { return note(&afterCells); };
    pass.showBusy = [&busy](bool on) { busy << on; };
    Operation op = m_bench->ctx.session.begin(this);

    const GridWritePass::Result result = Awaiting::finish(m_bench->clock, pass.run(op));

    QVERIFY(!result.modeEntered);
    QCOMPARE(sentCommands(*m_sim).size(), 1);
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(m_bench->dialogs.shown().first().text, QStringLiteral("Error entering setup mode"));
    QVERIFY(!afterCells);
    // The hourglass is shown only once the mode has been entered.
    QVERIFY(busy.isEmpty());
    QCOMPARE(model.state(0, 0), CellState::Edited);
}

void TestGridWritePass::stepsComeInOrder() {
    // The version record goes while the protected mode is still on; the hourglass stays until
    // the mode is left.
    CellTable model;
    resetGrid(model, Grid::Specifications);
    model.edit(0, 0, QStringLiteral("1"));
    model.edit(1, 0, QStringLiteral("2"));
    QStringList steps;
    GridWritePass pass(model, rulesOf(Grid::Specifications), m_bench->dialogs);
    // Each hook notes how many commands had gone out, which places it among them.
    pass.showBusy = [&](bool on) {
        steps << QStringLiteral("busy %1 after %2").arg(on).arg(sentCommands(*m_sim).size());
    };
    // aboutToWrite is called before the cell turns Writing, so each cell still reads Edited there.
    pass.aboutToWrite = [&](int row, int column) {
        steps << QStringLiteral("cell %1,%2 is %3").arg(row).arg(column).arg(
                     stateName(model.state(row, column)));
    };
    bool recordAccepted = false;
    // afterCells gets the operation and the marked count, and the task it returns is awaited
    // before the mode is left.
    pass.afterCells = [&](Operation& op, int marked) {
        steps << QStringLiteral("after cells: %1 marked, mode %2")
                     .arg(marked)
                     .arg(int(m_sim->instrument().mode()));
        return sendRecord(op, &recordAccepted);
    };
    Operation op = m_bench->ctx.session.begin(this);
    Awaiting::finish(m_bench->clock, pass.run(op));
    // Busy on after the password (1 command), both cells Edited as they come, afterCells with 2
    // marked while the mode is Calibration, and busy off only after the record and the leave (5
    // commands).
    QCOMPARE(steps, (QStringList{"busy 1 after 1", "cell 0,0 is edited", "cell 1,0 is edited",
                                 QStringLiteral("after cells: 2 marked, mode %1")
                                     .arg(int(SimInstrument::Mode::Calibration)),
                                 "busy 0 after 5"}));
    QVERIFY(recordAccepted);
    QCOMPARE(sentCommands(*m_sim), (QStringList{"CALIBRATE:PASSWORD 6942", "Ws1,0,1", "Ws2,0,2",
                                                "&05Spec ___ 07/12/26", "CAL:PASSWORD 0"}));
}

void TestGridWritePass::cellEditedWhileItIsWrittenStaysEdited_data() {
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<QString>("writeCommand");
    QTest::addColumn<QString>("secondCommand");
    QTest::newRow("factors") << Grid::Factors << "CALIBRATION:SETCAL 0,1,123"
                             << "CALIBRATION:SETCAL 0,1,456";
    QTest::newRow("figures") << Grid::Specifications << "Ws1,0,123" << "Ws1,0,456";
}

// The exchanged handler runs while (0, 0) is being written. The cell is Writing at that moment,
// and an edit to "456" made then must survive the answer for 123.
void TestGridWritePass::cellEditedWhileItIsWrittenStaysEdited() {
    QFETCH(Grid, grid);
    QFETCH(QString, writeCommand);
    QFETCH(QString, secondCommand);
    CellTable model;
    resetGrid(model, grid);
    model.edit(0, 0, QStringLiteral("123"));
    CellState whileWritten = CellState::Clean;
    connect(&m_sim->instrument(), &SimInstrument::exchanged, this, [&](const QString& command) {
        if (command != writeCommand) return;
        whileWritten = model.state(0, 0);
        model.edit(0, 0, QStringLiteral("456"));
    });
    {
        // The first pass and its operation live only in this block, which ends before the second
        // pass begins.
        GridWritePass pass(model, rulesOf(grid), m_bench->dialogs);
        Operation op = m_bench->ctx.session.begin(this);
        Awaiting::finish(m_bench->clock, pass.run(op));
    }
    QCOMPARE(whileWritten, CellState::Writing);
    // The instrument took 123; the grid shows 456, still to be written.
    QCOMPARE(model.text(0, 0), QStringLiteral("456"));
    QCOMPARE(model.state(0, 0), CellState::Edited);

    // Removing the handler keeps the second pass from being edited under it. Clearing the received
    // list makes entry 1 that pass's write after its mode command.
    m_sim->instrument().disconnect(this);
    m_sim->instrument().clearReceived();
    GridWritePass again(model, rulesOf(grid), m_bench->dialogs);
    Operation op = m_bench->ctx.session.begin(this);
    Awaiting::finish(m_bench->clock, again.run(op));
    QCOMPARE(sentCommands(*m_sim).at(1), secondCommand);
    // The second pass writes 456, and the cell is Accepted.
    QCOMPARE(model.state(0, 0), CellState::Accepted);
}

void TestGridWritePass::aStoppedOperationEndsThePassQuietly_data() {
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<QString>("stopAt");  // the command during which the window is closed
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("states");
    // Stopped while the first write is on the line: that write is still answered, so (0, 0) is
    // Accepted and the rest stay Edited.
    QTest::newRow("factors, during the first write")
        << Grid::Factors << "CALIBRATION:SETCAL 0,1,1"
        << QStringList{"SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,1", "CAL:PASSWORD 0"}
        << QStringList{"0,0=accepted", "0,1=edited", "3,0=edited"};
    // Stopped during the second write: two cells are Accepted, and (3, 0) is not reached.
    QTest::newRow("figures, during the second write")
        << Grid::Specifications << "Ws2,0,2"
        << QStringList{"CALIBRATE:PASSWORD 6942", "Ws1,0,1", "Ws2,0,2", "CAL:PASSWORD 0"}
        << QStringList{"0,0=accepted", "1,0=accepted", "3,0=edited"};
    // The password went out and was taken: the mode is left although nothing was written.
    QTest::newRow("figures, while the mode is entered")
        << Grid::Specifications << "CALIBRATE:PASSWORD 6942"
        << QStringList{"CALIBRATE:PASSWORD 6942", "CAL:PASSWORD 0"}
        << QStringList{"0,0=edited", "1,0=edited", "3,0=edited"};
}

void TestGridWritePass::aStoppedOperationEndsThePassQuietly() {
    // The window that runs the pass is closed: nothing more is written, the mode is left, the
    // cells not come to stay marked, and nothing is said about it.
    QFETCH(Grid, grid);
    QFETCH(QString, stopAt);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, states);
    CellTable model;
    resetGrid(model, grid);
    const QStringList edits =
        grid == Grid::Factors ? QStringList{"0,0=1", "0,1=2", "3,0=4"}
                              : QStringList{"0,0=1", "1,0=2", "3,0=4"};
    applyEdits(model, edits);
    connect(&m_sim->instrument(), &SimInstrument::exchanged, this,
            [this, stopAt](const QString& command) {
                // The stop is asked for on the session while the named command is being exchanged.
                if (command == stopAt) m_bench->ctx.session.requestStop(this);
            });
    GridWritePass pass(model, rulesOf(grid), m_bench->dialogs);
    bool afterCells = false;
    pass.afterCells = [&afterCells](Operation&, int) { return note(&afterCells); };
    Operation op = m_bench->ctx.session.begin(this);

    const GridWritePass::Result result = Awaiting::finish(m_bench->clock, pass.run(op));

    QCOMPARE(sentCommands(*m_sim), wire);
    QCOMPARE(statesOf(model, edits), states);
    QVERIFY(result.modeEntered);
    // The pass is interrupted and the mode is left; notWritten is 0, because the cells not reached
    // keep Edited and are not counted.
    QVERIFY(result.interrupted);
    QVERIFY(result.leftMode);
    QVERIFY(!result.complete());
    QCOMPARE(result.notWritten, 0);
    QVERIFY(!afterCells);
    QVERIFY(m_bench->dialogs.shown().isEmpty());
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
}

void TestGridWritePass::aSilentInstrumentEndsThePass() {
    // Without a read-back (a table that cannot be read): two writes unanswered end the pass;
    // the leave is asked three times and not being answered is said.
    CellTable model;
    resetGrid(model, Grid::Specifications);
    // Six cells in column 0 with texts 1 to 6, so more remains to be written after the first.
    for (int row = 0; row < 6; ++row) model.edit(row, 0, QString::number(row + 1));
    connect(&m_sim->instrument(), &SimInstrument::exchanged, this, [this](const QString& command) {
        // The fault comes on once a Ws has reached the instrument, so the write lands but nothing
        // is answered from then on.
        if (command.startsWith(QLatin1String("Ws"))) m_sim->serialLine().setFault(SimFault::Silent);
    });
    GridWritePass pass(model, rulesOf(Grid::Specifications), m_bench->dialogs);
    bool afterCells = false;
    pass.afterCells = [&afterCells](Operation&, int) { return note(&afterCells); };
    Operation op = m_bench->ctx.session.begin(this);
    // The start on the bench clock, to bound how long giving up takes.
    const qint64 start = m_bench->clock.monotonicMs();
    const GridWritePass::Result result = Awaiting::finish(m_bench->clock, pass.run(op));

    // After the first unanswered write the line is out of step: it is asked who it is until
    // the session gives up, and the second write is not sent into a line that may still be
    // answering the first. The leaves go out without another try.
    QStringList sent = sentCommands(*m_sim);
    QVERIFY(sent.count(QStringLiteral("*IDN?")) >= 2);
    sent.removeAll(QStringLiteral("*IDN?"));
    QCOMPARE(sent, (QStringList{"CALIBRATE:PASSWORD 6942", "Ws1,0,1", "CAL:PASSWORD 0",
                                "CAL:PASSWORD 0", "CAL:PASSWORD 0"}));
    const qint64 elapsed = m_bench->clock.monotonicMs() - start;
    // Bench time must stay under 90 s; the elapsed milliseconds are printed if it does not.
    QVERIFY2(elapsed < 90000, qPrintable(QString::number(elapsed)));
    QVERIFY(result.gaveUp);
    QVERIFY(!result.leftMode);
    QVERIFY(!result.complete());
    // result.unanswered is 2; (0, 0) is Failed, while (2, 0) was never sent and is still Edited.
    QCOMPARE(result.unanswered, 2);
    QVERIFY(!afterCells);
    QCOMPARE(model.state(0, 0), CellState::Failed);
    QCOMPARE(model.state(2, 0), CellState::Edited);
}

namespace {
// The factor grid as the window holds it after a read of the simulator, range 2 answering "*2".
struct ReadGrid {
    CellTable model;
    CalFactors::LiveRead read;
};

// Installs a CAL:PRINT handler: the given range is answered with the code and a line end, and any
// other range is printed by the simulator's factors.
void refuseRange(Simulation& sim, int range, const QString& code) {
    SimCalFactors* factors = sim.instrument().calFactors();
    sim.instrument().addCommand(QStringLiteral("CAL:PRINT"),
                                [factors, range, code](const QString& args) {
                                    return args == QString::number(range)
                                               ? code + QStringLiteral("\r\n")
                                               : factors->print(args);
                                });
}

// Reads the change log from where TableWriter keeps it for the simulator's serial; a log that
// cannot be opened reads as empty, so the checks on it fail.
QString changeLog(const SerialBench& bench) {
    QFile file(TableWriter::changeLogPath(SnapshotStore(bench.snapshotFolder.path()),
                                          QStringLiteral("SIM00001")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}  // namespace

// A whole TableWriter run after a live read in which range 2 is refused. Of six edits, three are
// written: the others are a text equal to what the instrument holds, "abc", and a cell in the
// range that was not read. Each written range is read back, and a snapshot and change-log entries
// are made.
void TestGridWritePass::writerReportsEveryEditedCell() {
    refuseRange(*m_sim, 2, QStringLiteral("*2"));
    SimCalFactors& factors = *m_sim->instrument().calFactors();
    CellTable model;
    resetGrid(model, Grid::Factors);
    TableWriter writer(TableWriter::factorRules(), m_bench->clock, m_bench->dialogs,
                       SnapshotStore(m_bench->snapshotFolder.path()));
    {
        Operation op = m_bench->ctx.session.begin(this);
        const CalFactors::LiveRead read =
            Awaiting::finish(m_bench->clock, CalFactors::readRanges(op));
        // The refusing range is left out; every other range is read.
        QCOMPARE(read.unread.size(), 1);
        QCOMPARE(read.unread.first().range, 2);
        QCOMPARE(read.unread.first().reason(), QStringLiteral("answered *2"));
        // Range 2 sits in row 1 of the read, with its label only.
        QCOMPARE(read.rows.at(1), QStringList{rangeLabel(2)});
        QCOMPARE(read.rows.at(2).value(1), QString::number(factors.active(3).at(0)));
        model.fill(read.rows, CalFactors::LastRange, CellState::Clean);
        // The writer compares the grid with this live table, which is how it finds the unchanged
        // cell and the unread range.
        writer.setLive(TableWriter::factorTable(read, CalFactors::LastRange));
    }
    // The value range 4 already holds, so a matching edit can be made at row 3.
    const qint32 kept = factors.active(4).at(0);
    model.edit(0, 0, QStringLiteral("11"));
    model.edit(2, 1, QStringLiteral("22"));
    model.edit(20, 3, QStringLiteral("33"));
    model.edit(3, 0, QString::number(kept) + QStringLiteral(".0"));  // what it holds already
    model.edit(0, 2, QStringLiteral("abc"));
    model.edit(1, 0, QStringLiteral("44"));  // in the range that was not read
    // Clears the read's commands, so the list below holds only the write.
    m_sim->instrument().clearReceived();

    Operation op = m_bench->ctx.session.begin(this);
    const TableWriter::Report report =
        Awaiting::finish(m_bench->clock, writer.writeGrid(op, model));

    // The identity check, the mode, three writes (rows 0, 2 and 20 as ranges 1, 3 and 21), the
    // leave, then one CAL:PRINT per written range to read it back.
    QCOMPARE(sentCommands(*m_sim),
             (QStringList{"*IDN?", "SYSTEM:PASSWORD 6203518", "CALIBRATION:SETCAL 0,1,11",
                          "CALIBRATION:SETCAL 1,3,22", "CALIBRATION:SETCAL 3,21,33",
                          "CAL:PASSWORD 0", "CAL:PRINT 1", "CAL:PRINT 3", "CAL:PRINT 21"}));
    QVERIFY(report.stopped.isEmpty());
    // 3 written (rows 0, 2 and 20), 2 skipped ("abc" and the unread range) and 1 unchanged (the
    // ".0" value).
    QCOMPARE(report.summary(), QStringLiteral("3 written, 2 skipped, 1 unchanged"));
    QCOMPARE(report.details().first(),
             QStringLiteral("2 cells not written: range 1 Zero 'abc', "
                            "range 2 Positive (its range could not be read)"));
    QVERIFY(!report.complete());
    QCOMPARE(report.unread, QStringList{QStringLiteral("range 2 (%1): answered *2").arg(rangeLabel(2))});
    QCOMPARE(model.state(0, 0), CellState::Accepted);
    // The unchanged cell becomes Clean, not Accepted; the two skipped cells stay Edited.
    QCOMPARE(model.state(3, 0), CellState::Clean);
    QCOMPARE(model.state(0, 2), CellState::Edited);
    QCOMPARE(model.state(1, 0), CellState::Edited);
    // The instrument now holds 22 in range 3 at index 1.
    QCOMPARE(factors.active(3).at(1), 22);

    // The snapshot holds what answered; the refusing range is its label only.
    const QStringList snapshots =
        SnapshotStore(m_bench->snapshotFolder.path()).list("SIM00001", SnapshotStore::Kind::Factors);
    QCOMPARE(snapshots.size(), 1);
    QFile snapshot(snapshots.first());
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    const CalFactors::CalFile copy = CalFactors::readCalFile(snapshot.readAll());
    QCOMPARE(copy.rows.at(1), QStringList{rangeLabel(2)});
    QCOMPARE(copy.rows.at(2).value(2), report.cells.at(3).before);

    // The as-found/as-left record: one per cell, before and after.
    const QString log = changeLog(*m_bench);
    // The first cell is logged under range 1 Positive with its value as found. "abc" is logged
    // under Zero too, yet only the three writes end in ": written".
    QVERIFY2(log.contains(QStringLiteral("range 1 Positive: '%1' -> '11': written")
                              .arg(report.cells.at(0).before)),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("range 3 Negative: ")));
    QVERIFY(log.contains(QStringLiteral("range 21 Misc: ")));
    QVERIFY(log.contains(QStringLiteral("range 1 Zero: '")));
    QVERIFY(log.contains(QStringLiteral("instrument Belvoraxen,")));
    // Each entry is stamped with the bench clock's date in ISO form, followed by the time.
    QVERIFY(log.contains(m_bench->clock.currentDateTime().date().toString(Qt::ISODate) + "T"));
    QCOMPARE(log.count(QStringLiteral(": written")), 3);
}

// The first SETCAL is taken, but its answer is lost. The writer must not send it again; it must
// read the range back, find 55, and count the cell written.
void TestGridWritePass::aWriteInDoubtIsNeverSentAgainAndIsJudgedByReadingBack() {
    CellTable model;
    resetGrid(model, Grid::Factors);
    model.edit(0, 0, QStringLiteral("55"));
    model.edit(2, 0, QStringLiteral("66"));
    // The instrument takes the first write but its answer is lost; the next exchange is answered.
    bool lost = false;
    connect(&m_sim->instrument(), &SimInstrument::exchanged, this, [&](const QString& command) {
        // The fault goes on after the first SETCAL only and off at the next exchange, so exactly
        // one answer is lost.
        if (command.startsWith(QLatin1String("CALIBRATION:SETCAL")) && !lost) {
            lost = true;
            m_sim->serialLine().setFault(SimFault::Silent);
        } else {
            m_sim->serialLine().setFault(SimFault::None);
        }
    });
    TableWriter writer(TableWriter::factorRules(), m_bench->clock, m_bench->dialogs,
                       SnapshotStore(m_bench->snapshotFolder.path()));
    Operation op = m_bench->ctx.session.begin(this);
    const TableWriter::Report report =
        Awaiting::finish(m_bench->clock, writer.writeGrid(op, model));

    const QStringList sent = sentCommands(*m_sim);
    QCOMPARE(sent.count(QStringLiteral("CALIBRATION:SETCAL 0,1,55")), 1);
    QCOMPARE(sent.count(QStringLiteral("CALIBRATION:SETCAL 0,3,66")), 1);
    // On failure, prints the summary, the details and the wire.
    QVERIFY2(report.count(TableWriter::Outcome::Written) == 2,
             qPrintable(report.summary() + " / " + report.details().join(" / ") + " / " +
                        sent.join(" ")));
    QCOMPARE(report.cells.at(0).detail, QStringLiteral("confirmed by reading back"));
    QCOMPARE(model.state(0, 0), CellState::Accepted);
    QCOMPARE(m_sim->instrument().calFactors()->active(1).at(0), 55);
    QVERIFY(!report.gaveUp);
    // The leave was answered, so mayStillBeInMode is false.
    QVERIFY(!report.mayStillBeInMode);
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
}

// With the line silent from the start, the identity check gets no answer. No password and no write
// go out, one box is shown, and the cell stays Edited.
void TestGridWritePass::noAnswerAtAllWritesNothing() {
    m_sim->serialLine().setFault(SimFault::Silent);
    CellTable model;
    resetGrid(model, Grid::Factors);
    model.edit(0, 0, QStringLiteral("1"));
    TableWriter writer(TableWriter::factorRules(), m_bench->clock, m_bench->dialogs,
                       SnapshotStore(m_bench->snapshotFolder.path()));
    Operation op = m_bench->ctx.session.begin(this);
    const TableWriter::Report report =
        Awaiting::finish(m_bench->clock, writer.writeGrid(op, model));
    QVERIFY(report.stopped.contains(QStringLiteral("nothing was written")));
    QCOMPARE(sentCommands(*m_sim).filter(QStringLiteral("SETCAL")).size(), 0);
    QVERIFY(!sentCommands(*m_sim).contains(QStringLiteral("SYSTEM:PASSWORD 6203518")));
    QCOMPARE(m_bench->dialogs.shown().size(), 1);
    QCOMPARE(model.state(0, 0), CellState::Edited);
}

void TestGridWritePass::aChangeLogThatCannotBeWrittenIsReported() {
    // A folder where the log should be: it cannot be opened for appending.
    const QString folder = SnapshotStore(m_bench->snapshotFolder.path()).folder("SIM00001");
    // mkpath makes a folder named changes.log where the log file should be.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/changes.log")));
    CellTable model;
    resetGrid(model, Grid::Factors);
    model.edit(0, 0, QStringLiteral("7"));
    TableWriter writer(TableWriter::factorRules(), m_bench->clock, m_bench->dialogs,
                       SnapshotStore(m_bench->snapshotFolder.path()));
    Operation op = m_bench->ctx.session.begin(this);
    const TableWriter::Report report =
        Awaiting::finish(m_bench->clock, writer.writeGrid(op, model));
    // The write itself goes through and only the log fails; the report is then not complete, and
    // the window message names changes.log.
    QCOMPARE(report.count(TableWriter::Outcome::Written), 1);
    QVERIFY(report.changeLogError.contains(QStringLiteral("could not be written")));
    QVERIFY(!report.complete());
    QVERIFY(TableWriter::windowMessage(report).contains(QStringLiteral("changes.log")));
}

void TestGridWritePass::theVersionRecordCountsTheFiguresThisPassWrites() {
    // A file of 120 figures of which 3 differ from the instrument: the record may not claim the
    // file's version, since this pass writes 3 figures.
    CellTable model;
    // WritableRanges rows, with nothing past them.
    model.reset(Specifications::WritableRanges, Specifications::headerCaptions());
    QList<QStringList> rows;
    {
        Operation op = m_bench->ctx.session.begin(this);
        // Reads the instrument's figures as they stand, in an operation of its own that ends
        // before the write begins.
        rows = *Awaiting::finish(m_bench->clock, Specifications::fetchTable(op));
    }
    // Three figures are changed, one in each of the first three rows.
    rows[0][1] = QStringLiteral("41");
    rows[1][2] = QStringLiteral("42");
    rows[2][3] = QStringLiteral("43");
    // Every figure goes in as Edited, as a file would bring it, so over a hundred cells are
    // marked.
    model.fill(rows, 1, CellState::Edited);
    int marked = 0;
    // Counts the non-empty cells, each of them marked.
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            marked += model.text(row, column).isEmpty() ? 0 : 1;
    }
    QVERIFY(marked > 100);
    TableWriter writer(TableWriter::specificationRules(), m_bench->clock, m_bench->dialogs,
                       SnapshotStore(m_bench->snapshotFolder.path()));
    // Marks the grid as coming from a file, so the writer reads the instrument and compares before
    // writing.
    writer.setFromFile(true);
    // No confirmation is asked, so the pass runs on without a box.
    writer.askBeforeWriting = false;
    // The version record step runs after the cells and is given "A12" as its text.
    writer.afterCells = TableWriter::versionRecordStep(
        m_bench->clock, m_bench->dialogs, [] { return QStringLiteral("A12"); });
    m_sim->instrument().clearReceived();
    Operation op = m_bench->ctx.session.begin(this);
    const TableWriter::Report report =
        Awaiting::finish(m_bench->clock, writer.writeGrid(op, model));
    const QStringList sent = sentCommands(*m_sim);
    // Only the three changed figures are written, and one version record follows them.
    QCOMPARE(sent.filter(QRegularExpression("^Ws")).size(), 3);
    QCOMPARE(sent.filter(QStringLiteral("&05Spec ___ ")).size(), 1);
    QCOMPARE(report.count(TableWriter::Outcome::Written), 3);
    // Every other marked cell counts as unchanged.
    QCOMPARE(report.count(TableWriter::Outcome::Unchanged), marked - 3);
    // Read before (the file is compared with it) and after (the figures read back).
    QCOMPARE(sent.count(QStringLiteral("ps")), 2);
}

// No widget is made, so a core application is enough.
QTEST_GUILESS_MAIN(TestGridWritePass)
#include "tst_gridwritepass.moc"
