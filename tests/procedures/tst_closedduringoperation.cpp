/*
 * Checks, for five procedure windows, what happens when a window is closed while its own operation
 * waits for an instrument reply. Each row names the window, an optional button that first switches
 * the output on, an optional box to fill, the button that starts the operation, the command during
 * whose exchange the window closes, and every command the instrument should receive. The close is
 * queued from the instrument's exchanged signal through the virtual clock, so it lands while the
 * operation awaits that command's answer. The session is then run out, and the test checks the
 * commands sent, the output off, normal mode, no new boxes, no override cursor and the window
 * deleted. A further minute of virtual time must send nothing more and leave the session idle.
 */
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/DateWindow.h"
#include "procedures/CalibratorOutputWindow.h"
#include "procedures/OutputCorrectionWindow.h"
#include "procedures/PowerCalWindow.h"
#include "procedures/KvAmpWindow.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// A procedure window closed while its own operation waits for the instrument: the operation
// sends nothing more, leaves the setup mode it entered, puts an output it switched on to
// standby, shows no error for what it left undone, and the window goes once it has ended.
class TestClosedDuringOperation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stopsAtItsNextExchange_data();
    void stopsAtItsNextExchange();

private:
    // Builds, shows and activates the named window and runs out what opening reads; returns null
    // for a name it does not know.
    QWidget* open(const QString& window);
    // Returns false instead of failing, so the caller's QVERIFY reports a missing or disabled
    // button.
    bool click(QWidget& window, const QString& button);
    void finish() { finishOperations(m_bench->clock, m_bench->ctx.session); }
    QStringList sent() const { return sentCommands(*m_sim); }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
};

// No window here: each row opens its own.
void TestClosedDuringOperation::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
}

// Runs out what is left, then flushes deferred deletes before the bench the windows refer to is
// destroyed.
void TestClosedDuringOperation::cleanup() {
    finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

QWidget* TestClosedDuringOperation::open(const QString& window) {
    QWidget* form = nullptr;
    if (window == QLatin1String("kV")) form = new KvAmpWindow(m_bench->ctx);
    if (window == QLatin1String("power")) form = new PowerCalWindow(m_bench->ctx);
    if (window == QLatin1String("date")) form = new DateWindow(m_bench->ctx);
    if (window == QLatin1String("correction")) form = new OutputCorrectionWindow(m_bench->ctx);
    if (window == QLatin1String("output")) form = new CalibratorOutputWindow(m_bench->ctx);
    if (!form) return nullptr;
    form->show();
    // Activation is what starts the window's opening read.
    QApplication::setActiveWindow(form);
    QCoreApplication::processEvents();
    // What opening the window reads (the kV option, the power factors, the calibrator's clock).
    finish();
    return form;
}

bool TestClosedDuringOperation::click(QWidget& window, const QString& button) {
    auto* control = window.findChild<QPushButton*>(button);
    if (!control || !control->isEnabled()) return false;
    control->click();
    return true;
}

// Where the output was on, the list ends with S1, the standby sent after the interrupted exchange;
// the date row ends with the command that leaves setup mode.
void TestClosedDuringOperation::stopsAtItsNextExchange_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("outputOn");  // the window's button that switches the output on
    QTest::addColumn<QString>("box");       // a box typed into before the click, and its text
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("closedAfter");
    QTest::addColumn<QStringList>("received");

    QTest::newRow("kV factor write, output on: no refusal reported")
        << "kV" << "Command_On" << "" << "" << "Command_SetCal_1" << "a1"
        << QStringList{"a1", "S1"};
    // Here S1 comes before the command the window closes on, and nothing follows it.
    QTest::newRow("kV AC range: no factors read, no output set")
        << "kV" << "" << "" << "" << "Command2" << "r26" << QStringList{"S1", "r26"};
    QTest::newRow("power zero point, output on")
        << "power" << "Command_OutputOn" << "" << "" << "Command_SetZero" << "B1"
        << QStringList{"B1", "S1"};
    QTest::newRow("power factor write, output on: no error box")
        << "power" << "Command_OutputOn" << "" << "" << "Command_SetCal_0" << "a1"
        << QStringList{"a1", "S1"};
    QTest::newRow("date set: the setup mode is left")
        << "date" << "" << "" << "" << "Command_SetTime" << "SYSTEM:PASSWORD 6203518"
        << QStringList{"SYSTEM:PASSWORD 6203518", "CAL:PASSWORD 0"};
    QTest::newRow("correction read: no error box")
        << "correction" << "" << "" << "" << "Command_Read" << "AC_HF_FACTOR ?"
        << QStringList{"AC_HF_FACTOR ?"};
    QTest::newRow("output setting, output on: no display read")
        << "output" << "Command_OutputOn" << "Text_SetOutput" << "1V" << "Command_SetOutput"
        << "o1V" << QStringList{"o1V", "S1"};
}

void TestClosedDuringOperation::stopsAtItsNextExchange() {
    QFETCH(QString, window);
    QFETCH(QString, outputOn);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, closedAfter);
    QFETCH(QStringList, received);

    QPointer<QWidget> form = open(window);
    QVERIFY(form);
    if (!outputOn.isEmpty()) {
        QVERIFY(click(*form, outputOn));
        finish();
        QVERIFY(m_sim->instrument().procedures()->output().on);
    }
    if (!box.isEmpty()) form->findChild<QLineEdit*>(box)->setText(text);
    m_sim->instrument().clearReceived();
    // Boxes shown while opening are not counted against the operation.
    const qsizetype boxesBefore = m_bench->dialogs.shown().size();

    // Closed as the instrument takes the command, while the window's operation waits for the
    // answer.
    bool closed = false;
    // Using form as the context drops the connection when the window is destroyed; the closed flag
    // makes the close happen once, even if the same command is exchanged again.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, form,
            [this, form, closedAfter, &closed](const QString& command) {
                if (closed || command != closedAfter) return;
                closed = true;
                // A zero delay on the virtual clock moves the close out of the signal, after the
                // instrument has taken the command; the QPointer is checked because the window may
                // already be gone.
                m_bench->clock.callAfter(0, nullptr, [form] {
                    if (form) form->close();
                });
            });
    QVERIFY(click(*form, button));
    // Busy right after the click: the operation is waiting for the instrument when the close
    // arrives.
    QVERIFY(m_bench->ctx.session.busy());
    finish();

    QVERIFY(closed);
    QCOMPARE(sent(), received);
    QVERIFY(!m_sim->instrument().procedures()->output().on);
    QCOMPARE(m_sim->instrument().mode(), SimInstrument::Mode::Normal);
    QCOMPARE(m_bench->dialogs.shown().size(), boxesBefore);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The window is deleted only once deferred deletes are flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!form);

    // Nothing of the stopped operation is left to run.
    m_bench->clock.sleep(60000);
    QCoreApplication::processEvents();
    QCOMPARE(sent(), received);
    QVERIFY(!m_bench->ctx.session.busy());
}

QTEST_MAIN(TestClosedDuringOperation)
#include "tst_closedduringoperation.moc"
