/*
 * Drives the main window and its modal options window against a simulated instrument that answers
 * on serial port 1 and at GPIB address 15. The tests check the connection text, the status bar and
 * the stored settings after the technician changes the link. Each test builds a SimulatedRun and
 * loads the window with showAndLoad. It then calls inOptions, which queues its work on a
 * zero-delay timer before the opening click, so the work runs while the options window is up.
 * click and inOptions both run the virtual clock through finishOperations until the session is
 * idle, so every check after them sees finished exchanges.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/MainWindow.h"
#include "drivers/StartUp.h"
#include "common/MainWindowStart.h"
#include "common/GpibBench.h"
#include "common/Operations.h"
#include "common/WindowProbe.h"
#include "locate/OptionsWindow.h"
#include "platform/WindowHelpers.h"
#include "sim/SimInstrument.h"

namespace {
// A click returns at its operation's first wait: the time line runs on until the session is
// free again.
void click(SerialBench& bench, QWidget& window, const char* button) {
    child<QAbstractButton>(window, button)->click();
    // Without this the checks after a click would see an exchange still half done on the virtual
    // clock.
    finishOperations(bench.clock, bench.ctx.session);
}

// The box is looked up by object name, and its lines are joined with CRLF, as the expected texts
// below show.
QString textOf(QWidget& window, const char* box) { return child<CrLfTextBox>(window, box)->text(); }

QString key(const char* name) { return QString::fromLatin1(name); }

// The instrument of --simulate: on serial port 1 and at GPIB address 15.
struct SimulatedRun {
    // Members are built in declaration order, bench first, so instrumentOn can already be called
    // on it here.
    SimulatedRun() : simulation(bench.instrumentOn(1)) {
        simulation.installOnGpib(bench.bus);
        // Runs last, once the instrument is reachable on both the serial port and the bus, so the
        // driver is picked with both links in place.
        SelectDriverFromSettings(bench.ctx);
    }
    GpibBench bench;
    // Bound once to what instrumentOn returned; a reference, so it is never reseated.
    Simulation& simulation;
};

// Opens the options window the way the technician does and works in it while it is modal.
// Returns whether the window was there, modal, when the work began.
bool inOptions(SerialBench& bench, const std::function<void()>& open,
               const std::function<void(OptionsWindow&)>& work) {
    // Stays false when no OptionsWindow is the active modal widget as the timer fires, which makes
    // the caller's QVERIFY fail.
    bool seen = false;
    // Ties the timer to this call, so that it cannot fire later when no window opened.
    QObject scope;
    // Queued before open(), so it fires on the first event processing after the window has been
    // shown.
    QTimer::singleShot(0, &scope, [&] {
        auto* options = qobject_cast<OptionsWindow*>(QApplication::activeModalWidget());
        // No options window open: nothing to work on, and seen stays false.
        if (!options) return;
        seen = options->isModal() && options->isVisible();
        work(*options);
        // Work that leaves the window open gets it cancelled, so no modal window outlasts this
        // call.
        if (options->isVisible()) click(bench, *options, "Command_Cancel");
    });
    open();
    // The window opens modal over the main window and the click returns at once: the work
    // runs from the event loop, and the window is deleted once closed.
    QCoreApplication::processEvents();
    // Runs out anything the work or the cancel started, so the caller checks settled state.
    finishOperations(bench.clock, bench.ctx.session);
    // Flushes pending deferred deletions now, so a closed options window is already gone when the
    // caller checks; the QPointer check in refusedRegistrationEndsTheProgram depends on this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seen;
}
}  // namespace

class TestFormMainOptions : public QObject {
    Q_OBJECT
private slots:
    void technicianMovesTheCalibratorToGpib();
    void menuRefreshesTheStatusBeforeOpening();
    void refusedRegistrationEndsTheProgram();
};

// The first options session moves interface 1 to GPIB and locates it at address 15. The second
// session sets a new address of 7. Get Info must then reach the instrument at 7 only, and leave no
// port or descriptor open.
void TestFormMainOptions::technicianMovesTheCalibratorToGpib() {
    SimulatedRun run;
    GpibBench& bench = run.bench;
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    QCOMPARE(textOf(form, "Text_ConnectionStatus"),
             QStringLiteral("Belvoraxen 2600\r\nRS232 Port 1"));

    // The answer is queued before the click whose operation shows the box.
    bench.dialogs.answerNext(MsgResult::Yes);
    QVERIFY(inOptions(bench, [&] { click(bench, form, "Command_SetupSerial"); },
                      [&](OptionsWindow& options) {
                          click(bench, options, "Option_DVM1_Interface_1");
                          click(bench, options, "Command_DVM1_Locate_0");
                          click(bench, options, "Command_OK");
                      }));
    QCOMPARE(textOf(form, "Text_ConnectionStatus"),
             QStringLiteral("Belvoraxen 2600\r\nGPIB Address 15"));
    // The status bar follows the change of link at once: no RS232 left in it.
    const QString status = child<QLabel>(form, "SessionStatus")->text();
    QVERIFY2(status.startsWith(QStringLiteral("GPIB 15")), qPrintable(status));
    // Both the interface choice and the address found by the locate are stored in settings.
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_Interface)), QStringLiteral("GPIB"));
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_GPIBPort)), QStringLiteral("15"));

    // Ok answers the box that the address change shows, whose text is checked below.
    bench.dialogs.answerNext(MsgResult::Ok);
    QVERIFY(inOptions(bench, [&] { click(bench, form, "Command_SetupSerial"); },
                      [&](OptionsWindow& options) {
                          QComboBox* next = child<QComboBox>(options, "Combo_GPIB_NewAddress");
                          // Selects the entry whose text is 7 rather than relying on its position
                          // in the list.
                          next->setCurrentIndex(next->findText(QStringLiteral("7")));
                          click(bench, options, "Command_SetGPIB");
                          click(bench, options, "Command_OK");
                      }));
    QCOMPARE(bench.dialogs.shown().last().text, QStringLiteral("GPIB Address changed to 7"));
    QCOMPARE(textOf(form, "Text_ConnectionStatus"),
             QStringLiteral("Belvoraxen 2600\r\nGPIB Address 7"));
    QVERIFY(child<QLabel>(form, "SessionStatus")->text().startsWith(QStringLiteral("GPIB 7")));
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_GPIBPort)), QStringLiteral("7"));

    // Clears earlier traffic, so received() holds only the Get Info exchange.
    run.simulation.instrument().clearReceived();
    click(bench, form, "Command_GetInfo");
    // The last write to address 7 on the bus is the bare T command.
    QCOMPARE(bench.bus.writesTo(7).last(), QByteArray("T"));
    QCOMPARE(run.simulation.instrument().received(), QStringList{QStringLiteral("T")});
    const QStringList lines = textOf(form, "Text_Info").split(QStringLiteral("\r\n"));
    QVERIFY2(lines.size() >= 6, qPrintable(lines.join(u'|')));
    QCOMPARE(lines.at(0), QStringLiteral("Version :2.14"));
    QCOMPARE(lines.at(2), QStringLiteral("Model :2614"));
    QCOMPARE(lines.at(5), QStringLiteral("*0"));
    // After the exchange, neither the serial port nor any GPIB descriptor is left open.
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

void TestFormMainOptions::menuRefreshesTheStatusBeforeOpening() {
    SimulatedRun run;
    GpibBench& bench = run.bench;
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    // Changes the driver directly, so the connection text is stale until something refreshes it.
    bench.ctx.CurrentDriver->useLink(LinkKind::Gpib);
    bench.ctx.CurrentDriver->setGpibAddress(9);

    QString shownWhileOpen;
    QVERIFY(
        inOptions(bench, [&] { child<QAction>(form, "MenuOptionsOptions")->trigger(); },
                  [&](OptionsWindow&) { shownWhileOpen = textOf(form, "Text_ConnectionStatus"); }));
    QCOMPARE(shownWhileOpen, QStringLiteral("Belvoraxen 2600\r\nGPIB Address 9"));
}

void TestFormMainOptions::refusedRegistrationEndsTheProgram() {
    SimulatedRun run;
    GpibBench& bench = run.bench;
    // Scripts the bus's registration answer as 3, which this test expects to be refused.
    bench.bus.scriptRegistration({3});
    MainWindow form(bench.ctx);
    showAndLoad(bench, form);
    QSignalSpy closed(&form, &MainWindow::closed);
    QPointer<OptionsWindow> options;

    QVERIFY(inOptions(bench, [&] { click(bench, form, "Command_SetupSerial"); },
                      [&](OptionsWindow& window) {
                          options = &window;
                          click(bench, window, "Option_DVM1_Interface_1");
                          click(bench, window, "Command_DVM1_Locate_0");
                          // The refusal has already closed the options window inside the locate
                          // click.
                          QVERIFY(!window.isVisible());
                      }));

    QCOMPARE(closed.count(), 1);
    QVERIFY(!form.isVisible());
    // The QPointer is null, so the options window was deleted and not merely hidden.
    QVERIFY(!options);
    QCOMPARE(bench.dialogs.shown().size(), 1);
    QCOMPARE(bench.dialogs.shown().first().text,
             QStringLiteral("Unable to register GPIB thread globals. Quitting the Program!"));
    // Registration is undone exactly once, and no other call is left recorded on the bus.
    QCOMPARE(bench.bus.unregisterCalls(), 1);
    QVERIFY(bench.bus.calls().isEmpty());
    // The MainLeft setting was still written on the way out.
    QVERIFY(bench.settings.contains(key(SettingsKeys::MainLeft)));
    QVERIFY(bench.ctx.gpib.ended());
}

QTEST_MAIN(TestFormMainOptions)
#include "tst_formmain_options.moc"
