/*
 * Calls MainExchanges directly on a session Operation, with a simulated instrument on serial port
 * 1, and checks what the instrument received and what each exchange yields. init builds a fresh
 * SerialBench for every test row and points the current driver at its port, and cleanup drops it,
 * so no traffic or script carries over between rows. Each test begins an Operation for a local
 * owner and drives the awaitable it gets back to completion with Awaiting::finish on the bench's
 * virtual clock.
 */
#include "app/MainExchanges.h"
#include "common/Finish.h"
#include "common/SerialBench.h"
#include "sim/SimInstrument.h"

#include <QRegularExpression>
#include <QtTest>

#include <optional>

namespace {
SimInstrument::Handler answering(const QString& reply) {
    // The handler ignores the command's arguments and always returns the same text.
    return [reply](const QString&) { return reply; };
}
}  // namespace

// The main window's exchanges without the window: what reaches the instrument, and what each
// exchange hands back for the window to show.
class TestMainExchanges : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void information_data();
    void information();
    void protectedModes_data();
    void protectedModes();
    void unacknowledgedCommands_data();
    void unacknowledgedCommands();

private:
    // What the instrument received, without the lone CRs that wake the line.
    QStringList sent() const {
        QStringList commands = m_sim->instrument().received();
        // removeAll drops every empty entry wherever it falls, not only at the ends.
        commands.removeAll(QString());
        return commands;
    }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
};

void TestMainExchanges::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    // Points the driver at the bench's serial port, where the simulation on port 1 is attached.
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
}

void TestMainExchanges::cleanup() { m_bench.reset(); }

void TestMainExchanges::information_data() {
    QTest::addColumn<bool>("driver");
    QTest::addColumn<bool>("stopDuringRead");
    QTest::addColumn<bool>("shown");
    QTest::newRow("answered: the reply to show") << true << false << true;
    QTest::newRow("no instrument: nothing asked, nothing to show") << false << false << false;
    QTest::newRow("program ending during the read: nothing to show") << true << true << false;
}

void TestMainExchanges::information() {
    QFETCH(bool, driver);
    QFETCH(bool, stopDuringRead);
    QFETCH(bool, shown);
    const QString reply = QStringLiteral("Version : 4.2\r\nModel : 2614\r\n");
    // The reply ends with the acknowledgement built by ack(0), which the shown row expects to see
    // as its last line.
    m_sim->instrument().addCommand(QStringLiteral("T"), answering(reply + SimInstrument::ack(0)));
    // Removing the driver gives the no-instrument row: nothing may be sent and no value returned.
    if (!driver) m_bench->ctx.CurrentDriver.reset();
    QObject owner;
    if (stopDuringRead) {
        // Requests a stop as soon as the instrument has exchanged, so the stop lands after T is
        // sent and while its reply is awaited.
        connect(&m_sim->instrument(), &SimInstrument::exchanged, &owner,
                [this, &owner] { m_bench->ctx.session.requestStop(&owner); });
    }

    std::optional<QString> information;
    {
        Operation op = m_bench->ctx.session.begin(&owner);
        information = Awaiting::finish(m_bench->clock,
                                       MainExchanges::readInformation(op, m_bench->clock));
    }

    QCOMPARE(information.has_value(), shown);
    if (shown) {
        // Every line of the reply, the acknowledgement last, for the window to lay out.
        const QStringList lines = information->split(
            QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{"Version : 4.2", "Model : 2614", "*0"}));
    }
    QCOMPARE(sent(), driver ? QStringList{QStringLiteral("T")} : QStringList());
}

void TestMainExchanges::protectedModes_data() {
    QTest::addColumn<bool>("calibration");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("command");
    const QString setup = QStringLiteral("SYSTEM:PASSWORD 6203518");
    const QString cal = QStringLiteral("CALIBRATE:PASSWORD 6942");
    QTest::newRow("setup password taken") << false << false << setup;
    QTest::newRow("setup password refused") << false << true << setup;
    QTest::newRow("cal password taken") << true << false << cal;
    QTest::newRow("cal password refused") << true << true << cal;
}

void TestMainExchanges::protectedModes() {
    QFETCH(bool, calibration);
    QFETCH(bool, refused);
    QFETCH(QString, command);
    if (refused) {
        // Only the first word is registered, e.g. SYSTEM:PASSWORD out of "SYSTEM:PASSWORD
        // 6203518", so the refusal catches the command whatever number follows it.
        m_sim->instrument().addCommand(command.section(QLatin1Char(' '), 0, 0),
                                       answering(SimInstrument::ack(9)));
    }
    QObject owner;
    Operation op = m_bench->ctx.session.begin(&owner);
    const bool entered =
        calibration
            ? Awaiting::finish(m_bench->clock, MainExchanges::enterCalibration(op))
            : Awaiting::finish(m_bench->clock, MainExchanges::enterSetup(op));

    // A refusal must make the call yield false, and an accepted password must make it yield true.
    QCOMPARE(entered, !refused);
    // value(0) gives an empty string if nothing was sent, so the check fails cleanly rather than
    // reading past the end.
    QCOMPARE(sent().value(0), command);
}

void TestMainExchanges::unacknowledgedCommands_data() {
    QTest::addColumn<bool>("reboot");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("exit setup mode") << false << QStringList{"CAL:PASSWORD 0", "L"};
    QTest::newRow("reboot") << true << QStringList{"SYSTEM:REBOOT"};
}

// The instrument acknowledges neither "L" nor the reboot: the operation ends once they are sent
// instead of waiting out the 10 s time-out with the other windows' buttons off.
void TestMainExchanges::unacknowledgedCommands() {
    QFETCH(bool, reboot);
    QFETCH(QStringList, commands);
    // An empty reply leaves the last command with no acknowledgement at all.
    m_sim->instrument().addCommand(commands.last(), answering(QString()));
    QObject owner;
    // The time is measured on the virtual clock, so the 10 s bound checks simulated time and not
    // the test's own run time.
    const qint64 started = m_bench->clock.monotonicMs();
    {
        Operation op = m_bench->ctx.session.begin(&owner);
        if (reboot)
            Awaiting::finish(m_bench->clock, MainExchanges::reboot(op));
        else
            Awaiting::finish(m_bench->clock, MainExchanges::leaveSetup(op));
    }

    QCOMPARE(sent(), commands);
    QVERIFY2(m_bench->clock.monotonicMs() - started < 10000,
             qPrintable(QString::number(m_bench->clock.monotonicMs() - started)));
}

QTEST_MAIN(TestMainExchanges)
#include "tst_mainexchanges.moc"
