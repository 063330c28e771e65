/*
 * Drives the main window against a simulated instrument on a serial bench. It checks that each
 * procedure button opens no more than one adjustment window and that closing the main window
 * switches the output to standby. Each test gets a fresh bench, instrument and loaded main window
 * from init, and cleanup tears them down in a fixed order. The click helper finds a push button by
 * object name, presses it, then runs pending events and the bench's finishOperations so the
 * click's effects can be checked.
 */
#include "app/MainWindow.h"
#include "drivers/StartUp.h"
#include "common/MainWindowStart.h"
#include "common/Operations.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/PowerCalWindow.h"
#include "procedures/KvAmpWindow.h"
#include "sim/SimProcedures.h"

#include <QPushButton>
#include <QtTest>

// The main window's buttons open the adjustment windows, and closing the main window leaves no
// output on.
class TestProceduresMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttonsOpenOneWindowEach();
    void closingTheMainWindowPutsTheOutputToStandby();

private:
    template <typename Form>
    QList<Form*> openWindows() const {
        QList<Form*> found;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<Form*>(window); form && form->isVisible()) found << form;
        }
        return found;
    }
    void click(QWidget& window, const char* button) {
        auto* control = window.findChild<QPushButton*>(QLatin1String(button));
        // The button must exist under that object name and be enabled; the name is the failure
        // message.
        QVERIFY2(control && control->isEnabled(), button);
        control->click();
        // Queued events are delivered first, then finishOperations runs on the bench's clock and
        // session, so the checks that follow see the state after the click.
        QCoreApplication::processEvents();
        finishOperations(m_bench->clock, m_bench->ctx.session);
    }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    std::unique_ptr<MainWindow> m_main;
};

void TestProceduresMain::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    // The first load (the stored link asked) runs on the time line.
    m_main = startMainWindow(*m_bench);
    QVERIFY(m_main->loaded());
}

void TestProceduresMain::cleanup() {
    // The window goes first and its deferred deletions are flushed while the bench still exists;
    // the bench is reset last.
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

void TestProceduresMain::buttonsOpenOneWindowEach() {
    click(*m_main, "Command_KVAMP");
    // The second click must not add a window, so the count stays at one.
    click(*m_main, "Command_KVAMP");
    QCOMPARE(openWindows<KvAmpWindow>().size(), 1);
    QCOMPARE(openWindows<KvAmpWindow>().first()->windowTitle(), QStringLiteral("kV Amplifier"));

    click(*m_main, "Command_PowerCal");
    click(*m_main, "Command_PowerCal");
    QCOMPARE(openWindows<PowerCalWindow>().size(), 1);
    QCOMPARE(openWindows<PowerCalWindow>().first()->windowTitle(),
             QStringLiteral("Power Calibration"));
    // Modeless: the main window stays usable.
    QVERIFY(m_main->findChild<QPushButton*>(QStringLiteral("Command_CalFactors"))->isEnabled());
}

void TestProceduresMain::closingTheMainWindowPutsTheOutputToStandby() {
    click(*m_main, "Command_PowerCal");
    PowerCalWindow* power = openWindows<PowerCalWindow>().value(0);
    QVERIFY(power);
    click(*power, "Command_OutputOn");
    QVERIFY(m_sim->instrument().procedures()->output().on);
    // Cleared here so the comparison after close sees only what closing sent, a single S1.
    m_sim->instrument().clearReceived();

    m_main->close();
    finishOperations(m_bench->clock, m_bench->ctx.session);

    QCOMPARE(sentCommands(*m_sim), QStringList{"S1"});
    QVERIFY(!m_sim->instrument().procedures()->output().on);
}

QTEST_MAIN(TestProceduresMain)
#include "tst_procedures_main.moc"
