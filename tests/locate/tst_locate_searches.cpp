/*
 * Runs the search objects directly against GpibBench, which holds both the serial port table and
 * the simulated GPIB bus. The objects tested are listSerialPorts, SerialProbe, AutoLocateSearch,
 * FindDmmSearch, GpibBusScan and GpibAddressChange. Each runs under an Operation begun on
 * bench.ctx.session and is awaited on the bench clock with Awaiting::finish. put fills a port
 * according to a PortKind, and ScriptedDialogs answers message boxes from a queue and records
 * every box shown. Outcomes are read from signal spies, the instruments' received lines, the bus's
 * write log and open descriptor count, and the stored settings. Cancels and stops are raised from
 * inside an exchange through whenAskedWhoItIs, so each test sees what the search does at its next
 * step.
 */
#include <QSignalSpy>
#include <QtTest>

#include "common/Finish.h"
#include "common/GpibBench.h"
#include "common/ScriptedDialogs.h"
#include "common/WhenAsked.h"
#include "link/SerialLink.h"
#include "locate/GpibSearches.h"
#include "locate/LinkOptions.h"
#include "locate/SerialPorts.h"
#include "locate/SerialSearches.h"
#include "platform/Awaiting.h"
#include "sim/SimInstrument.h"
#include "sim/SimSerialLine.h"

// The searches of the location windows without a window: on virtual time, against the
// simulated instrument behind the port table and on the simulated GPIB bus.

namespace {
// The identifications the simulated instruments answer with, used to build expected log and box
// texts.
const QString Id2614 = QStringLiteral("Belvoraxen,2614,SIM00001,2.14");
const QString Id4718 = QStringLiteral("Belvoraxen,4718,SIM00003,1.27");

QString key(const char* name) { return QString::fromLatin1(name); }

// Texts of every message box shown, in the order shown.
QStringList boxTexts(const ScriptedDialogs& dialogs) {
    QStringList texts;
    for (const MessageBoxRequest& box : dialogs.shown()) texts << box.text;
    return texts;
}

// The first argument of every emission the spy caught, in order.
QStringList texts(const QSignalSpy& spy) {
    QStringList lines;
    for (const QList<QVariant>& arguments : spy) lines << arguments.at(0).toString();
    return lines;
}

enum class PortKind { Empty, Silent, Echoing, Calibrator, ReferenceMeter, Unopenable };
using PortKinds = QMap<int, PortKind>;  // what sits behind each port number

// Empty installs nothing, so that port number does not exist at all. Silent installs a port with
// nothing behind it, which never answers. The remaining kinds install an instrument, or a port
// that cannot be opened.
void put(GpibBench& bench, int port, PortKind kind) {
    switch (kind) {
        case PortKind::Empty:
            break;
        case PortKind::Silent:
            bench.emptyPortOn(port);
            break;
        case PortKind::Echoing:
            bench.instrumentOn(port).serialLine().setFault(SimSerialLine::Fault::Echo);
            break;
        case PortKind::Calibrator:
            bench.instrumentOn(port);
            break;
        case PortKind::ReferenceMeter:
            bench.instrumentOn(port, SimFamily::Ref4718);
            break;
        case PortKind::Unopenable:
            // The system names the device, but it does not open (busy, no permission).
            bench.ports.setPort(port, SerialBench::devicePath(port), [] { return nullptr; });
            break;
    }
}
}  // namespace

Q_DECLARE_METATYPE(PortKind)

class TestLocateSearches : public QObject {
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void probeWakesTheLineBeforeItAsks();

    void autoLocateLog_data();
    void autoLocateLog();
    void aSilentPortDoesNotHoldUpTheNextOne();

    void findDmmCancelledStopsAtItsNextStep_data();
    void findDmmCancelledStopsAtItsNextStep();

    void gpibScanCancelledStopsAtItsNextStep_data();
    void gpibScanCancelledStopsAtItsNextStep();
    void addressChangeFinishesDespiteACancel();
    void searchesEndWhenTheirWindowCloses_data();
    void searchesEndWhenTheirWindowCloses();
    void noGpibWrappersMeansNoBoard_data();
    void noGpibWrappersMeansNoBoard();
};

// Rows give what sits behind each port and the port numbers that must be listed, sorted ascending.
void TestLocateSearches::listing_data() {
    QTest::addColumn<PortKinds>("ports");
    QTest::addColumn<QList<int>>("listed");
    QTest::newRow("nothing plugged in") << PortKinds{} << QList<int>{};
    QTest::newRow("in number order, whatever sits behind")
        << PortKinds{{16, PortKind::Silent},
                     {2, PortKind::Calibrator},
                     {9, PortKind::ReferenceMeter}}
        << QList<int>{2, 9, 16};
    QTest::newRow("a port that does not open is no choice")
        << PortKinds{{1, PortKind::Silent}, {5, PortKind::Unopenable}} << QList<int>{1};
}

void TestLocateSearches::listing() {
    QFETCH(PortKinds, ports);
    QFETCH(QList<int>, listed);
    GpibBench bench;
    // QMap iterates in key order, so ports are installed in number order regardless of how a row
    // writes them.
    for (auto it = ports.cbegin(); it != ports.cend(); ++it) put(bench, it.key(), it.value());
    // Whatever the current driver had open is closed first: an open port refuses a new number.
    if (!listed.isEmpty()) {
        bench.DVM1Comm.setCommPort(listed.first());
        QVERIFY(bench.DVM1Comm.setPortOpen(true));
    }

    // 7 is the port number the link must be left on afterwards, as checked below.
    const QList<SerialPortEntry> entries = listSerialPorts(bench.DVM1Comm, 7);

    QList<int> numbers;
    for (const SerialPortEntry& entry : entries) {
        numbers << entry.port;
        // Each entry carries the device name the port table gives for that number.
        QCOMPARE(entry.device, bench.ports.deviceName(entry.port));
    }
    QCOMPARE(numbers, listed);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.DVM1Comm.CommPort(), 7);
}

// The probe sends an empty line before "*IDN?". When the asking signal fires, the calibrator has
// heard only that empty line, and afterwards it has heard both.
void TestLocateSearches::probeWakesTheLineBeforeItAsks() {
    GpibBench bench;
    Simulation& calibrator = bench.instrumentOn(4);
    SerialProbe probe(bench.DVM1Comm,
                      Instrument::forFamily(bench.ctx.link, QStringLiteral("2600")));
    QStringList heardBeforeTheQuestion;
    QList<int> asked;
    QObject::connect(&probe, &SerialProbe::asking, &probe, [&](int port) {
        asked << port;
        heardBeforeTheQuestion = calibrator.instrument().received();
    });
    Operation op = bench.ctx.session.begin(this);

    const QString identification = Awaiting::finish(bench.clock, probe.identification(op, 4));

    // The identification keeps the CR it ended with.
    QCOMPARE(identification, Id2614 + QLatin1Char('\r'));
    QCOMPARE(asked, QList<int>{4});
    QCOMPARE(heardBeforeTheQuestion, QStringList{QString()});
    QCOMPARE(calibrator.instrument().received(), (QStringList{QString(), "*IDN?"}));
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.DVM1Comm.CommPort(), 4);
}

// Rows list what sits on ports 1, 2 and onward, the expected progress lines, and the found port (0
// for none).
void TestLocateSearches::autoLocateLog_data() {
    QTest::addColumn<QList<PortKind>>("ports");  // on ports 1, 2, ...
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("foundOn");  // 0: none

    const QString noMeter = QStringLiteral("No Meter Found on serial ports");
    QTest::newRow("no ports") << QList<PortKind>{} << QStringList{noMeter} << 0;
    QTest::newRow("silent, echoing, another family, then a calibrator")
        << QList<PortKind>{PortKind::Silent, PortKind::Echoing, PortKind::ReferenceMeter,
                           PortKind::Calibrator}
        << QStringList{"Checking Port 1", "Reply: TIMEOUT",
                       "Checking Port 2", "No Reply",
                       "Checking Port 3", "Reply: " + Id4718 + "\r",
                       "Checking Port 4", "Found " + Id2614 + "\rOn port 4"}
        << 4;
    QTest::newRow("the first calibrator wins")
        << QList<PortKind>{PortKind::Calibrator, PortKind::Calibrator}
        << QStringList{"Checking Port 1", "Found " + Id2614 + "\rOn port 1"} << 1;
    QTest::newRow("nobody answers as a calibrator")
        << QList<PortKind>{PortKind::Silent, PortKind::ReferenceMeter}
        << QStringList{"Checking Port 1", "Reply: TIMEOUT", "Checking Port 2",
                       "Reply: " + Id4718 + "\r", noMeter}
        << 0;
}

void TestLocateSearches::autoLocateLog() {
    QFETCH(QList<PortKind>, ports);
    QFETCH(QStringList, log);
    QFETCH(int, foundOn);
    // The driver is of the 4700 family, which the found description reflects.
    GpibBench bench(QStringLiteral("4700"));
    QList<int> numbers;
    for (int index = 0; index < ports.size(); ++index) {
        put(bench, index + 1, ports[index]);
        numbers << index + 1;
    }
    // Port 9 is stored, so a failed search returns the link to 9 and a success leaves the setting
    // untouched.
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("9"));
    AutoLocateSearch search(bench.ctx);
    QSignalSpy progress(&search, &AutoLocateSearch::progress);
    QSignalSpy found(&search, &AutoLocateSearch::found);
    Operation op = bench.ctx.session.begin(this);

    // run yields the found port, or nullopt when no calibrator answers.
    QCOMPARE(Awaiting::finish(bench.clock, search.run(op, numbers)),
             foundOn ? std::optional<int>(foundOn) : std::nullopt);

    QCOMPARE(texts(progress), log);
    // found is emitted once, carrying the last progress line.
    QCOMPARE(texts(found), foundOn ? QStringList{log.last()} : QStringList{});
    QVERIFY(!bench.DVM1Comm.PortOpen());
    // What a search finds is the link of this run; the stored link stays as it was until the
    // technician keeps the port.
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QStringLiteral("9"));
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
    if (!foundOn) {
        QCOMPARE(bench.DVM1Comm.CommPort(), 9);
        return;
    }
    QCOMPARE(bench.DVM1Comm.CommPort(), foundOn);
    QCOMPARE(bench.ctx.CurrentDriver->description(),
             QStringLiteral("Belvoraxen 4718\r\nRS232 Port ") + QString::number(foundOn));

    // isStoredPort turns true only after storeFoundPort has written the port and the RS232
    // interface.
    QVERIFY(!AutoLocateSearch::isStoredPort(bench.ctx, foundOn));
    AutoLocateSearch::storeFoundPort(bench.ctx, foundOn);
    QVERIFY(AutoLocateSearch::isStoredPort(bench.ctx, foundOn));
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_CommPort)), QString::number(foundOn));
    QCOMPARE(bench.settings.read(key(SettingsKeys::DVM1_Interface)), QStringLiteral("RS232"));
}

void TestLocateSearches::aSilentPortDoesNotHoldUpTheNextOne() {
    // A port that timed out may still be answering, so the next exchange on it waits for the
    // line to fall quiet; the next port is another device and owes it nothing.
    GpibBench bench;
    bench.emptyPortOn(1);
    Simulation& calibrator = bench.instrumentOn(2);
    AutoLocateSearch search(bench.ctx);
    qint64 askedAt = -1;
    qint64 heardAt = -1;
    QObject::connect(&search, &AutoLocateSearch::progress, &search, [&](const QString& line) {
        if (line == QLatin1String("Checking Port 2")) askedAt = bench.clock.monotonicMs();
    });
    whenAskedWhoItIs(calibrator, [&] { heardAt = bench.clock.monotonicMs(); });
    Operation op = bench.ctx.session.begin(this);

    // Port 1 times out and the calibrator on port 2 is found.
    QCOMPARE(Awaiting::finish(bench.clock, search.run(op, {1, 2})), std::optional<int>(2));

    QVERIFY(askedAt >= 0);
    QVERIFY(heardAt >= askedAt);
    // The question reaches port 2 within QuietBeforeSendMs of "Checking Port 2", so no quiet wait
    // was carried over from port 1.
    QVERIFY2(heardAt - askedAt < Communication::QuietBeforeSendMs,
             qPrintable(QString::number(heardAt - askedAt)));
}

// cancelOn names the instrument whose question raises the cancel. In the second row, port 1's
// calibrator is offered in a box and answered No, and the cancel comes while port 2 is asked. Port
// 3 is never asked in either row.
void TestLocateSearches::findDmmCancelledStopsAtItsNextStep_data() {
    QTest::addColumn<int>("cancelOn");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("thirdAsked");
    QTest::newRow("while the first port is asked") << 1 << QStringList{} << false;
    QTest::newRow("while the second port is asked, after a No")
        << 2 << QStringList{useInstrumentQuestion("COM1: " + Id2614 + "\r")} << false;
}

void TestLocateSearches::findDmmCancelledStopsAtItsNextStep() {
    QFETCH(int, cancelOn);
    QFETCH(QStringList, boxes);
    QFETCH(bool, thirdAsked);
    GpibBench bench;
    Simulation* instruments[3] = {
        &bench.instrumentOn(1), &bench.instrumentOn(2, SimFamily::Ref4718), &bench.instrumentOn(3)};
    // The link is put on port 6 beforehand and must end there, closed.
    bench.DVM1Comm.setCommPort(6);
    // Box answers are used in queue order: No first, then Yes.
    bench.dialogs.answerNext(MsgResult::No);
    bench.dialogs.answerNext(MsgResult::Yes);
    FindDmmSearch search(bench.ctx);
    QSignalSpy chosen(&search, &FindDmmSearch::chosen);
    whenAskedWhoItIs(*instruments[cancelOn - 1], [&search] { search.requestCancel(); });
    Operation op = bench.ctx.session.begin(this);

    Awaiting::finish(bench.clock, search.run(op, {1, 2, 3}, QStringLiteral("2600")));

    QVERIFY(search.cancelRequested());
    QCOMPARE(boxTexts(bench.dialogs), boxes);
    // No instrument is chosen, even though Yes is queued.
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(instruments[2]->instrument().received().contains(QStringLiteral("*IDN?")), thirdAsked);
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.DVM1Comm.CommPort(), 6);
}

// cancelAt is the GPIB address whose question raises the cancel. In the second row, the meter at 5
// is offered first and answered No.
void TestLocateSearches::gpibScanCancelledStopsAtItsNextStep_data() {
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("while the first listener is asked") << 5 << QStringList{};
    QTest::newRow("while the second listener is asked, after a No")
        << 15 << QStringList{useInstrumentQuestion(scanFinding(5, Id4718 + QLatin1Char('\n')))};
}

void TestLocateSearches::gpibScanCancelledStopsAtItsNextStep() {
    QFETCH(int, cancelAt);
    QFETCH(QStringList, boxes);
    GpibBench bench;
    Simulation& meter = bench.instrumentAt(5, SimFamily::Ref4718);
    Simulation& calibrator = bench.instrumentAt(15);
    bench.instrumentAt(20);
    bench.dialogs.answerNext(MsgResult::No);
    bench.dialogs.answerNext(MsgResult::Yes);
    GpibBusScan scan(bench.ctx);
    QSignalSpy chosen(&scan, &GpibBusScan::chosen);
    whenAskedWhoItIs(cancelAt == 5 ? meter : calibrator, [&scan] { scan.requestCancel(); });
    Operation op = bench.ctx.session.begin(this);

    Awaiting::finish(bench.clock, scan.run(op));

    QCOMPARE(boxTexts(bench.dialogs), boxes);
    QCOMPARE(chosen.count(), 0);
    // The listener at 20 is never written to, so the scan stopped before it.
    QVERIFY(bench.bus.writesTo(20).isEmpty());
    // Every descriptor the scan opened is closed again.
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

// A cancel is raised on every exchange, yet the change completes. The instrument moves to address
// 5 and gets one "*IDN?" there, changed reports 5, and a box confirms the new address.
void TestLocateSearches::addressChangeFinishesDespiteACancel() {
    GpibBench bench;
    Simulation& calibrator = bench.instrumentAt(15);
    GpibAddressChange change(bench.ctx);
    QSignalSpy changed(&change, &GpibAddressChange::changed);
    QObject::connect(&calibrator.instrument(), &SimInstrument::exchanged, &change,
                     [&change] { change.requestCancel(); });
    Operation op = bench.ctx.session.begin(this);

    Awaiting::finish(bench.clock, change.run(op, 15, 5));

    QVERIFY(change.cancelRequested());
    QCOMPARE(bench.bus.addressOf(calibrator.instrument()), 5);
    QCOMPARE(bench.bus.writesTo(5), QList<QByteArray>{"*IDN?\n"});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 5);
    QCOMPARE(boxTexts(bench.dialogs), QStringList{"GPIB Address changed to 5"});
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

// Selects which search a row of searchesEndWhenTheirWindowCloses runs.
enum class Search { AutoLocate, FindDmm, BusScan };
Q_DECLARE_METATYPE(Search)

void TestLocateSearches::searchesEndWhenTheirWindowCloses_data() {
    QTest::addColumn<Search>("search");
    QTest::newRow("location search") << Search::AutoLocate;
    QTest::newRow("Find DMM on the serial ports") << Search::FindDmm;
    QTest::newRow("bus scan") << Search::BusScan;
}

void TestLocateSearches::searchesEndWhenTheirWindowCloses() {
    // The window closed while the first instrument was being asked: what it answers is not
    // taken, nobody else is asked, and no box says anything about the search.
    QFETCH(Search, search);
    GpibBench bench;
    // The bus scan uses addresses 5 and 15; the serial searches use ports 1 and 2.
    const bool gpib = search == Search::BusScan;
    Simulation& first = gpib ? bench.instrumentAt(5) : bench.instrumentOn(1);
    Simulation& second = gpib ? bench.instrumentAt(15) : bench.instrumentOn(2);
    bench.settings.write(key(SettingsKeys::DVM1_CommPort), QStringLiteral("7"));
    bench.DVM1Comm.setCommPort(7);
    bench.dialogs.answerNext(MsgResult::Yes);
    QObject window;
    // Asks the session to stop the window's operations while the first instrument is being asked.
    whenAskedWhoItIs(first, [&] { bench.ctx.session.requestStop(&window); });
    Operation op = bench.ctx.session.begin(&window);

    // Counts the first instrument's exchanges. Exactly one must happen.
    QSignalSpy taken(&first.instrument(), &SimInstrument::exchanged);
    switch (search) {
        case Search::AutoLocate: {
            AutoLocateSearch locate(bench.ctx);
            QSignalSpy progress(&locate, &AutoLocateSearch::progress);
            QCOMPARE(Awaiting::finish(bench.clock, locate.run(op, {1, 2})), std::nullopt);
            // Only the first port's line is logged before the stop.
            QCOMPARE(texts(progress), QStringList{"Checking Port 1"});
            break;
        }
        case Search::FindDmm: {
            FindDmmSearch find(bench.ctx);
            QSignalSpy chosen(&find, &FindDmmSearch::chosen);
            Awaiting::finish(bench.clock, find.run(op, {1, 2}, QStringLiteral("2600")));
            QCOMPARE(chosen.count(), 0);
            break;
        }
        case Search::BusScan: {
            GpibBusScan scan(bench.ctx);
            QSignalSpy chosen(&scan, &GpibBusScan::chosen);
            Awaiting::finish(bench.clock, scan.run(op));
            QCOMPARE(chosen.count(), 0);
            // The second listener is never written to.
            QVERIFY(bench.bus.writesTo(15).isEmpty());
            QCOMPARE(bench.bus.openDescriptors(), 0);
            break;
        }
    }

    QVERIFY(op.stopRequested());
    QCOMPARE(taken.count(), 1);
    QVERIFY(!second.instrument().received().contains(QStringLiteral("*IDN?")));
    QVERIFY(bench.dialogs.shown().isEmpty());
    QVERIFY(!bench.DVM1Comm.PortOpen());
    QCOMPARE(bench.DVM1Comm.CommPort(), 7);
    QVERIFY(!bench.settings.contains(key(SettingsKeys::DVM1_Interface)));
}

// Rows pick the bus scan or the address change and the box title each shows.
void TestLocateSearches::noGpibWrappersMeansNoBoard_data() {
    QTest::addColumn<bool>("scan");
    QTest::addColumn<QString>("title");
    QTest::newRow("bus scan") << true << "Instrument Identification";
    QTest::newRow("address change") << false << "GPIB Address Change";
}

void TestLocateSearches::noGpibWrappersMeansNoBoard() {
    QFETCH(bool, scan);
    QFETCH(QString, title);
    GpibBench bench;
    bench.instrumentAt(15);
    // With no GPIB wrappers, each search shows a single critical box and makes no bus call.
    bench.ctx.link.gpib = nullptr;
    Operation op = bench.ctx.session.begin(this);

    if (scan) {
        GpibBusScan scanning(bench.ctx);
        Awaiting::finish(bench.clock, scanning.run(op));
    } else {
        GpibAddressChange change(bench.ctx);
        Awaiting::finish(bench.clock, change.run(op, 15, 5));
    }

    QCOMPARE(bench.dialogs.shown().size(), 1);
    const MessageBoxRequest box = bench.dialogs.shown().first();
    QCOMPARE(box.text, QStringLiteral("GPIB Interface Not Installed"));
    QCOMPARE(box.title, title);
    QCOMPARE(box.icon, MsgIcon::Critical);
    // Nothing reached the bus.
    QVERIFY(bench.bus.calls().isEmpty());
}

QTEST_GUILESS_MAIN(TestLocateSearches)
#include "tst_locate_searches.moc"
