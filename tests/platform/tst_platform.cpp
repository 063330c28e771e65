/*
 * Tests the platform layer: a case-insensitive settings store, virtual and system clocks with
 * cancellable timed calls, and the serial port table with SerialControl. It also covers scripted
 * dialogs, conversion of pipe-separated file filters, whole-file reading, atomic saving, and
 * native file names that are not valid UTF-8. The virtual-clock tests switch event pumping off, so
 * time moves only through sleep, waitFor and Awaiting::finish. File tests make special nodes with
 * POSIX calls and list folders by their raw bytes, so a refused or replacing save can be checked
 * for leftover files.
 */
#include "common/Finish.h"
#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/MemorySerialPort.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

#include <QSettings>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// A far end that answers nothing and remembers what it got.
struct Sink : SerialDevice {
    // Set by attach, so the test can push bytes from the far end with deliver or unplug the port.
    MemorySerialPort* port = nullptr;
    // Everything the port under test wrote, appended in order.
    QByteArray got;
    void attach(MemorySerialPort* p) override { port = p; }
    void detach(MemorySerialPort*) override { port = nullptr; }
    void receive(const QByteArray& bytes) override { got += bytes; }
};
}  // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void settingsKeysIgnoreCase();
    void virtualClockFiresInOrder();
    void virtualClockNeverRunsBackwards();
    void virtualClockWaitEndsWhenReady();
    void cancelledCallsNeverRun();
    void aSystemClockTimesCallsFromAnotherThread();
    void finishedWaitLeavesNoTimer();
    void virtualWallClockFollowsTime();
    void naturalPortOrder_data();
    void naturalPortOrder();
    void configuredPortPathWins();
    void serialControlOpensOnlyExistingPorts();
    void serialControlCarriesEightBitCharacters();
    void unplugClosesAndReportsOnce();
    void scriptedDialogsRecordAndAnswer();
    void fileFilters_data();
    void fileFilters();
    void outputThatIsNoRegularFileIsLeftAlone_data();
    void outputThatIsNoRegularFileIsLeftAlone();
    void inputThatIsNoRegularFileEndsAtOnce_data();
    void inputThatIsNoRegularFileEndsAtOnce();
    void readingStopsAtItsBound();
    void regularFilesAreReadAndReplaced();
    void nativeNamesRoundTrip_data();
    void nativeNamesRoundTrip();
    void namesInAnotherEncodingOpen();
};

namespace {
enum class Node { Fifo, Folder, Device, LinkToFifo };

// Makes the node at path; false when this machine does not let the test make it.
bool makeNode(Node node, const QByteArray& path, const QByteArray& fifoBeside) {
    switch (node) {
    case Node::Fifo:
        return ::mkfifo(path.constData(), 0600) == 0;
    case Node::Folder:
        return ::mkdir(path.constData(), 0700) == 0;
    case Node::Device:
        // The same device as /dev/null, made only where the test may (as root).
        return ::geteuid() == 0 && ::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    case Node::LinkToFifo:
        // The link's target is a named pipe made at fifoBeside, so path itself stays a symbolic
        // link.
        return ::mkfifo(fifoBeside.constData(), 0600) == 0 &&
               ::symlink(fifoBeside.constData(), path.constData()) == 0;
    }
    return false;
}

// lstat rather than stat, so a symbolic link reports its own type and a replaced link would show.
// Gives 0 when nothing is at the path.
mode_t typeOf(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The names in a folder as the system holds them (QDir would show them decoded).
QList<QByteArray> rawNames(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    // A folder that cannot be opened yields an empty list.
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names << name;
    }
    ::closedir(dir);
    // Sorted so two listings compare equal whatever order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

void TestPlatform::outputThatIsNoRegularFileIsLeftAlone_data() {
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << int(Node::Fifo) << "(a named pipe)";
    QTest::newRow("folder") << int(Node::Folder) << "(a folder)";
    QTest::newRow("device node") << int(Node::Device) << "(a device)";
    // A link is reported by what it points to, here a named pipe.
    QTest::newRow("link to a named pipe") << int(Node::LinkToFifo) << "(a named pipe)";
}

void TestPlatform::outputThatIsNoRegularFileIsLeftAlone() {
    QFETCH(int, node);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.cal")));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
    // Device nodes need root, so that row skips on most machines.
    if (!makeNode(Node(node), path, fifo)) QSKIP("this machine does not let the test make it");
    // Taken before the save, so a leftover temporary file would show as a difference afterwards.
    const QList<QByteArray> before = rawNames(QFile::encodeName(dir.path()));
    const mode_t type = typeOf(path);

    QString error;
    // The save must return false and fill error instead of writing through the node or replacing
    // it.
    QVERIFY(!saveFileAtomically(QFile::decodeName(path), "001: 200mv DC , 1,\r\n", &error));
    QCOMPARE(error,
             QStringLiteral("Not a regular file ") + kind + QStringLiteral(": left as it is"));
    // Still there, still what it was, and nothing left beside it.
    QCOMPARE(typeOf(path), type);
    QCOMPARE(rawNames(QFile::encodeName(dir.path())), before);
}

void TestPlatform::inputThatIsNoRegularFileEndsAtOnce_data() {
    QTest::addColumn<QString>("path");  // empty: a named pipe made for the test
    QTest::addColumn<QString>("error");
    // A device is refused before any byte is read, although /dev/zero would never run out.
    QTest::newRow("/dev/zero") << "/dev/zero" << "Not a regular file (a device)";
    // With no writer, opening the pipe for reading could wait forever; the read must fail at once
    // instead.
    QTest::newRow("named pipe without a writer") << "" << "Not a regular file (a named pipe)";
    QTest::newRow("folder") << "/" << "Not a regular file (a folder)";
    QTest::newRow("missing file") << "/nonexistent/none.cal" << "No such file or directory";
}

void TestPlatform::inputThatIsNoRegularFileEndsAtOnce() {
    QFETCH(QString, path);
    QFETCH(QString, error);
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("pipe.cal"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    // Only the /dev rows may be absent on a machine; the missing-file row must reach readWholeFile
    // so its message is tested.
    if (!QFileInfo::exists(path) && path.startsWith(QLatin1String("/dev")))
        QSKIP("no such device here");
    QString reason;
    QVERIFY(!readWholeFile(path, MaxTextFileBytes, &reason));
    QCOMPARE(reason, error);
}

void TestPlatform::readingStopsAtItsBound() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cal"));
    const QByteArray content(200 * 1024 + 3, 'x');  // several reads long
    QVERIFY(saveFileAtomically(path, content));
    QString error;
    // A bound equal to the size, 204803, returns the whole content, while 204802 fails.
    QCOMPARE(readWholeFile(path, content.size(), &error).value_or(QByteArray()), content);
    QVERIFY(!readWholeFile(path, content.size() - 1, &error));
    QCOMPARE(error, QStringLiteral("File too large"));
    // A file whose size says nothing of its content is read all the same.
    const QString status = QStringLiteral("/proc/self/status");
    if (QFileInfo::exists(status)) {
        // procfs reports size 0 here, so a reader that trusted the size would return nothing.
        QCOMPARE(QFileInfo(status).size(), 0);
        QVERIFY(readWholeFile(status).value_or(QByteArray()).contains("Name:"));
    }
}

void TestPlatform::regularFilesAreReadAndReplaced() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cal"));
    QVERIFY(saveFileAtomically(path, "old\r\n"));
    // Owner read and write plus group read make 0640, the mode the replacing save must keep.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(saveFileAtomically(path, "new\r\n"));
    QCOMPARE(readWholeFile(path).value_or(QByteArray()), QByteArray("new\r\n"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    // A link to a regular file is followed, as before.
    const QString link = dir.filePath(QStringLiteral("link.cal"));
    QVERIFY(QFile::link(path, link));
    QCOMPARE(readWholeFile(link).value_or(QByteArray()), QByteArray("new\r\n"));
    // /dev/null is refused as a device even though it reads as empty.
    QVERIFY(readWholeFile(QStringLiteral("/dev/null")) == std::nullopt);
    QString error;
    // An empty name cannot be saved, and error says why.
    QVERIFY(!saveFileAtomically(QString(), "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestPlatform::nativeNamesRoundTrip_data() {
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("text");  // empty: only the round trip is checked
    QTest::newRow("ASCII") << QByteArray("/lab/a.cal") << "/lab/a.cal";
    QTest::newRow("UTF-8") << QByteArray("/lab/caf\xC3\xA9.cal")
                           << QString::fromUtf8("/lab/caf\u00e9.cal");
    QTest::newRow("four-byte UTF-8")
        << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\U0001F600");
    // From this row on the bytes are not valid UTF-8, so only the round trip back to the same
    // bytes is required.
    QTest::newRow("Latin-1") << QByteArray("/lab/caf\xE9.cal") << QString();
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << QString();
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QString();
    QTest::newRow("cut-off sequence") << QByteArray("x\xE2\x82") << QString();
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QString();
    QByteArray all;
    // Every byte value except 0, which a C string cannot hold.
    for (int b = 1; b < 256; ++b) all += char(b);
    QTest::newRow("every byte") << all << QString();
}

void TestPlatform::nativeNamesRoundTrip() {
    QFETCH(QByteArray, native);
    QFETCH(QString, text);
    const QString name = fileNameFromNative(native);
    if (!text.isEmpty()) QCOMPARE(name, text);
    // The exact bytes must come back, so a decoded name still opens the same file.
    QCOMPARE(nativeFileName(name), native);
    // Command-line arguments go through the same decoding as file names.
    const char* argv[] = {"calsetup", native.constData()};
    QCOMPARE(argumentsFromNative(2, argv), (QStringList{QStringLiteral("calsetup"), name}));
}

void TestPlatform::namesInAnotherEncodingOpen() {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Bytes that are not valid UTF-8, created with open so that the name on disk is exactly these
    // bytes.
    const QByteArray native = folder + "/caf\xE9 \xFF.cal";
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "old", 3), ssize_t(3));
    ::close(fd);
    // Every later call must reach the same file through this decoded name.
    const QString name = fileNameFromNative(native);

    QCOMPARE(readWholeFile(name).value_or(QByteArray()), QByteArray("old"));
    QString error;
    QVERIFY2(saveFileAtomically(name, "new", &error), qPrintable(error));
    QCOMPARE(readWholeFile(name).value_or(QByteArray()), QByteArray("new"));
    // Replaced in place: the same name, its permissions kept, no temporary file left.
    QCOMPARE(rawNames(folder), QList<QByteArray>{QByteArray("caf\xE9 \xFF.cal")});
    struct stat info {};
    QCOMPARE(::stat(native.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    // A new file of such a name is made too.
    const QString other = fileNameFromNative(folder + "/\xE9t\xE9.cal");
    QVERIFY(saveFileAtomically(other, "x"));
    // Two entries: the replaced file and the new one, with no temporary file left.
    QCOMPARE(rawNames(folder).size(), 2);
    QCOMPARE(readWholeFile(other).value_or(QByteArray()), QByteArray("x"));
    // QTemporaryDir cannot remove names it cannot decode.
    for (const QByteArray& raw : rawNames(folder)) ::unlink((folder + '/' + raw).constData());
}

void TestPlatform::settingsKeysIgnoreCase() {
    QTemporaryDir dir;
    // Both formats point at the temporary folder, so QtSettingsStore writes nothing into the
    // user's real settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QtSettingsStore real;
    MemorySettingsStore memory;
    // The same rules are checked on the real store and on the in-memory one.
    for (SettingsStore* store : {static_cast<SettingsStore*>(&real),
                                 static_cast<SettingsStore*>(&memory)}) {
        QCOMPARE(store->read(QStringLiteral("DefaultUncert"), QStringLiteral("default.uncert")),
                 QStringLiteral("default.uncert"));
        QVERIFY(!store->contains(QStringLiteral("DefaultUncert")));
        // Written under a different case than it is read with, yet the store must find it.
        store->write(QStringLiteral("Defaultuncert"), QStringLiteral("/lab/a.uncert"));
        QCOMPARE(store->read(QStringLiteral("DefaultUncert")), QStringLiteral("/lab/a.uncert"));
        store->write(QStringLiteral("DEFAULTUNCERT"), QStringLiteral("/lab/b.uncert"));
        QCOMPARE(store->read(QStringLiteral("defaultuncert")), QStringLiteral("/lab/b.uncert"));
    }
    // One entry, under the application's title and the "Settings" section.
    QSettings check(QSettings::NativeFormat, QSettings::UserScope,
                    QStringLiteral("Calibrator Setup"), QStringLiteral("Calibrator Setup"));
    check.beginGroup(QStringLiteral("Settings"));
    // The first spelling written stays the key on disk; a later write in another case replaces
    // only its value.
    QCOMPARE(check.childKeys(), QStringList{QStringLiteral("Defaultuncert")});
}

void TestPlatform::virtualClockFiresInOrder() {
    VirtualClock clock;
    clock.setPumpEvents(false);
    QStringList fired;
    QObject gone;
    auto* doomed = new QObject;
    clock.callAfter(30, nullptr, [&] { fired << QStringLiteral("c@") + QString::number(clock.monotonicMs()); });
    clock.callAfter(10, nullptr, [&] { fired << QStringLiteral("a@") + QString::number(clock.monotonicMs()); });
    // Due at the same time as a, so both fire at 10, in the order they were scheduled.
    clock.callAfter(10, &gone, [&] { fired << QStringLiteral("b@") + QString::number(clock.monotonicMs()); });
    clock.callAfter(20, doomed, [&] { fired << QStringLiteral("never"); });
    // Deleting the context before the call is due cancels it.
    delete doomed;
    clock.sleep(25);
    // sleep(25) runs a and b at 10, stops at 25, and leaves c due at 30.
    QCOMPARE(fired, (QStringList{"a@10", "b@10"}));
    QCOMPARE(clock.monotonicMs(), qint64(25));
    clock.sleep(100);
    QCOMPARE(fired.last(), QStringLiteral("c@30"));
}

void TestPlatform::virtualClockNeverRunsBackwards() {
    // A callback that sleeps itself (a timer-driven exchange) moves time on past the outer wait.
    VirtualClock clock;
    clock.setPumpEvents(false);
    // The callback due at 10 sleeps 100, so time reaches 110; the outer sleep(50) must not set it
    // back to 50.
    clock.callAfter(10, nullptr, [&] { clock.sleep(100); });
    clock.sleep(50);
    QCOMPARE(clock.monotonicMs(), qint64(110));
    clock.callAfter(10, nullptr, [&] { clock.sleep(100); });
    // The next callback, due at 120, sleeps to 220. By then waitFor's deadline of 160 has passed,
    // so it reports false at 220.
    QVERIFY(!clock.waitFor(50, [] { return false; }));
    QCOMPARE(clock.monotonicMs(), qint64(220));
}

void TestPlatform::virtualClockWaitEndsWhenReady() {
    VirtualClock clock;
    clock.setPumpEvents(false);
    bool ready = false;
    clock.callAfter(40, nullptr, [&] { ready = true; });
    // waitFor returns as soon as the predicate holds, at 40, not at its 100 ms deadline.
    QVERIFY(clock.waitFor(100, [&] { return ready; }));
    QCOMPARE(clock.monotonicMs(), qint64(40));
    // A predicate that never holds waits the full 50 ms, from 40 to 90.
    QVERIFY(!clock.waitFor(50, [] { return false; }));
    QCOMPARE(clock.monotonicMs(), qint64(90));
}

void TestPlatform::cancelledCallsNeverRun() {
    // The same rule on the test's time line and on the real one.
    VirtualClock virtualClock;
    virtualClock.setPumpEvents(false);
    SystemClock systemClock;
    for (Clock* clock : {static_cast<Clock*>(&virtualClock), static_cast<Clock*>(&systemClock)}) {
        QStringList fired;
        QObject context;
        const Clock::TimerId cancelled = clock->callAfter(5, nullptr, [&] { fired << "cancelled"; });
        const Clock::TimerId alsoCancelled =
            clock->callAfter(5, &context, [&] { fired << "also cancelled"; });
        const Clock::TimerId ran = clock->callAfter(1, nullptr, [&] { fired << "first"; });
        clock->callAfter(20, nullptr, [&] { fired << "last"; });
        // Ids are never 0, which cancel treats as no timer.
        QVERIFY(cancelled != 0 && alsoCancelled != 0 && ran != 0);
        QVERIFY(cancelled != alsoCancelled && alsoCancelled != ran);
        clock->cancel(cancelled);
        clock->cancel(alsoCancelled);
        clock->cancel(cancelled);  // twice, and "none": nothing happens
        clock->cancel(0);
        if (clock == &virtualClock) {
            virtualClock.sleep(30);
        } else {
            // The real clock gets up to 5 s for the two uncancelled calls, then 30 ms more to show
            // that no cancelled call fires late.
            QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 2, 5000);
            clock->cancel(ran);  // after it ran: nothing happens
            QTest::qWait(30);
        }
        QCOMPARE(fired, (QStringList{"first", "last"}));
    }
}

void TestPlatform::aSystemClockTimesCallsFromAnotherThread() {
    // A clock made here and called on a thread of its own (a simulated instrument beside the
    // program): the call runs, on that thread, instead of never.
    SystemClock clock;
    QThread thread;
    QObject context;
    // context lives on the new thread, so the lambda below, and the callAfter it makes, run there.
    context.moveToThread(&thread);
    thread.start();
    std::atomic<bool> ran{false};
    std::atomic<bool> onItsThread{false};
    QMetaObject::invokeMethod(&context, [&] {
        clock.callAfter(5, nullptr, [&] {
            onItsThread = QThread::currentThread() == &thread;
            ran = true;
        });
    });
    // A clock that could time calls only on its own thread would leave ran false until this 5 s
    // wait expires.
    QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 5000);
    QVERIFY(onItsThread.load());
    thread.quit();
    thread.wait();
}

namespace {
// Waits up to ms for ready, checking at the 50 ms interval passed as the last argument.
QCoro::Task<bool> readyWithin(Clock& clock, int ms, const bool& ready) {
    const bool got = co_await ReadyOrTimeout(clock, ms, [&ready] { return ready; }, 50);
    co_return got;
}
}  // namespace

void TestPlatform::finishedWaitLeavesNoTimer() {
    // An exchange waits up to 20 s for a reply that usually comes within milliseconds; the
    // deadline and the poll of that wait must not stay due after it.
    VirtualClock clock;
    clock.setPumpEvents(false);
    bool ready = false;
    clock.callAfter(120, nullptr, [&] { ready = true; });
    QVERIFY(Awaiting::finish(clock, readyWithin(clock, 20000, ready)));
    // ready turns true at 120, and the check every 50 ms first sees it at 150.
    QCOMPARE(clock.monotonicMs(), qint64(150));
    // Neither the 20 s deadline nor a further check stays queued once the wait has ended.
    QVERIFY(!clock.hasPending());
}

void TestPlatform::virtualWallClockFollowsTime() {
    VirtualClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
    clock.setPumpEvents(false);
    clock.sleep(1500);
    // One and a half seconds from one second before midnight lands half a second into the next day
    // and year.
    QCOMPARE(clock.currentDateTime(), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 500)));
}

void TestPlatform::naturalPortOrder_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ordered");
    QTest::newRow("numbers compared as numbers")
        << QStringList{"ttyS10", "ttyS2", "ttyS1"} << QStringList{"ttyS1", "ttyS2", "ttyS10"};
    // Known families come in the order ttyS, ttyUSB, ttyACM.
    QTest::newRow("families in order")
        << QStringList{"ttyACM0", "ttyUSB1", "ttyS0", "ttyUSB0"}
        << QStringList{"ttyS0", "ttyUSB0", "ttyUSB1", "ttyACM0"};
    // Names of any other family follow the known ones.
    QTest::newRow("unknown families last")
        << QStringList{"rfcomm0", "ttyS3", "ttyAMA0"} << QStringList{"ttyS3", "rfcomm0", "ttyAMA0"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestPlatform::naturalPortOrder() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, ordered);
    QCOMPARE(::naturalPortOrder(names), ordered);
}

void TestPlatform::configuredPortPathWins() {
    MemorySettingsStore settings;
    // Spaces around the configured path are trimmed.
    settings.write(QStringLiteral("serialport3"), QStringLiteral(" /dev/pts/7 "));
    SystemSerialPortTable table(settings);
    QCOMPARE(table.deviceName(3), QStringLiteral("/dev/pts/7"));
    // Ports 0 and 17 have neither a configured path nor a name, and port 17 cannot be created
    // either.
    QCOMPARE(table.deviceName(0), QString());
    QCOMPARE(table.deviceName(17), QString());
    QVERIFY(!table.create(17));
}

void TestPlatform::serialControlOpensOnlyExistingPorts() {
    VirtualClock clock;
    Sink sink;
    OverlaySerialPortTable table;
    table.setPort(2, QStringLiteral("two"), [&] { return std::make_unique<MemorySerialPort>(&sink); });
    table.setPort(4, QStringLiteral("busy"), [] {
        auto port = std::make_unique<MemorySerialPort>(nullptr);
        port->setOpenFails(true);
        return port;
    });
    SerialControl control(table, clock);
    QVERIFY(!control.setPortOpen(true));  // port 1 does not exist
    QVERIFY(control.setCommPort(4));
    QVERIFY(!control.setPortOpen(true));  // exists, cannot be opened
    QVERIFY(control.setCommPort(2));
    // Made after the failed opens, so it counts just the open and the close below: 2.
    QSignalSpy changed(&control, &SerialControl::openChanged);
    QVERIFY(control.setPortOpen(true));
    QVERIFY(control.PortOpen());
    QVERIFY(!control.setCommPort(3));  // refused while open
    QCOMPARE(control.CommPort(), 2);
    QVERIFY(control.setPortOpen(false));
    QVERIFY(!control.PortOpen());
    QCOMPARE(changed.count(), 2);
    // Output on a closed port returns false.
    QVERIFY(!control.Output(QStringLiteral("x")));
}

void TestPlatform::serialControlCarriesEightBitCharacters() {
    VirtualClock clock;
    Sink sink;
    OverlaySerialPortTable table;
    table.setPort(1, QStringLiteral("one"), [&] { return std::make_unique<MemorySerialPort>(&sink); });
    SerialControl control(table, clock);
    QVERIFY(control.setPortOpen(true));
    // Each character up to 255 goes out as the single byte of the same value, as in Latin-1.
    control.Output(QString::fromLatin1("\xF4\xE4\r"));
    QCOMPARE(sink.got, QByteArray("\xF4\xE4\r"));
    // The explicit length of 3 keeps the embedded NUL, which must survive into the input.
    sink.port->deliver(QByteArray("\xF4\x00\xE4", 3));
    const QString in = control.Input();
    QCOMPARE(in.size(), 3);
    // The high bytes 244 and 228 come back as the characters of those code points.
    QCOMPARE(in.at(0).unicode(), ushort(244));
    QCOMPARE(in.at(1).unicode(), ushort(0));
    QCOMPARE(in.at(2).unicode(), ushort(228));
    QCOMPARE(control.Input(), QString());  // reading empties the buffer
}

void TestPlatform::unplugClosesAndReportsOnce() {
    VirtualClock clock;
    Sink sink;
    OverlaySerialPortTable table;
    table.setPort(1, QStringLiteral("one"), [&] { return std::make_unique<MemorySerialPort>(&sink); });
    SerialControl control(table, clock);
    QSignalSpy lost(&control, &SerialControl::portLost);
    QVERIFY(control.setPortOpen(true));
    // Taken from the sink, which received the port through attach.
    MemorySerialPort* port = sink.port;
    port->unplug();
    QVERIFY(!control.PortOpen());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.first().at(0).toInt(), 1);
    // After the loss, the wait for input ends false within 50 ms rather than waiting on a closed
    // port.
    QVERIFY(!Awaiting::finish(clock, control.inputWithin(50)));
    // The same port number opens again, since the table can still create it.
    QVERIFY(control.setPortOpen(true));  // plugged in again
}

void TestPlatform::scriptedDialogsRecordAndAnswer() {
    ScriptedDialogs dialogs;
    // One scripted answer, used only by the next message box.
    dialogs.answerNext(MsgResult::Yes);
    QCOMPARE(dialogs.messageBox(QStringLiteral("Sure?"), QStringLiteral("Clear All Settings"),
                                MsgIcon::Question, MsgButtons::YesNo, MsgResult::No),
             MsgResult::Yes);
    // Script used up: the default button answers; no title of its own shows the application's.
    QCOMPARE(dialogs.messageBox(QStringLiteral("Again?"), QString(), MsgIcon::Question,
                                MsgButtons::YesNo, MsgResult::No),
             MsgResult::No);
    QCOMPARE(dialogs.shown().size(), 2);
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Clear All Settings"));
    QCOMPARE(dialogs.shown().at(1).title, QStringLiteral("Calibrator Setup"));
    QCOMPARE(dialogs.shown().at(1).icon, MsgIcon::Question);
    // One scripted file choice: the open dialog takes it, and the save dialog after it gets none
    // and returns empty.
    dialogs.chooseNextFile(QStringLiteral("/tmp/a.spec"));
    QCOMPARE(dialogs.openFileName({}), QStringLiteral("/tmp/a.spec"));
    QCOMPARE(dialogs.saveFileName({}), QString());  // cancelled
    // Both file dialogs are recorded, the cancelled one included.
    QCOMPARE(dialogs.fileDialogs().size(), 2);
}

void TestPlatform::fileFilters_data() {
    QTest::addColumn<QString>("pipes");
    QTest::addColumn<QString>("qt");
    // A trailing pipe adds no empty pair.
    QTest::newRow("one pair") << "Spec Files (*.spec)|*.spec|" << "Spec Files (*.spec)";
    // Pipe text alternates description and pattern; only the descriptions are kept, joined with
    // ;;.
    QTest::newRow("two pairs") << "Cal (*.cal)|*.cal|All (*.*)|*.*" << "Cal (*.cal);;All (*.*)";
    QTest::newRow("empty") << "" << "";
}

void TestPlatform::fileFilters() {
    QFETCH(QString, pipes);
    QFETCH(QString, qt);
    QCOMPARE(qtFileFilter(pipes), qt);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
