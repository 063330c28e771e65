/*
 * Tests Blocking::usbExchange, Blocking::usbReadLine and the Communication USB helpers against
 * SimFtdiAdapters on a VirtualClock. UsbBench wires one simulated adapter into a LinkState,
 * records the lost and errorOccurred signals of the link's usbStatus, and times each exchange in
 * virtual milliseconds. Write hooks play the far end, answering or streaming bytes once the
 * command has been written. The tests cover how a reply ends for each packet-end setting, command
 * framing and pacing, size and time bounds, unplugging mid-reply, open failures, device listing,
 * single-line reads and saving and loading the chosen adapter.
 */
#include "common/VirtualClock.h"
#include "common/BlockingExchanges.h"
#include <QtTest>

#include "link/LinkState.h"
#include "link/SerialLink.h"
#include "link/UsbLink.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "sim/SimFtdiAdapters.h"

// Lets UsbStatus serve as a QTest data column.
Q_DECLARE_METATYPE(UsbStatus)

namespace {
const QString Serial = QStringLiteral("BENCH001");

// Counts each activity update as a poll and drops the text.
struct Sink final : ActivitySink {
    void ShowActivity(const QString&) override { ++polls; }
    int polls = 0;
};

// One adapter with a far end the test scripts, on virtual time.
struct UsbBench {
    UsbBench() {
        clock.setPumpEvents(false);
        link.usb = &adapters;
        link.activity = &sink;
        QObject::connect(&link.usbStatus, &LinkStatus::lost,
                         [this](const QString& reason) { lost << reason; });
        QObject::connect(&link.usbStatus, &LinkStatus::errorOccurred,
                         [this](LinkStatus::Error, const QString& text) { errors << text; });
        // The link is pointed at this adapter by its serial number on the next line, so every
        // exchange opens it.
        adapter = adapters.addAdapter(QStringLiteral("Bench Cable"), Serial, nullptr);
        link.CurrentUsbDevice.SerialNumber = Serial;
    }

    // The far end answers every write with these bytes after a delay.
    void answerWith(const QByteArray& reply, int delayMs = 0) {
        adapters.setWriteHook(adapter, [this, reply, delayMs](const QByteArray&) {
            // The reply is injected delayMs after the write, on the virtual clock.
            clock.callAfter(delayMs, nullptr, [this, reply] { adapters.inject(adapter, reply); });
        });
    }
    // The far end sends `piece` every `everyMs` from the first write on, for ever.
    void streamAfterWrite(const QByteArray& piece, int everyMs) {
        adapters.setWriteHook(adapter, [this, piece, everyMs](const QByteArray&) {
            sendPiece(piece, everyMs);
        });
    }
    // Stops rescheduling once the adapter is unplugged or has no open handle, so the stream ends
    // when the exchange closes the adapter.
    void sendPiece(const QByteArray& piece, int everyMs) {
        if (!adapters.plugged(adapter) || adapters.openHandles(adapter) == 0) return;
        adapters.inject(adapter, piece);
        clock.callAfter(everyMs, nullptr, [this, piece, everyMs] { sendPiece(piece, everyMs); });
    }

    // Keeps the start and the elapsed virtual time so tests can check timing and the pacing stamp.
    QString exchange(const QString& command, qint16 timeout, qint16 packetEnd) {
        started = clock.monotonicMs();
        const QString reply =
            Blocking::usbExchange(link, command, status, timeout, packetEnd);
        elapsed = clock.monotonicMs() - started;
        return reply;
    }

    VirtualClock clock;
    SimFtdiAdapters adapters{clock};
    LinkState link{clock};
    Sink sink;
    // What the adapter's status reported: losses, and every error's text.
    QStringList lost;
    QStringList errors;
    int adapter = 0;
    // Starts as Complete; a test that must see it left alone sets another value first.
    UsbStatus status = UsbStatus::Complete;
    qint64 started = 0;
    qint64 elapsed = 0;
};
}  // namespace

class TestUsbExchange : public QObject {
    Q_OBJECT
private slots:
    void endOfReply_data();
    void endOfReply();
    void writesCommandAndSetsUpTheLine();
    void boundedReplies_data();
    void boundedReplies();
    void eightBitAndNulCharactersComeThrough();
    void unpluggedMidReply_data();
    void unpluggedMidReply();
    void openFailures_data();
    void openFailures();
    void noAdapterChosenSendsNothing();
    void listsAdaptersBySerialNumber();
    void listingNothingKeepsTheList();
    void readLine_data();
    void readLine();
    void settingsRoundTrip();
};

void TestUsbExchange::endOfReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("packetEnd");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<UsbStatus>("status");
    // When the exchange may end at the latest: soon after the reply, or only at the time-out.
    QTest::addColumn<bool>("endsAtTimeout");

    QTest::newRow("acknowledgement with CR ends at once")
        << QByteArray("*0\r") << 1 << 5 << "*0\r" << UsbStatus::Complete << false;
    // Unlike the serial link, the USB reply keeps its line ends exactly as received.
    QTest::newRow("lines before the acknowledgement")
        << QByteArray("1.5\r\n2.5\r\n*0\r\n") << 1 << 5 << "1.5\r\n2.5\r\n*0\r\n"
        << UsbStatus::Complete << false;
    // Without a CR, *0 does not count as the acknowledgement, so only the time-out ends the
    // exchange, as Failed.
    QTest::newRow("acknowledgement without CR waits to the time-out")
        << QByteArray("*0") << 1 << 2 << "*0" << UsbStatus::Failed << true;
    QTest::newRow("star without a digit is no acknowledgement")
        << QByteArray("*A\r") << 1 << 2 << "*A\r" << UsbStatus::Failed << true;
    // With packet end 0, a single LF or CR ends the reply.
    QTest::newRow("LF ends the first line")
        << QByteArray("OK\n") << 0 << 5 << "OK\n" << UsbStatus::Complete << false;
    QTest::newRow("CR ends the first line")
        << QByteArray("Belvoraxen,2614\r") << 0 << 5 << "Belvoraxen,2614\r"
        << UsbStatus::Complete << false;
    QTest::newRow("a read not ending in a line end goes on")
        << QByteArray("OK") << 0 << 2 << "OK" << UsbStatus::Failed << true;
    // Packet end 7 matches no end rule, so even a proper acknowledgement runs to the time-out.
    QTest::newRow("no end condition runs to the time-out")
        << QByteArray("*0\r") << 7 << 2 << "*0\r" << UsbStatus::Failed << true;
    // Time-out 0 returns at once with nothing read, still as Failed.
    QTest::newRow("time-out 0 reads nothing")
        << QByteArray("*0\r") << 1 << 0 << "" << UsbStatus::Failed << false;
}

void TestUsbExchange::endOfReply() {
    QFETCH(QByteArray, reply);
    QFETCH(int, packetEnd);
    QFETCH(int, timeout);
    QFETCH(QString, expected);
    QFETCH(UsbStatus, status);
    QFETCH(bool, endsAtTimeout);
    UsbBench bench;
    bench.answerWith(reply, 15);

    QCOMPARE(bench.exchange(QStringLiteral("T"), qint16(timeout), qint16(packetEnd)), expected);
    QCOMPARE(bench.status, status);
    // For example, a 15 ms delay and a 2 s time-out must take between 2015 and 2065 ms.
    if (endsAtTimeout) {
        // The wait restarts with the reply's bytes, and ends one time-out after them.
        QVERIFY(bench.elapsed >= 15 + timeout * 1000);
        QVERIFY(bench.elapsed <= 15 + timeout * 1000 + 50);
    } else {
        // The pacing gap, the reply's delay, the adapter's 2 ms latency and one poll.
        QVERIFY2(bench.elapsed <= 30, qPrintable(QString::number(bench.elapsed)));
    }
    // Every exchange closes its handle and clears InUse, whether it succeeds or fails.
    QCOMPARE(bench.adapters.openHandles(), 0);
    QVERIFY(!bench.link.CurrentUsbDevice.InUse);
}

void TestUsbExchange::writesCommandAndSetsUpTheLine() {
    UsbBench bench;
    int latencyDuring = 0;
    bench.adapters.setWriteHook(bench.adapter, [&](const QByteArray&) {
        latencyDuring = bench.adapters.latencyMs(bench.adapter);
        QVERIFY(bench.link.CurrentUsbDevice.InUse);
        bench.adapters.inject(bench.adapter, "*0\r");
    });
    // Marking the last exchange as just now forces the longer 20 ms pacing gap.
    bench.link.LastExchangeTime = bench.clock.monotonicMs();

    bench.exchange(QStringLiteral("CAL:PRINT 12"), 5, 1);

    QCOMPARE(bench.adapters.written(bench.adapter), QByteArray("CAL:PRINT 12\r"));
    // Read from inside the write hook, so this is the latency in force while the command is
    // written.
    QCOMPARE(latencyDuring, int(Communication::UsbLatencyMs));
    // A command soon after the last one gets the longer gap, and becomes the last one itself.
    QVERIFY(bench.elapsed >= 20);
    // The stamp is taken when the command goes out, 20 ms after the start, not when the reply
    // ends.
    QCOMPARE(bench.link.LastExchangeTime, bench.started + 20);
    QCOMPARE(bench.adapters.opens(bench.adapter), 1);
}

void TestUsbExchange::boundedReplies_data() {
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<int>("packetEnd");
    QTest::newRow("noise without line ends, slowly")
        << QByteArray("noise ") << 10 << 0;
    QTest::newRow("a flood larger than any reply") << QByteArray(4000, 'x') << 2 << 1;
    QTest::newRow("lines that never acknowledge") << QByteArray("line\r\n") << 20 << 1;
}

void TestUsbExchange::boundedReplies() {
    QFETCH(QByteArray, piece);
    QFETCH(int, everyMs);
    QFETCH(int, packetEnd);
    UsbBench bench;
    bench.streamAfterWrite(piece, everyMs);

    const QString reply = bench.exchange(QStringLiteral("CAL:PRINT"), 2, qint16(packetEnd));

    QCOMPARE(bench.status, UsbStatus::Failed);
    // The exchange fails within usbExchangeBoundMs for a 2 s time-out, however the far end keeps
    // sending.
    QVERIFY(bench.elapsed <= Communication::usbExchangeBoundMs(2));
    // The reply is capped at MaxReplyCharacters plus at most one read chunk.
    QVERIFY(reply.size() <= Communication::MaxReplyCharacters + qsizetype(Communication::UsbReadChunk));
    QCOMPARE(bench.adapters.openHandles(), 0);
}

void TestUsbExchange::eightBitAndNulCharactersComeThrough() {
    UsbBench bench;
    // Six bytes with a NUL and high bytes; the explicit length keeps the NUL.
    const QByteArray bytes("A\0\xff\xe9\x80\r", 6);
    bench.answerWith(bytes);
    const QString reply = bench.exchange(QStringLiteral("X"), 2, 0);
    QCOMPARE(bench.status, UsbStatus::Complete);
    QCOMPARE(reply, QString::fromLatin1(bytes));
    // Size 6 shows the NUL did not cut the reply short.
    QCOMPARE(reply.size(), 6);
}

void TestUsbExchange::unpluggedMidReply_data() {
    QTest::addColumn<quint32>("unplugStatus");
    // The two backends report an unplug with different status codes, and each must be treated as a
    // loss.
    QTest::newRow("the vendor's library: I/O errors") << Ftdi::FT_IO_ERROR;
    QTest::newRow("libftdi1: the device is gone") << Ftdi::FT_DEVICE_NOT_FOUND;
}

void TestUsbExchange::unpluggedMidReply() {
    QFETCH(quint32, unplugStatus);
    UsbBench bench;
    bench.adapters.setUnplugStatus(unplugStatus);
    bench.adapters.setWriteHook(bench.adapter, [&](const QByteArray&) {
        // A partial reply with no line end arrives 5 ms after the write, and the unplug at 40 ms;
        // only the loss can end the wait.
        bench.clock.callAfter(5, nullptr, [&] { bench.adapters.inject(bench.adapter, "1.23"); });
        bench.clock.callAfter(40, nullptr, [&] { bench.adapters.unplug(bench.adapter); });
    });

    const QString reply = bench.exchange(QStringLiteral("CAL:PRINT 3"), 10, 1);

    // What came before the unplug is returned as is, and the status is Failed.
    QCOMPARE(reply, QStringLiteral("1.23"));
    QCOMPARE(bench.status, UsbStatus::Failed);
    // At once, not at the ten-second time-out.
    QVERIFY2(bench.elapsed <= 40 + Communication::UsbIoErrorPolls * Communication::UsbPollStepMs + 5,
             qPrintable(QString::number(bench.elapsed)));
    // The bound above is 40 ms plus UsbIoErrorPolls polls of UsbPollStepMs, plus 5 ms; the link
    // status then shows the loss, reported once with the serial number.
    QCOMPARE(bench.link.usbStatus.state(), LinkStatus::State::Lost);
    QCOMPARE(bench.link.usbStatus.error(), LinkStatus::Error::Lost);
    QCOMPARE(bench.lost.size(), 1);
    QVERIFY(bench.lost.first().contains(Serial));
    QCOMPARE(bench.adapters.openHandles(), 0);

    // Pulled out, it cannot be opened; put back, it works again.
    bench.exchange(QStringLiteral("CAL:PRINT 3"), 10, 1);
    // While unplugged the adapter cannot be opened, and this failure adds no second loss.
    QCOMPARE(bench.status, UsbStatus::OpenFailed);
    bench.adapters.plug(bench.adapter);
    bench.answerWith("*0\r");
    QCOMPARE(bench.exchange(QStringLiteral("T"), 10, 1), QStringLiteral("*0\r"));
    QCOMPARE(bench.status, UsbStatus::Complete);
    // A good exchange brings the link status back to Closed.
    QCOMPARE(bench.link.usbStatus.state(), LinkStatus::State::Closed);
    QCOMPARE(bench.lost.size(), 1);
}

// Ways for the open to fail: a serial number with no adapter, a permission problem, and no USB
// backend at all.
enum class OpenCase { NotThere, NoPermission, NoBackend };
Q_DECLARE_METATYPE(OpenCase)

void TestUsbExchange::openFailures_data() {
    QTest::addColumn<OpenCase>("failure");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("no such adapter")
        << OpenCase::NotThere
        << QStringList{QStringLiteral("USB adapter ELSEWHERE could not be opened")};
    QTest::newRow("no permission")
        << OpenCase::NoPermission
        << QStringList{QStringLiteral("no permission to open the USB adapter; see README")};
    // With no backend the message still names the chosen serial number, worded like the not-there
    // case.
    QTest::newRow("no FTDI library")
        << OpenCase::NoBackend
        << QStringList{QStringLiteral("USB adapter ") + Serial + QStringLiteral(" could not be opened")};
}

void TestUsbExchange::openFailures() {
    QFETCH(OpenCase, failure);
    QFETCH(QStringList, said);
    UsbBench bench;
    switch (failure) {
        case OpenCase::NotThere:
            bench.link.CurrentUsbDevice.SerialNumber = QStringLiteral("ELSEWHERE");
            break;
        case OpenCase::NoPermission:
            bench.adapters.setProblem(FtdiProblem::NoPermission);
            break;
        case OpenCase::NoBackend:
            bench.link.usb = nullptr;
            break;
    }
    // Cleared first, so the check after the exchange shows that the open failure set it.
    bench.link.LinkFailed = false;

    QCOMPARE(bench.exchange(QStringLiteral("T"), 5, 1), QString());
    QCOMPARE(bench.status, UsbStatus::OpenFailed);
    QVERIFY(bench.link.LinkFailed);
    QCOMPARE(bench.errors, said);
    QCOMPARE(bench.link.usbStatus.error(), LinkStatus::Error::OpenFailed);
    QCOMPARE(bench.link.usbStatus.state(), LinkStatus::State::Closed);
    // An open failure is reported as an error, never as a loss.
    QVERIFY(bench.lost.isEmpty());
    QVERIFY(bench.adapters.written(bench.adapter).isEmpty());
    QVERIFY(!bench.link.CurrentUsbDevice.InUse);
}

void TestUsbExchange::noAdapterChosenSendsNothing() {
    UsbBench bench;
    bench.link.CurrentUsbDevice.SerialNumber.clear();
    // Preset away from its Complete default so that leaving it alone can be seen.
    bench.status = UsbStatus::Failed;
    QCOMPARE(bench.exchange(QStringLiteral("T"), 5, 1), QString());
    QCOMPARE(bench.status, UsbStatus::Failed);  // untouched
    QCOMPARE(bench.adapters.opens(bench.adapter), 0);
    // Zero elapsed: the exchange returns before any pacing or wait.
    QCOMPARE(bench.elapsed, qint64(0));
}

void TestUsbExchange::listsAdaptersBySerialNumber() {
    UsbBench bench;
    bench.adapters.addAdapter(QStringLiteral("Bench Cable"), QStringLiteral("BENCH002"), nullptr);
    QList<UsbDeviceRecord> devices;
    // Returns the count and fills devices in adapter order; both adapters share one description,
    // so only the serial number tells them apart.
    QCOMPARE(Communication::ListUsbDevices(bench.link, devices), 2);
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].Description, devices[1].Description);
    QCOMPARE(devices[0].SerialNumber, Serial);
    QCOMPARE(devices[1].SerialNumber, QStringLiteral("BENCH002"));

    // The second of two alike is the one opened by its serial number.
    bench.link.CurrentUsbDevice.SerialNumber = QStringLiteral("BENCH002");
    // A time-out of 0, since only which adapter receives the write matters here.
    bench.exchange(QStringLiteral("T"), 0, 1);
    QCOMPARE(bench.adapters.written(1), QByteArray("T\r"));
    QVERIFY(bench.adapters.written(0).isEmpty());
}

void TestUsbExchange::listingNothingKeepsTheList() {
    UsbBench bench;
    QList<UsbDeviceRecord> devices;
    QCOMPARE(Communication::ListUsbDevices(bench.link, devices), 1);
    bench.adapters.unplug(bench.adapter);
    // A listing that finds nothing returns 0 and keeps the earlier list as it was.
    QCOMPARE(Communication::ListUsbDevices(bench.link, devices), 0);
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].SerialNumber, Serial);
    bench.link.usb = nullptr;
    // Without a backend it also returns 0.
    QCOMPARE(Communication::ListUsbDevices(bench.link, devices), 0);
}

void TestUsbExchange::readLine_data() {
    QTest::addColumn<QByteArray>("arriving");
    QTest::addColumn<QString>("line");
    QTest::newRow("up to the CR") << QByteArray("Belvoraxen,4718\r\nmore") << "Belvoraxen,4718\r";
    QTest::newRow("an LF alone ends it") << QByteArray("ab\ncd\r") << "ab\n";
    // 150 bytes with no line end: the read stops after 101 characters, one past 100.
    QTest::newRow("no line end: stops past 100 bytes")
        << QByteArray(150, 'x') << QString(101, QLatin1Char('x'));
    // A partial line with no end gives an empty result.
    QTest::newRow("a line that never ends is nothing") << QByteArray("half") << "";
}

void TestUsbExchange::readLine() {
    QFETCH(QByteArray, arriving);
    QFETCH(QString, line);
    UsbBench bench;
    UsbDeviceRecord device;
    // Opened directly, so no exchange paces or closes it; the test closes the handle itself at the
    // end.
    QVERIFY(Communication::OpenUsbDevice(bench.link, Serial, device));
    bench.adapters.inject(bench.adapter, arriving);
    // Lets virtual time pass before the read starts its timing.
    bench.clock.advance(20);
    const qint64 start = bench.clock.monotonicMs();
    QCOMPARE(Blocking::usbReadLine(bench.link, device), line);
    // Empty-handed after the read time-out, never longer.
    QVERIFY(bench.clock.monotonicMs() - start <= Communication::UsbReadTimeoutMs + 5);
    bench.adapters.close(device.Handle);
}

void TestUsbExchange::settingsRoundTrip() {
    VirtualClock clock;
    LinkState link{clock};
    // An in-memory SettingsStore whose read falls back to the default it is given.
    class Store final : public SettingsStore {
    public:
        QString read(const QString& key, const QString& value) const override {
            return values.value(key, value);
        }
        void write(const QString& key, const QString& value) override { values[key] = value; }
        bool contains(const QString& key) const override { return values.contains(key); }
        QMap<QString, QString> values;
    } store;
    link.CurrentUsbDevice = {QStringLiteral("Belvoraxen 4718 USB"), QStringLiteral("BVX471801"),
                             7, QStringLiteral("id"), true};
    Communication::SaveUsbSettings(link, store);
    // Saving also records USB as the interface under DVM1_Interface.
    QCOMPARE(store.values.value("DVM1_Interface"), QStringLiteral("USB"));
    QCOMPARE(store.values.value("USB_Name"), QStringLiteral("Belvoraxen 4718 USB"));
    QCOMPARE(store.values.value("USB_SerialNumber"), QStringLiteral("BVX471801"));

    link.CurrentUsbDevice = UsbDeviceRecord();
    // The handle is set to 9 so that load resetting it to zero can be seen.
    link.CurrentUsbDevice.Handle = 9;
    Communication::LoadUsbSettings(link, store);
    QCOMPARE(link.CurrentUsbDevice.Description, QStringLiteral("Belvoraxen 4718 USB"));
    QCOMPARE(link.CurrentUsbDevice.SerialNumber, QStringLiteral("BVX471801"));
    QCOMPARE(link.CurrentUsbDevice.Handle, FtHandle(0));
    // Loading restores only the name and serial number: the handle goes back to zero and InUse is
    // off.
    QVERIFY(!link.CurrentUsbDevice.InUse);
}

QTEST_GUILESS_MAIN(TestUsbExchange)
#include "tst_usb_exchange.moc"
