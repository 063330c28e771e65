/*
 * Checks how an instrument window closes while its own or another window's operation holds the
 * instrument. It also checks that a window isn't deleted under its running operation, that
 * firstShown runs once, that activated comes after the activation event, and the status line that
 * windows share. ProbeWindow is a minimal window: holdTheInstrument begins an operation on the
 * session and holds it over one second of the bench's clock, and two counters record the base's
 * calls. SerialBench supplies the context, session and clock; tests call finishOperations before
 * the checks that need the operation over.
 */
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "platform/Awaiting.h"
#include "windows/InstrumentWindow.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QAccessible>
#include <QtTest>

namespace {
// A window whose one operation holds the instrument for a second, and which counts what the
// base calls it for.
class ProbeWindow : public InstrumentWindow {
public:
    // Kind chooses a modeless window or a modal dialog.
    ProbeWindow(Context& ctx, Kind kind)
        : InstrumentWindow(ctx.session, nullptr, kind), m_ctx(ctx) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Contents"), this));
    }

    // When begin gives a false operation, the coroutine ends at once. Otherwise op stays alive
    // through the one-second delay on the bench clock, so the session stays busy until the
    // coroutine ends.
    QCoro::Task<> holdTheInstrument() {
        Operation op = session().begin(this);
        if (!op) co_return;
        co_await ClockDelay(m_ctx.clock, 1000);
    }

    // Gives the tests access to the protected showStatus.
    void write(const QString& text) { showStatus(text); }

    int firstShownCount = 0;
    int activatedCount = 0;

protected:
    // Counted so tests can check the base calls it once.
    void firstShown() override { ++firstShownCount; }
    void activated() override { ++activatedCount; }

private:
    // Held by reference, so the context must outlive the window.
    Context& m_ctx;
};

using Kind = InstrumentWindow::Kind;
// Whose operation holds the instrument.
enum class Busy { Nobody, Itself, Another };
}  // namespace

Q_DECLARE_METATYPE(InstrumentWindow::Kind)
Q_DECLARE_METATYPE(Busy)

class TestInstrumentWindow : public QObject {
    Q_OBJECT
private slots:
    void escape_data();
    void escape();
    void closedDuringItsOperation_data();
    void closedDuringItsOperation();
    void closedWhileIdle_data();
    void closedWhileIdle();
    void shownAgainBeforeItWasUnloaded();
    void firstShownOnce();
    void statusLine();
};

void TestInstrumentWindow::escape_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Busy>("busy");
    QTest::addColumn<bool>("closes");
    QTest::newRow("window of its own, idle: closes") << Kind::Modeless << Busy::Nobody << true;
    // Only a modeless window whose own operation runs stays open on Escape.
    QTest::newRow("window of its own, its operation runs: stays")
        << Kind::Modeless << Busy::Itself << false;
    QTest::newRow("window of its own, another window's operation runs: closes")
        << Kind::Modeless << Busy::Another << true;
    QTest::newRow("dialog: closes") << Kind::Modal << Busy::Nobody << true;
}

void TestInstrumentWindow::escape() {
    QFETCH(Kind, kind);
    QFETCH(Busy, busy);
    QFETCH(bool, closes);
    SerialBench bench;
    // QPointer, because the window may delete itself when it closes; the pointer then reads null.
    const QPointer<ProbeWindow> window = new ProbeWindow(bench.ctx, kind);
    ProbeWindow other(bench.ctx, Kind::Modeless);
    window->show();
    QSignalSpy closing(window.data(), &InstrumentWindow::windowClosing);
    // The coroutine runs up to its delay and returns, leaving the operation held.
    if (busy == Busy::Itself) window->holdTheInstrument();
    if (busy == Busy::Another) other.holdTheInstrument();
    QCOMPARE(bench.ctx.session.busy(), busy != Busy::Nobody);

    QTest::keyClick(window.data(), Qt::Key_Escape);

    QCOMPARE(window->isVisible(), !closes);
    QCOMPARE(closing.count(), closes ? 1 : 0);
    // Ends the held operation, so that the second Escape can close the window.
    finishOperations(bench.clock, bench.ctx.session);
    // Once its operation has ended, Escape closes it.
    if (!closes) {
        QTest::keyClick(window.data(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }
    // Deferred deletions run first; if the window deleted itself, the pointer is null and the
    // delete does nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
}

void TestInstrumentWindow::closedDuringItsOperation_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("hiddenAtOnce");
    QTest::newRow("window of its own: hidden at once") << Kind::Modeless << true;
    QTest::newRow("dialog: up until the operation has unwound") << Kind::Modal << false;
}

void TestInstrumentWindow::closedDuringItsOperation() {
    QFETCH(Kind, kind);
    QFETCH(bool, hiddenAtOnce);
    SerialBench bench;
    QPointer<ProbeWindow> window = new ProbeWindow(bench.ctx, kind);
    window->show();
    QSignalSpy closing(window.data(), &InstrumentWindow::windowClosing);
    QSignalSpy finished(window.data(), &QDialog::finished);
    // A dialog is deleted by whoever opened it, once it has finished.
    if (kind == Kind::Modal)
        connect(window.data(), &QDialog::finished, window.data(), &QObject::deleteLater);
    window->holdTheInstrument();
    QVERIFY(bench.ctx.session.busy());

    // A modeless window hides at once and emits windowClosing; a dialog stays up and emits nothing
    // until the operation ends.
    window->close();
    QCOMPARE(window->isVisible(), !hiddenAtOnce);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(closing.count(), hiddenAtOnce ? 1 : 0);
    // Running deferred deletions now shows the window isn't destroyed while its operation still
    // runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(window, "deleted under its own operation");

    // Once the operation ends, both kinds are deleted, each has emitted windowClosing once, and
    // only the dialog has emitted finished.
    finishOperations(bench.clock, bench.ctx.session);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    QCOMPARE(closing.count(), 1);
    QCOMPARE(finished.count(), kind == Kind::Modal ? 1 : 0);
}

void TestInstrumentWindow::closedWhileIdle_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("window of its own") << Kind::Modeless;
    QTest::newRow("dialog") << Kind::Modal;
}

void TestInstrumentWindow::closedWhileIdle() {
    QFETCH(Kind, kind);
    SerialBench bench;
    ProbeWindow window(bench.ctx, kind);
    window.show();
    QSignalSpy closing(&window, &InstrumentWindow::windowClosing);

    // With no operation running, both kinds close at once and emit windowClosing once.
    window.close();

    QVERIFY(!window.isVisible());
    QCOMPARE(closing.count(), 1);
}

void TestInstrumentWindow::shownAgainBeforeItWasUnloaded() {
    SerialBench bench;
    QPointer<ProbeWindow> window = new ProbeWindow(bench.ctx, Kind::Modeless);
    window->show();
    window->holdTheInstrument();
    window->close();

    // Shown again before its operation ends, the window must survive the deferred deletions and
    // stay visible.
    window->show();
    finishOperations(bench.clock, bench.ctx.session);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(window);
    QVERIFY(window->isVisible());
    delete window;
}

void TestInstrumentWindow::firstShownOnce() {
    SerialBench bench;
    ProbeWindow window(bench.ctx, Kind::Modeless);
    QCOMPARE(window.firstShownCount, 0);
    window.show();
    // Hiding and showing again doesn't repeat firstShown.
    window.hide();
    window.show();
    QCOMPARE(window.firstShownCount, 1);

    // The activation is handled first; the window hears of it afterwards.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    QCOMPARE(window.activatedCount, 0);
    // activated runs only once queued events are processed.
    QCoreApplication::processEvents();
    QCOMPARE(window.activatedCount, 1);
}

void TestInstrumentWindow::statusLine() {
    SerialBench bench;
    ProbeWindow window(bench.ctx, Kind::Modeless);
    window.show();
    QLabel* line = window.statusLine();
    QCOMPARE(line->objectName(), QStringLiteral("StatusLine"));
    // Under the window's own controls.
    QWidget* footer = line->parentWidget();
    // The footer holding the line is the last item in the window's layout.
    QCOMPARE(window.layout()->indexOf(footer), window.layout()->count() - 1);

    // The link in use, from the start.
    bench.ctx.CurrentDriver->setSerialPort(&bench.DVM1Comm);
    // Once the serial port is chosen and the link refreshed, the line starts with RS232 and the
    // port's device name.
    bench.ctx.session.refreshLink();
    const QString link = QStringLiteral("RS232 ") + bench.ctx.DVM1Comm.deviceName();
    QVERIFY(line->isVisible());
    QVERIFY2(line->text().startsWith(link), qPrintable(line->text()));
    // A screen reader reads what the line says, not a name in its place.
    QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), line->text());

    // What the window's operation ended with, after it; every window shows the same line.
    ProbeWindow other(bench.ctx, Kind::Modeless);
    other.show();
    window.write(QStringLiteral("Module rebooting"));
    // Status text is appended after a middle dot, and the second window's line shows the same
    // text.
    QVERIFY(line->text().endsWith(QStringLiteral(" · Module rebooting")));
    QCOMPARE(other.statusLine()->text(), line->text());

    window.write(QString());
    // An empty status removes the earlier text from the line.
    QVERIFY(!line->text().contains(QStringLiteral("Module rebooting")));
}

QTEST_MAIN(TestInstrumentWindow)
#include "tst_instrumentwindow.moc"
