/*
 * Tests the calibration history window against a simulated calibrator whose time and serial
 * traffic run on a virtual clock. init builds a fresh bench with one instrument and a shown
 * window, and cleanup tears both down, so no state carries between tests. Most tests script the
 * simulator's CALIBRATION:HISTORY reply first, then call activate() so the window reads, and only
 * then inspect the event list, the ranges list, the timeline chart or the layout. A second
 * always-shown window lets activation be moved away and back on demand.
 */
#include "common/BlockingExchanges.h"
#include "caldata/CalHistoryWindow.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "platform/WindowHelpers.h"
#include "sim/SimInstrument.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QScatterSeries>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {
// Gathers each item's text in row order; an empty widget gives an empty list.
QStringList linesOf(const QListWidget* list) {
    QStringList lines;
    for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
    return lines;
}


// A three-event reply, oldest first and closed by the acknowledgement line, that tests put in
// place of the simulator's own history.
const QString ThreeEvents = QStringLiteral(
    "DATE 16-MAY-2022 09:12\r\nRANGE 1,3\r\n"
    "DATE 22-MAY-2023 14:40\r\nRANGE 21\r\n"
    "DATE 03-JUN-2024 10:05\r\nRANGE 41,135\r\n*0\r\n");
}  // namespace

// The calibration history window against the simulated calibrator, on virtual time.
class TestCalHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openingListsTheEventsNewestFirst();
    void clickingAnEventShowsItsRanges();
    void replies_data();
    void replies();
    void activationReadsAgainAndShowsANewCalibration();
    void updateReadsAgain();
    void noSecondReadDuringARead();
    void timelinePlacesTheDatedEventsInOrder();
    void resizing_data();
    void resizing();
    void exitDuringTheReadClosesOnceItIsOver();
    void captions_data();
    void captions();

private:
    // Makes the window the active one, as a click on it would, and lets the activation run.
    void activate();
    QStringList sent() const;
    QListWidget* events() const;
    QListWidget* ranges() const;

    // Owns the simulated bench; it is replaced in every init, so nothing from one test reaches the
    // next.
    std::unique_ptr<SerialBench> m_bench;
    // Points into m_bench, so it is valid only until cleanup resets the bench.
    Simulation* m_sim = nullptr;
    // Turns null once the window is destroyed, which exitDuringTheReadClosesOnceItIsOver checks
    // after deferred deletion.
    QPointer<CalHistoryWindow> m_form;
    // Another shown window that activation can be moved to, so that switching back to the form
    // counts as a fresh activation.
    QWidget m_elsewhere;
};

void TestCalHistory::initTestCase() {
    // The expected dates such as "03-Jun-24" are written for this locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    m_elsewhere.show();
}

void TestCalHistory::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    // Instrument 1's port is attached to the driver before the window exists and can start a read.
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_form = new CalHistoryWindow(m_bench->ctx);
    m_form->show();
}

void TestCalHistory::cleanup() {
    // The window goes before the bench whose context it was built from; deleting a null QPointer
    // does nothing.
    delete m_form;
    m_bench.reset();
}

// Going through the other window makes activation happen even when the form is already active.
// processEvents delivers each change, and finishOperations then runs the virtual clock until the
// session's operations are done.
void TestCalHistory::activate() {
    QApplication::setActiveWindow(&m_elsewhere);
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(m_form);
    QCoreApplication::processEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
}

QStringList TestCalHistory::sent() const { return sentCommands(*m_sim); }

QListWidget* TestCalHistory::events() const {
    return m_form->findChild<QListWidget*>(QStringLiteral("List_CalEvents"));
}

QListWidget* TestCalHistory::ranges() const {
    return m_form->findChild<QListWidget*>(QStringLiteral("ListView1"));
}

// With no scripted reply the simulator reports four events. The newest is selected and its sixteen
// ranges are shown, and the read leaves no override cursor behind.
void TestCalHistory::openingListsTheEventsNewestFirst() {
    activate();
    QCOMPARE(sent(), QStringList{"CALIBRATION:HISTORY"});
    QCOMPARE(linesOf(events()), (QStringList{"11-Jun-25", "03-Jun-24", "22-May-23", "16-May-22"}));
    QCOMPARE(events()->currentRow(), 0);
    QVERIFY(events()->item(0)->isSelected());
    // The newest event calibrated the DC and AC voltage and the AC current ranges.
    const QStringList shown = linesOf(ranges());
    QCOMPARE(shown.size(), 16);
    QCOMPARE(shown.first(), QStringLiteral("200mv DC (1)"));
    QCOMPARE(shown.at(5), QStringLiteral("200mV AC (21)"));
    QCOMPARE(shown.last(), QStringLiteral("30A AC (36)"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestCalHistory::clickingAnEventShowsItsRanges() {
    m_sim->instrument().addCommand(QStringLiteral("CALIBRATION:HISTORY"), answering(ThreeEvents));
    activate();
    QCOMPARE(linesOf(events()), (QStringList{"03-Jun-24", "22-May-23", "16-May-22"}));
    QCOMPARE(linesOf(ranges()), (QStringList{"0R (41)", "Adapter (135)"}));

    // Clicks the centre of the item's rectangle on the viewport, the way a user selects a row.
    const auto click = [this](int line) {
        QListWidget* list = events();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(line)).center());
    };
    click(2);
    QCOMPARE(linesOf(ranges()), (QStringList{"200mv DC (1)", "20V DC (3)"}));
    click(1);
    QCOMPARE(linesOf(ranges()), QStringList{"200mV AC (21)"});
    // From row 1, Up moves to row 0, so keyboard selection refreshes the ranges too.
    QTest::keyClick(events(), Qt::Key_Up);
    QCOMPARE(linesOf(ranges()), (QStringList{"0R (41)", "Adapter (135)"}));
    // Changing the selection shows stored ranges; only the first read reaches the instrument.
    QCOMPARE(sent().size(), 1);
}

void TestCalHistory::replies_data() {
    QTest::addColumn<QString>("reply");  // none: the instrument stays silent
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("rangesShown");
    // Replies with no dated event leave a single " --- " line and an empty ranges list.
    QTest::newRow("no answer") << QString() << QStringList{" --- "} << QStringList{};
    QTest::newRow("acknowledgement only") << "*0\r\n" << QStringList{" --- "} << QStringList{};
    QTest::newRow("ranges without a date are never shown")
        << "RANGE 1,2\r\n*0\r\n" << QStringList{" --- "} << QStringList{};
    // An ISO date is still read as 12-Mar-25, while "not set" shows as " --- ". The undated event
    // comes last in the reply, so it is listed first and selected, and ranges 2 and 3 are what
    // appear.
    QTest::newRow("a date that is no date still shows its ranges")
        << "DATE 2025-03-12\r\nRANGE 4\r\nDATE not set\r\nRANGE 2,3\r\n*0\r\n"
        << QStringList{" --- ", "12-Mar-25"} << QStringList{"2V DC (2)", "20V DC (3)"};
    // Keywords are taken in any case, the repeated 5 is shown once, and 0 and 149 are dropped.
    QTest::newRow("lower case, repeats, 0 and 149")
        << "date 12/03/2025\r\nrange 1, 5, 5, 148, 149, 0\r\n*0\r\n" << QStringList{"12-Mar-25"}
        << QStringList{"200mv DC (1)", "1kV DC (5)", "Unused (148)"};
    // Fractions are checked once rounded: no range 149, no range 0.
    QTest::newRow("fractions that round out of the ranges")
        << "DATE 12/03/2025\r\nRANGE 148.6, 0.4, 0.6, 148.4\r\n*0\r\n"
        << QStringList{"12-Mar-25"} << QStringList{"200mv DC (1)", "Unused (148)"};
}

void TestCalHistory::replies() {
    QFETCH(QString, reply);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, rangesShown);
    // A null string stands for silence, which keeps it apart from any text reply.
    if (reply.isNull()) {
        m_sim->serialLine().setFault(SimFault::Silent);
    } else {
        m_sim->instrument().addCommand(QStringLiteral("CALIBRATION:HISTORY"), answering(reply));
    }
    activate();
    QCOMPARE(linesOf(events()), lines);
    QCOMPARE(linesOf(ranges()), rangesShown);
    // The cursor is restored even when the read ends without an answer.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestCalHistory::activationReadsAgainAndShowsANewCalibration() {
    activate();
    // A factor written meanwhile, from the calibration factors window or elsewhere.
    {
        // The operation ends with this block, so the write is finished before the next activation.
        Operation op = m_bench->ctx.session.begin(this);
        QVERIFY(Blocking::enterCalibration(op));
        QVERIFY(Blocking::send(op, QStringLiteral("CALIBRATION:SETCAL 0,2,15"), true, 10, 1).accepted());
        QVERIFY(Blocking::leave(op));
    }
    // Clears what has been received, so sent() holds only what the second activation sends.
    m_sim->instrument().clearReceived();

    activate();

    QCOMPARE(sent(), QStringList{"CALIBRATION:HISTORY"});
    // The write adds a fifth event, placed at the top of the list, and its only range is 2.
    QCOMPARE(events()->count(), 5);
    QCOMPARE(events()->item(0)->text(), QStringLiteral("07-Dec-26"));
    QCOMPARE(linesOf(ranges()), QStringList{"2V DC (2)"});
}

// The Update button reads again without any activation, and the three-event reply replaces the
// four events.
void TestCalHistory::updateReadsAgain() {
    activate();
    m_sim->instrument().addCommand(QStringLiteral("CALIBRATION:HISTORY"), answering(ThreeEvents));
    m_form->findChild<QPushButton*>(QStringLiteral("Command_Update"))->click();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    QCOMPARE(sent(), (QStringList{"CALIBRATION:HISTORY", "CALIBRATION:HISTORY"}));
    QCOMPARE(events()->count(), 3);
}

void TestCalHistory::noSecondReadDuringARead() {
    QString shownDuringRead;
    // At the first history exchange, this records what the list shows and schedules an Update
    // click and a re-activation while the read is still open. The isEmpty check keeps any later
    // exchange from recording again.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form, [&](const QString& command) {
        if (command != QLatin1String("CALIBRATION:HISTORY") || !shownDuringRead.isEmpty()) return;
        shownDuringRead = linesOf(events()).join(u'|');
        m_bench->clock.callAfter(0, nullptr, [this] {
            m_form->findChild<QPushButton*>(QStringLiteral("Command_Update"))->click();
            QApplication::setActiveWindow(&m_elsewhere);
            QApplication::setActiveWindow(m_form);
        });
    });
    activate();
    // Lets any activation left pending by the scheduled callback be handled before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(shownDuringRead, QStringLiteral("Loading ..."));
    // Neither the click nor the activation started a second read, and the first read's four events
    // stand.
    QCOMPARE(sent(), QStringList{"CALIBRATION:HISTORY"});
    QCOMPARE(events()->count(), 4);
}

void TestCalHistory::timelinePlacesTheDatedEventsInOrder() {
    // Out of order, one date that is no date, one event at the same time as another.
    m_sim->instrument().addCommand(
        QStringLiteral("CALIBRATION:HISTORY"),
        answering(QStringLiteral("DATE 03-JUN-2024 10:05\r\nRANGE 41,135\r\n"
                                 "DATE 16-MAY-2022 09:12\r\nRANGE 1,3,5\r\n"
                                 "DATE NEVER\r\nRANGE 7\r\n"
                                 "DATE 22-MAY-2023 14:40\r\nRANGE 21\r\n"
                                 "DATE 16-MAY-2022 09:12\r\n*0\r\n")));
    activate();
    const auto* view = m_form->findChild<QChartView*>(QStringLiteral("ChartTimeline"));
    QVERIFY(view);
    QCOMPARE(view->chart()->series().size(), 1);
    const auto* points = qobject_cast<QScatterSeries*>(view->chart()->series().first());
    QVERIFY(points);
    // The local time as milliseconds since the epoch, taken as a double so it compares with the x
    // of each point.
    const auto at = [](const char* iso) {
        return double(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate)
                          .toMSecsSinceEpoch());
    };
    // Oldest first, each as high as its ranges; the event without a date has no place.
    const QList<QPointF> expected{{at("2022-05-16T09:12"), 3},
                                  {at("2022-05-16T09:12"), 0},
                                  {at("2023-05-22T14:40"), 1},
                                  {at("2024-06-03T10:05"), 2}};
    // Equal times keep reply order: the first 16-May-22 event, with ranges 1, 3 and 5, has height
    // 3 and comes before the later one with no ranges, at 0.
    QCOMPARE(points->points(), expected);
    // The list beside it stays as it was: newest first, the undated event among them.
    QCOMPARE(linesOf(events()),
             (QStringList{"16-May-22", "22-May-23", " --- ", "16-May-22", "03-Jun-24"}));
}

void TestCalHistory::resizing_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("wide and tall, with the timeline") << QSize(900, 700);
    QTest::newRow("small") << QSize(300, 200);
}

// Checks placement against twip offsets converted to pixels. When the width is no more than
// twipsToPixels(7800), the timeline share is 0 and the chart is hidden.
void TestCalHistory::resizing() {
    QFETCH(QSize, size);
    m_form->resize(size);
    const QWidget* update = m_form->findChild<QPushButton*>(QStringLiteral("Command_Update"));
    const QWidget* exit = m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"));
    // The lists keep the window's drawn width; the timeline has the rest. The status line
    // takes its room at the bottom; the rest keeps its place above it.
    const int footer = m_form->statusLine()->parentWidget()->height();
    // A zero footer would let the bottom-anchored checks below pass without testing the status
    // line.
    QVERIFY(footer > 0);
    const int timeline = std::max(size.width() - twipsToPixels(7800), 0);
    const auto* view = m_form->findChild<QChartView*>(QStringLiteral("ChartTimeline"));
    QCOMPARE(view->isVisibleTo(m_form), timeline > 0);
    if (timeline > 0) QCOMPARE(view->x(), size.width() - timeline);
    QCOMPARE(ranges()->width(),
             size.width() - timeline - events()->width() - twipsToPixels(1200));
    QCOMPARE(ranges()->height(), size.height() - footer - twipsToPixels(1600));
    QCOMPARE(events()->height(), size.height() - footer - twipsToPixels(1600));
    // Both buttons keep a fixed distance above the footer at any height.
    QCOMPARE(update->y(), size.height() - footer - twipsToPixels(600));
    QCOMPARE(exit->y(), size.height() - footer - twipsToPixels(600));
}

void TestCalHistory::exitDuringTheReadClosesOnceItIsOver() {
    // Every exchange schedules an Exit click, so the exit arrives while the read is in progress.
    connect(&m_sim->instrument(), &SimInstrument::exchanged, m_form, [this](const QString&) {
        m_bench->clock.callAfter(0, nullptr, [this] {
            m_form->findChild<QPushButton*>(QStringLiteral("Command_Exit"))->click();
        });
    });
    // Starts the read directly, with no activation.
    m_form->UpdateCalibrationEvents();
    finishOperations(m_bench->clock, m_bench->ctx.session);
    // Exit hides the window but does not destroy it while the read runs, and the read still fills
    // in four events.
    QVERIFY(m_form);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(events()->count(), 4);
    // Delivering the deferred deletes destroys the window; the QPointer turns null and cleanup's
    // delete does nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_form);
}

void TestCalHistory::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "Form_CalHistory" << "Calibration History";
    QTest::newRow("Date label") << "Label_Date" << "Date";
    QTest::newRow("Ranges label") << "Label_Ranges" << "Ranges Calibrated";
    QTest::newRow("Update") << "Command_Update" << "Update";
    QTest::newRow("Exit") << "Command_Exit" << "Exit";
    // Each list is expected to carry the caption of the label above it.
    QTest::newRow("events list") << "List_CalEvents" << "Date";
    QTest::newRow("ranges list") << "ListView1" << "Ranges Calibrated";
}

void TestCalHistory::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    verifyCaption(*m_form, control, caption);
}

QTEST_MAIN(TestCalHistory)
#include "tst_calhistory.moc"
