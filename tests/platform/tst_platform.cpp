#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/MemorySerialPort.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A far end that answers nothing and remembers what it got.
struct Sink : SerialDevice {
    MemorySerialPort* port = nullptr;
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
};

void TestPlatform::settingsKeysIgnoreCase() {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QtSettingsStore real;
    MemorySettingsStore memory;
    for (SettingsStore* store : {static_cast<SettingsStore*>(&real),
                                 static_cast<SettingsStore*>(&memory)}) {
        QCOMPARE(store->read(QStringLiteral("DefaultUncert"), QStringLiteral("default.uncert")),
                 QStringLiteral("default.uncert"));
        QVERIFY(!store->contains(QStringLiteral("DefaultUncert")));
        store->write(QStringLiteral("Defaultuncert"), QStringLiteral("/lab/a.uncert"));
        QCOMPARE(store->read(QStringLiteral("DefaultUncert")), QStringLiteral("/lab/a.uncert"));
        store->write(QStringLiteral("DEFAULTUNCERT"), QStringLiteral("/lab/b.uncert"));
        QCOMPARE(store->read(QStringLiteral("defaultuncert")), QStringLiteral("/lab/b.uncert"));
    }
    // One entry, under the application's title and the "Settings" section.
    QSettings check(QSettings::NativeFormat, QSettings::UserScope,
                    QStringLiteral("Calibrator Setup"), QStringLiteral("Calibrator Setup"));
    check.beginGroup(QStringLiteral("Settings"));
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
    clock.callAfter(10, &gone, [&] { fired << QStringLiteral("b@") + QString::number(clock.monotonicMs()); });
    clock.callAfter(20, doomed, [&] { fired << QStringLiteral("never"); });
    delete doomed;
    clock.sleep(25);
    QCOMPARE(fired, (QStringList{"a@10", "b@10"}));
    QCOMPARE(clock.monotonicMs(), qint64(25));
    clock.sleep(100);
    QCOMPARE(fired.last(), QStringLiteral("c@30"));
}

void TestPlatform::virtualClockNeverRunsBackwards() {
    // A callback that sleeps itself (a timer-driven exchange) moves time on past the outer wait.
    VirtualClock clock;
    clock.setPumpEvents(false);
    clock.callAfter(10, nullptr, [&] { clock.sleep(100); });
    clock.sleep(50);
    QCOMPARE(clock.monotonicMs(), qint64(110));
    clock.callAfter(10, nullptr, [&] { clock.sleep(100); });
    QVERIFY(!clock.waitFor(50, [] { return false; }));
    QCOMPARE(clock.monotonicMs(), qint64(220));
}

void TestPlatform::virtualClockWaitEndsWhenReady() {
    VirtualClock clock;
    clock.setPumpEvents(false);
    bool ready = false;
    clock.callAfter(40, nullptr, [&] { ready = true; });
    QVERIFY(clock.waitFor(100, [&] { return ready; }));
    QCOMPARE(clock.monotonicMs(), qint64(40));
    QVERIFY(!clock.waitFor(50, [] { return false; }));
    QCOMPARE(clock.monotonicMs(), qint64(90));
}

void TestPlatform::virtualWallClockFollowsTime() {
    VirtualClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
    clock.setPumpEvents(false);
    clock.sleep(1500);
    QCOMPARE(clock.currentDateTime(), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 500)));
}

void TestPlatform::naturalPortOrder_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ordered");
    QTest::newRow("numbers compared as numbers")
        << QStringList{"ttyS10", "ttyS2", "ttyS1"} << QStringList{"ttyS1", "ttyS2", "ttyS10"};
    QTest::newRow("families in order")
        << QStringList{"ttyACM0", "ttyUSB1", "ttyS0", "ttyUSB0"}
        << QStringList{"ttyS0", "ttyUSB0", "ttyUSB1", "ttyACM0"};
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
    settings.write(QStringLiteral("serialport3"), QStringLiteral(" /dev/pts/7 "));
    SystemSerialPortTable table(settings);
    QCOMPARE(table.deviceName(3), QStringLiteral("/dev/pts/7"));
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
    QSignalSpy changed(&control, &SerialControl::openChanged);
    QVERIFY(control.setPortOpen(true));
    QVERIFY(control.PortOpen());
    QVERIFY(!control.setCommPort(3));  // refused while open
    QCOMPARE(control.CommPort(), 2);
    QVERIFY(control.setPortOpen(false));
    QVERIFY(!control.PortOpen());
    QCOMPARE(changed.count(), 2);
    QVERIFY(!control.Output(QStringLiteral("x")));
}

void TestPlatform::serialControlCarriesEightBitCharacters() {
    VirtualClock clock;
    Sink sink;
    OverlaySerialPortTable table;
    table.setPort(1, QStringLiteral("one"), [&] { return std::make_unique<MemorySerialPort>(&sink); });
    SerialControl control(table, clock);
    QVERIFY(control.setPortOpen(true));
    control.Output(QString::fromLatin1("\xF4\xE4\r"));
    QCOMPARE(sink.got, QByteArray("\xF4\xE4\r"));
    sink.port->deliver(QByteArray("\xF4\x00\xE4", 3));
    const QString in = control.Input();
    QCOMPARE(in.size(), 3);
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
    MemorySerialPort* port = sink.port;
    port->unplug();
    QVERIFY(!control.PortOpen());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.first().at(0).toInt(), 1);
    QVERIFY(!control.waitForInput(50));
    QVERIFY(control.setPortOpen(true));  // plugged in again
}

void TestPlatform::scriptedDialogsRecordAndAnswer() {
    ScriptedDialogs dialogs;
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
    dialogs.chooseNextFile(QStringLiteral("/tmp/a.spec"));
    QCOMPARE(dialogs.openFileName({}), QStringLiteral("/tmp/a.spec"));
    QCOMPARE(dialogs.saveFileName({}), QString());  // cancelled
    QCOMPARE(dialogs.fileDialogs().size(), 2);
}

void TestPlatform::fileFilters_data() {
    QTest::addColumn<QString>("pipes");
    QTest::addColumn<QString>("qt");
    QTest::newRow("one pair") << "Spec Files (*.spec)|*.spec|" << "Spec Files (*.spec)";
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
