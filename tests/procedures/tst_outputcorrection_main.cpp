/*
 * Checks, with the simulated instrument on virtual time, that pressing the main window's
 * Correction Factors button twice leaves exactly one visible output correction window. It also
 * checks that this window is modeless and that the button stays enabled afterwards.
 */
#include <QPushButton>
#include <QtTest>

#include "app/MainWindow.h"
#include "drivers/StartUp.h"
#include "common/SerialBench.h"
#include "procedures/OutputCorrectionWindow.h"

// The main window's "Correction Factors" button opens the output correction window, once.
class TestOutputCorrectionMain : public QObject {
    Q_OBJECT
private slots:
    void buttonOpensOneWindow();
};

void TestOutputCorrectionMain::buttonOpensOneWindow() {
    SerialBench bench;
    bench.instrumentOn(1);
    SelectDriverFromSettings(bench.ctx);
    auto main = std::make_unique<MainWindow>(bench.ctx);
    main->show();
    // The first load (the stored link asked) runs on the time line.
    bench.clock.runUntil([&] { return main->loaded(); });
    QVERIFY(main->loaded());

    auto* button = main->findChild<QPushButton*>(QStringLiteral("Command_CorrectionFactors"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Correction Factors"));
    // Two presses: the second one must not add a second visible window, and the button must still
    // be enabled before each press.
    for (int click = 0; click < 2; ++click) {
        QVERIFY(button->isEnabled());
        button->click();
        QCoreApplication::processEvents();
    }
    QList<OutputCorrectionWindow*> open;
    // Scans every top-level widget and counts only visible output correction windows, so a
    // duplicate or a hidden leftover would change the count.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<OutputCorrectionWindow*>(window); form && form->isVisible())
            open << form;
    }
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first()->windowTitle(), QStringLiteral("Output Correction"));
    // Modeless: the main window stays usable.
    QVERIFY(!open.first()->isModal());
    QVERIFY(button->isEnabled());

    // Destroys the main window and flushes its deferred deletions while the bench, declared first
    // and so destroyed last, still exists.
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestOutputCorrectionMain)
#include "tst_outputcorrection_main.moc"
