/*
 * Checks each driver on its own, over a scripted serial line and a virtual clock: which driver a
 * family text picks, which identification strings it accepts, what its description says for each
 * link kind, and how it treats echoes, line feeds, unbuilt links and the commands that enter or
 * leave a protected mode. init builds a fresh ScriptedBench for every test row and cleanup drops
 * it, so the raw pointers to its clock, line, port and link are valid only within one row. Reply
 * delays in the scripted chunks are virtual milliseconds, so the timing checks can be exact.
 */
#include "common/VirtualClock.h"
#include "common/BlockingExchanges.h"
#include "common/ScriptedLine.h"
#include "drivers/Instrument.h"
#include "link/LinkState.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"

#include <QtTest>

using Chunk = ScriptedLine::Chunk;

class TestDrivers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void forFamily_data();
    void forFamily();
    void recognises_data();
    void recognises();
    void description_data();
    void description();
    void identifyTreatsAnEchoAsNoAnswer();
    void readWaitsForOneLine();
    void aCommandsReplyLosesItsLineFeeds();
    void unbuiltLinksSendNothing();
    void protectedModes_data();
    void protectedModes();

private:
    // Owns the clock, line, port and link; the four pointers below point into it and dangle once
    // cleanup resets it.
    std::unique_ptr<ScriptedBench> m_bench;
    VirtualClock* m_clock = nullptr;
    ScriptedLine* m_line = nullptr;
    SerialControl* m_port = nullptr;
    LinkState* m_link = nullptr;
};

void TestDrivers::init() {
    // The 3 comes back in the serial row of description_data as "RS232 Port 3".
    m_bench = std::make_unique<ScriptedBench>(3);
    m_clock = &m_bench->clock;
    m_line = &m_bench->line;
    m_port = &m_bench->serial;
    m_link = &m_bench->link;
}

// A new bench per row keeps scripted replies, recorded commands and clock time from leaking into
// the next row.
void TestDrivers::cleanup() { m_bench.reset(); }

// Every text yields a driver, even an empty or unknown one, and those fall to the 4718 driver.
// When a text holds several family numbers, 4700 is picked over 2650 and 2650 over 2600, whatever
// their order. "4718" is not taken as the 4700 family; it only lands on the same driver as the
// fallback.
void TestDrivers::forFamily_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("descriptionLine");
    QTest::newRow("4700") << "4700" << "Belvoraxen 4718";
    QTest::newRow("empty text") << "" << "Belvoraxen 4718";
    QTest::newRow("unknown family") << "xyz" << "Belvoraxen 4718";
    QTest::newRow("2650") << "2650" << "Belvoraxen 2650";
    QTest::newRow("2600") << "2600" << "Belvoraxen 2600";
    QTest::newRow("4700 wins over 2650") << "2650/4700" << "Belvoraxen 4718";
    QTest::newRow("2650 wins over 2600") << "2600 2650" << "Belvoraxen 2650";
    QTest::newRow("4718 is not 4700") << "4718" << "Belvoraxen 4718";
}

void TestDrivers::forFamily() {
    QFETCH(QString, family);
    QFETCH(QString, descriptionLine);
    // Dereferenced without a check in the other tests, which relies on forFamily never giving null
    // for these texts.
    auto driver = Instrument::forFamily(*m_link, family);
    QVERIFY(driver);
    QCOMPARE(driver->linkKind(), LinkKind::Serial);
    // Only the model line and its CRLF are checked, since what follows depends on the link and
    // port, which this test leaves unset.
    QVERIFY(driver->description().startsWith(descriptionLine + QStringLiteral("\r\n")));
}

// The maker must match exactly (capitals are refused) and may be followed by a comma or a space; a
// family's driver refuses models of the other families, and an empty identification is refused.
void TestDrivers::recognises_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2600 family model") << "2600" << "Belvoraxen,2614,123,2.1" << true;
    QTest::newRow("2600 family last model") << "2600" << "Belvoraxen 2695" << true;
    QTest::newRow("2600 refuses 2650") << "2600" << "Belvoraxen,2650" << false;
    QTest::newRow("2600 refuses the meter") << "2600" << "Belvoraxen,4718" << false;
    QTest::newRow("2650") << "2650" << "Belvoraxen,2650,1" << true;
    QTest::newRow("2650 refuses 2614") << "2650" << "Belvoraxen,2614" << false;
    QTest::newRow("meter 4718") << "4700" << "Belvoraxen,4718" << true;
    QTest::newRow("meter 4767") << "4700" << "Belvoraxen 4767" << true;
    QTest::newRow("maker in capitals") << "2600" << "BELVORAXEN,2614" << false;
    QTest::newRow("model without maker") << "2600" << "Other,2614" << false;
    QTest::newRow("empty") << "4700" << "" << false;
}

void TestDrivers::recognises() {
    QFETCH(QString, family);
    QFETCH(QString, id);
    QFETCH(bool, accepted);
    // Each row builds its own driver from the family text, so the same m_link serves several
    // drivers in turn.
    QCOMPARE(Instrument::forFamily(*m_link, family)->recognises(id), accepted);
    // The family told from the identification alone is the one whose instrument accepts it.
    const std::optional<QString> found = Instrument::familyOf(id);
    // When the driver accepts, the identification alone must name that same family; an empty
    // optional would compare as an empty text and fail.
    if (accepted) QCOMPARE(found.value_or(QString()), family);
    // The converse: any family familyOf names must have a driver that accepts the text, so the two
    // can never disagree, and no family is found for a refused text that no other driver accepts
    // either.
    if (found)
        QVERIFY(Instrument::forFamily(*m_link, *found)->recognises(id));
    else
        QVERIFY(!accepted);
}

// The description is the model line, CRLF, then a link line: the serial port number, or just "."
// when no port control is set; the GPIB address; for USB and Ethernet the link name and a space,
// Ethernet then padded with 20 spaces.
void TestDrivers::description_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("interfaceType");
    QTest::addColumn<bool>("withPort");
    QTest::addColumn<QString>("description");
    QTest::newRow("serial") << "2600" << 0 << true << "Belvoraxen 2600\r\nRS232 Port 3";
    QTest::newRow("serial without a port control") << "4700" << 0 << false
                                                   << "Belvoraxen 4718\r\n.";
    QTest::newRow("GPIB") << "2650" << 1 << false << "Belvoraxen 2650\r\nGPIB Address 22";
    QTest::newRow("USB") << "2600" << 2 << false << "Belvoraxen 2600\r\nUSB \r\n";
    QTest::newRow("Ethernet") << "2600" << 3 << true
                              << "Belvoraxen 2600\r\nEthernet \r\n" + QString(20, QLatin1Char(' '));
}

void TestDrivers::description() {
    QFETCH(QString, family);
    QFETCH(int, interfaceType);
    QFETCH(bool, withPort);
    QFETCH(QString, description);
    auto driver = Instrument::forFamily(*m_link, family);
    // The int column maps 0 to serial, 1 to GPIB, 2 to USB and 3 to Ethernet, as the rows show.
    driver->useLink(LinkKind(interfaceType));
    // The address is set on every row but shows only on the GPIB one.
    driver->setGpibAddress(22);
    if (withPort) driver->setSerialPort(m_port);
    QCOMPARE(driver->description(), description);
}

// The responder echoes each command back with CRLF after 5 ms, so the first identify hears only
// its own *IDN? and must return an empty text rather than the echo.
void TestDrivers::identifyTreatsAnEchoAsNoAnswer() {
    auto driver = Instrument::forFamily(*m_link, QStringLiteral("2600"));
    driver->setSerialPort(m_port);
    m_line->setResponder([](const QByteArray& c) -> QList<Chunk> { return {{5, c + "\r\n"}}; });
    QCOMPARE(Blocking::identify(*driver, *m_clock), QString());
    m_line->replyWith({{5, "Belvoraxen,2614,1,2\r\n"}});
    // The identification keeps its line feeds; the LF is left behind by the line reader anyway.
    QCOMPARE(Blocking::identify(*driver, *m_clock), QStringLiteral("Belvoraxen,2614,1,2\r"));
    // Commands are recorded without their terminator.
    QCOMPARE(m_line->commands().last(), QByteArray("*IDN?"));
}

// Two lines arrive 10 ms apart; read returns only the first, with its CR, and leaves the second
// unread. The first comes after 19 s of virtual time, so read waits at least that long for it.
void TestDrivers::readWaitsForOneLine() {
    auto driver = Instrument::forFamily(*m_link, QStringLiteral("4700"));
    driver->setSerialPort(m_port);
    m_line->replyWith({{19000, "+1.00001E+00\r\n"}, {19010, "*0\r\n"}});
    QCOMPARE(Blocking::read(*driver, *m_clock), QStringLiteral("+1.00001E+00\r"));
    // On USB, which has no route, the same read returns an empty text instead of the still
    // buffered "*0".
    driver->useLink(LinkKind::Usb);
    QCOMPARE(Blocking::read(*driver, *m_clock), QString());
}

// With ack waited for, the reply runs through "*0\r", and only the LF between "a" and "b" is
// removed; the CRs that split its lines stay.
void TestDrivers::aCommandsReplyLosesItsLineFeeds() {
    // A line feed inside a line (not at its ends) reaches the driver; callers never see one.
    auto driver = Instrument::forFamily(*m_link, QStringLiteral("2600"));
    driver->setSerialPort(m_port);
    m_line->replyWith({{5, "a\nb\r*0\r"}});
    QCOMPARE(Blocking::send(*driver, *m_clock, QStringLiteral("T"), true, 5, 1), QStringLiteral("ab\r*0\r"));
}

// USB and Ethernet links give an empty reply and write nothing at all to the serial line, even
// though a serial port is set.
void TestDrivers::unbuiltLinksSendNothing() {
    auto driver = Instrument::forFamily(*m_link, QStringLiteral("2600"));
    driver->setSerialPort(m_port);
    for (LinkKind type : {LinkKind::Usb, LinkKind::Ethernet}) {
        driver->useLink(type);
        QCOMPARE(Blocking::send(*driver, *m_clock, QStringLiteral("T"), true, 5, 1), QString());
    }
    QVERIFY(m_line->written().isEmpty());
}

// Each mode sends one fixed command. It succeeds only when the first reply line starts with *0:
// trailing text after *0 is fine, a refusal code fails, an *0 on the second line is not enough,
// and no answer at all fails.
void TestDrivers::protectedModes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("result");
    QTest::newRow("setup accepted") << "setup" << QByteArray("*0\r\n") << QByteArray("SYSTEM:PASSWORD 6203518") << true;
    QTest::newRow("setup refused") << "setup" << QByteArray("*9\r\n") << QByteArray("SYSTEM:PASSWORD 6203518") << false;
    QTest::newRow("calibration accepted with more text")
        << "calibration" << QByteArray("*0 OK\r\n") << QByteArray("CALIBRATE:PASSWORD 6942") << true;
    QTest::newRow("calibration password needed")
        << "calibration" << QByteArray("*7\r\n") << QByteArray("CALIBRATE:PASSWORD 6942") << false;
    QTest::newRow("calibration, ack on second line")
        << "calibration" << QByteArray("x\r\n*0\r\n") << QByteArray("CALIBRATE:PASSWORD 6942") << false;
    QTest::newRow("leave") << "leave" << QByteArray("*0\r\n") << QByteArray("CAL:PASSWORD 0") << true;
    QTest::newRow("leave without answer") << "leave" << QByteArray() << QByteArray("CAL:PASSWORD 0") << false;
}

void TestDrivers::protectedModes() {
    QFETCH(QString, mode);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, command);
    QFETCH(bool, result);
    auto driver = Instrument::forFamily(*m_link, QStringLiteral("2600"));
    driver->setSerialPort(m_port);
    m_port->setPortOpen(true);
    // The empty row scripts no reply, so leaving runs until it gives up.
    if (!answer.isEmpty()) m_line->replyWith({{10, answer}});
    m_clock->advance(1000);
    // Times are measured from here, after the clock has moved 1000 ms, rather than from zero.
    const qint64 start = m_clock->monotonicMs();
    bool ok = false;
    if (mode == QLatin1String("setup")) ok = Blocking::enterSetupMode(*driver, *m_link);
    if (mode == QLatin1String("calibration"))
        ok = Blocking::enterCalibrationMode(*driver, *m_link);
    if (mode == QLatin1String("leave")) ok = Blocking::leaveProtectedMode(*driver, *m_link);
    QCOMPARE(ok, result);
    QCOMPARE(m_line->commands(), QList<QByteArray>{command});
    // Setup and leave wait 150 ms before their command; all three give the usual 5 ms gap.
    const qint64 before = mode == QLatin1String("calibration") ? 5 : 155;
    QCOMPARE(m_line->commandTimes().first() - start, before);
    // Each gives the instrument 50 ms after its answer.
    if (!answer.isEmpty()) QCOMPARE(m_clock->monotonicMs() - m_line->commandTimes().first(), qint64(10 + 50));
}

QTEST_GUILESS_MAIN(TestDrivers)
#include "tst_drivers.moc"
