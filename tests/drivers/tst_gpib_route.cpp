/*
 * Checks that a driver switched to GPIB reaches a simulated instrument through GpibBus and a
 * simulated bus, and that nothing goes out on its serial port instead. RouteBench wires it
 * together: the bus shares the scripted clock, the link is given the GpibBus, the instrument is
 * attached at address 15, and the driver is built for a family, given the serial port and set to
 * GPIB at that address. The tests check a reply's lines, the line feed kept on identification, the
 * writes seen by the bus, and what happens with a wrong address or with no GpibBus on the link.
 */
#include <QtTest>

#include "common/BlockingExchanges.h"
#include "common/ScriptedDialogs.h"
#include "common/ScriptedLine.h"
#include "drivers/Instrument.h"
#include "link/LinkState.h"
#include "link/Utility.h"
#include "link/GpibBus.h"
#include "platform/Dialogs.h"
#include "sim/SimGpibBus.h"
#include "sim/SimInstrument.h"

namespace {
// A driver on GPIB address 15, where a simulated instrument sits; its serial port has a
// scripted line that records anything sent there by mistake.
struct RouteBench {
    // Members are built in declaration order, so serial and its clock exist before the instrument
    // and bus take that clock, and dialogs before gpib; the body then wires them together.
    explicit RouteBench(SimFamily family = SimFamily::Cal2600,
                        const QString& driverFamily = QStringLiteral("2600"))
        : instrument(family, serial.clock) {
        gpib.setLibrary(&bus, &serial.clock);
        serial.link.gpib = &gpib;
        bus.attach(instrument, 15);
        driver = Instrument::forFamily(serial.link, driverFamily);
        // The serial port is set although GPIB is used, so a stray serial write would be caught on
        // the scripted line.
        driver->setSerialPort(&serial.serial);
        driver->useLink(LinkKind::Gpib);
        driver->setGpibAddress(15);
    }

    ScriptedBench serial;
    ScriptedDialogs dialogs;
    SimInstrument instrument;
    SimGpibBus bus{serial.clock};
    GpibBus gpib{dialogs};
    std::unique_ptr<Instrument> driver;
};
}  // namespace

class TestGpibRoute : public QObject {
    Q_OBJECT
private slots:
    void aCommandCarriesAWholeReply();
    void identifyKeepsTheLineFeed();
    void rangeAndReadGoOverGpib();
    void wrongAddressAnswersNothing();
    void withoutWrappersTheDeviceCannotBeOpened();
};

void TestGpibRoute::aCommandCarriesAWholeReply() {
    RouteBench bench;
    // The bench's simulated instrument answers "T" with six lines; the check that no LF remains
    // shows they are split by CR alone.
    const QString reply = Blocking::send(*bench.driver, bench.serial.clock, QStringLiteral("T"), true, 5, 1);
    QVERIFY(!reply.contains(QLatin1Char('\n')));
    const QStringList lines = SplitLines(reply);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("2.14"));
    QCOMPARE(lines.at(2), QStringLiteral("2614"));
    QCOMPARE(lines.at(5), QStringLiteral("*0"));
    // GPIB writes carry no terminator; EOI ends them.
    QCOMPARE(bench.bus.writesTo(15), QList<QByteArray>{QByteArray("T")});
    QVERIFY(bench.serial.line.written().isEmpty());
}

void TestGpibRoute::identifyKeepsTheLineFeed() {
    RouteBench bench;
    // Over GPIB identification keeps its trailing LF, where the serial route keeps a CR, and the
    // driver still accepts it.
    QCOMPARE(Blocking::identify(*bench.driver, bench.serial.clock), QStringLiteral("Belvoraxen,2614,SIM00001,2.14\n"));
    QVERIFY(bench.driver->recognises(Blocking::identify(*bench.driver, bench.serial.clock)));
}

void TestGpibRoute::rangeAndReadGoOverGpib() {
    // The meter simulation with the 4700 driver, so range and read commands reach it.
    RouteBench bench(SimFamily::Ref4718, QStringLiteral("4700"));
    Blocking::send(*bench.driver, bench.serial.clock, QStringLiteral("CONF:VOLTAGE:DC 10"), false,
                   10, 1);
    QCOMPARE(bench.instrument.meter().function, QStringLiteral("DCV"));
    QCOMPARE(bench.instrument.meter().range, 10.0);
    // read sends READ? itself, as the write list below shows, and its reply ends in LF.
    QVERIFY(Blocking::read(*bench.driver, bench.serial.clock).endsWith(QLatin1Char('\n')));
    QCOMPARE(bench.bus.writesTo(15),
             (QList<QByteArray>{QByteArray("CONF:VOLTAGE:DC 10"), QByteArray("READ?")}));
}

void TestGpibRoute::wrongAddressAnswersNothing() {
    RouteBench bench;
    // No instrument sits at 9: the reply is empty, nothing reaches the instrument, and no device
    // descriptor stays open.
    bench.driver->setGpibAddress(9);
    QCOMPARE(Blocking::send(*bench.driver, bench.serial.clock, QStringLiteral("T"), true, 5, 1), QString());
    QVERIFY(bench.instrument.received().isEmpty());
    QCOMPARE(bench.bus.openDescriptors(), 0);
}

void TestGpibRoute::withoutWrappersTheDeviceCannotBeOpened() {
    RouteBench bench;
    // Without GpibBus the send gives "False", which Reply reads as device unavailable, and neither
    // the bus nor the serial line is touched.
    bench.serial.link.gpib = nullptr;
    QCOMPARE(Blocking::send(*bench.driver, bench.serial.clock, QStringLiteral("T"), true, 5, 1), QStringLiteral("False"));
    QVERIFY(bench.bus.calls().isEmpty());
    QVERIFY(bench.serial.line.written().isEmpty());
}

QTEST_GUILESS_MAIN(TestGpibRoute)
#include "tst_gpib_route.moc"
