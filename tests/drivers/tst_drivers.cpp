#include "common/ScriptedLine.h"
#include "drivers/Communication.h"
#include "drivers/DvmDriver.h"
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
    void createDriver_data();
    void createDriver();
    void checkIdentity_data();
    void checkIdentity();
    void description_data();
    void description();
    void rangeCommands_data();
    void rangeCommands();
    void setRangeSendsWithoutWaiting();
    void identifyTreatsAnEchoAsNoAnswer();
    void initialiseWaits();
    void readWaitsForOneLine();
    void sendStringRemovesLineFeeds();
    void unbuiltLinksSendNothing();
    void protectedModes_data();
    void protectedModes();

private:
    std::unique_ptr<ScriptedBench> m_bench;
    VirtualClock* m_clock = nullptr;
    ScriptedLine* m_line = nullptr;
    SerialControl* m_port = nullptr;
    LinkState* m_link = nullptr;
};

void TestDrivers::init() {
    m_bench = std::make_unique<ScriptedBench>(3);
    m_clock = &m_bench->clock;
    m_line = &m_bench->line;
    m_port = &m_bench->serial;
    m_link = &m_bench->link;
}

void TestDrivers::cleanup() { m_bench.reset(); }

void TestDrivers::createDriver_data() {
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

void TestDrivers::createDriver() {
    QFETCH(QString, family);
    QFETCH(QString, descriptionLine);
    auto driver = Communication::CreateDriver(*m_link, family);
    QVERIFY(driver);
    QCOMPARE(driver->GetInterfaceType(), LinkKind::Serial);
    QVERIFY(driver->GetDescription().startsWith(descriptionLine + QStringLiteral("\r\n")));
}

void TestDrivers::checkIdentity_data() {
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

void TestDrivers::checkIdentity() {
    QFETCH(QString, family);
    QFETCH(QString, id);
    QFETCH(bool, accepted);
    QCOMPARE(Communication::CreateDriver(*m_link, family)->CheckIdentity(id), accepted);
}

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
    auto driver = Communication::CreateDriver(*m_link, family);
    driver->SetInterfaceType(LinkKind(interfaceType));
    driver->SetGPIBAddress(22);
    if (withPort) driver->SetCommControl(m_port);
    QCOMPARE(driver->GetDescription(), description);
}

void TestDrivers::rangeCommands_data() {
    QTest::addColumn<QString>("fn");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("command");
    QTest::newRow("DCV") << "DCV" << 10.0 << "CONF:VOLTAGE:DC 10";
    QTest::newRow("lower-case dcv") << "dcv" << 0.1 << "CONF:VOLTAGE:DC 0.1";
    QTest::newRow("DCI above 1uA, plain decimal") << "DCI" << 2e-6 << "CONF:CURRENT:DC 0.000002";
    QTest::newRow("DCI at 1uA, scientific") << "DCI" << 1e-6 << "CONF:CURRENT:DC 1.00E-06";
    QTest::newRow("DCI at 1A") << "DCI" << 1.0 << "CONF:CURRENT:DC 1";
    QTest::newRow("ACV") << "ACV" << 100.0 << "CONF:VOLTAGE:AC 100";
    QTest::newRow("ACI") << "ACI" << 0.02 << "CONF:CURRENT:AC 0.02";
    QTest::newRow("RES") << "RES" << 1000.0 << "CONF:RES 1000";
    QTest::newRow("FRES") << "FRES" << 100.0 << "CONF:FRES 100";
    QTest::newRow("FREQ") << "FREQ" << 1000.0 << "CONF:FREQ 1000";
    QTest::newRow("prt 500") << "prt" << 500.0 << "R60";
    QTest::newRow("PRT 500.1") << "PRT" << 500.1 << "R61";
    QTest::newRow("PRT 4999") << "PRT" << 4999.0 << "R61";
    QTest::newRow("PRT 5000") << "PRT" << 5000.0 << "R62";
    QTest::newRow("thermocouple") << "Thermocouple" << 0.0 << "R64";
    QTest::newRow("unknown function") << "OHMS" << 1.0 << "";
}

void TestDrivers::rangeCommands() {
    QFETCH(QString, fn);
    QFETCH(double, value);
    QFETCH(QString, command);
    QCOMPARE(rangeCommand(fn, value), command);
}

void TestDrivers::setRangeSendsWithoutWaiting() {
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("4700"));
    driver->SetCommControl(m_port);
    m_port->setPortOpen(true);
    const qint64 start = m_clock->monotonicMs();
    QVERIFY(!driver->SetRange(QStringLiteral("PRT"), 500.1).isValid());
    // 100 ms before, the 5 ms pacing gap, 100 ms after; no wait for a reply.
    QCOMPARE(m_clock->monotonicMs() - start, qint64(205));
    QCOMPARE(m_line->written(), QByteArray("R61\r"));
    driver->SetRange(QStringLiteral("OHMS"), 1);
    QCOMPARE(m_line->written(), QByteArray("R61\r"));
}

void TestDrivers::identifyTreatsAnEchoAsNoAnswer() {
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("2600"));
    driver->SetCommControl(m_port);
    m_line->setResponder([](const QByteArray& c) -> QList<Chunk> { return {{5, c + "\r\n"}}; });
    QCOMPARE(driver->Identify(), QString());
    m_line->replyWith({{5, "Belvoraxen,2614,1,2\r\n"}});
    // Identify does not remove line feeds; the LF is left behind by the line reader anyway.
    QCOMPARE(driver->Identify(), QStringLiteral("Belvoraxen,2614,1,2\r"));
    QCOMPARE(m_line->commands().last(), QByteArray("*IDN?"));
}

void TestDrivers::initialiseWaits() {
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("2600"));
    const qint64 start = m_clock->monotonicMs();
    driver->Initialise();
    QCOMPARE(m_clock->monotonicMs() - start, qint64(250));
    QVERIFY(m_line->written().isEmpty());
}

void TestDrivers::readWaitsForOneLine() {
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("4700"));
    driver->SetCommControl(m_port);
    m_line->replyWith({{19000, "+1.00001E+00\r\n"}, {19010, "*0\r\n"}});
    QCOMPARE(driver->Read(), QStringLiteral("+1.00001E+00\r"));
    driver->SetInterfaceType(LinkKind::Usb);
    QCOMPARE(driver->Read(), QString());
}

void TestDrivers::sendStringRemovesLineFeeds() {
    // A line feed inside a line (not at its ends) reaches the driver; callers never see one.
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("2600"));
    driver->SetCommControl(m_port);
    m_line->replyWith({{5, "a\nb\r*0\r"}});
    QCOMPARE(driver->SendString(QStringLiteral("T"), true, 5, 1), QStringLiteral("ab\r*0\r"));
}

void TestDrivers::unbuiltLinksSendNothing() {
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("2600"));
    driver->SetCommControl(m_port);
    for (LinkKind type : {LinkKind::Usb, LinkKind::Ethernet}) {
        driver->SetInterfaceType(type);
        QCOMPARE(driver->SendString(QStringLiteral("T"), true, 5, 1), QString());
    }
    QVERIFY(m_line->written().isEmpty());
}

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
    auto driver = Communication::CreateDriver(*m_link, QStringLiteral("2600"));
    driver->SetCommControl(m_port);
    m_port->setPortOpen(true);
    if (!answer.isEmpty()) m_line->replyWith({{10, answer}});
    m_clock->advance(1000);
    const qint64 start = m_clock->monotonicMs();
    bool ok = false;
    if (mode == QLatin1String("setup")) ok = Communication::EnterSetupMode(*driver, *m_link);
    if (mode == QLatin1String("calibration"))
        ok = Communication::EnterCalibrationMode(*driver, *m_link);
    if (mode == QLatin1String("leave")) ok = Communication::LeaveProtectedMode(*driver, *m_link);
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
