/*
 * Each test builds an EthernetBench, puts one simulated module on a loopback address with a MAC,
 * and opens an EthernetLocatorWindow on the bench's context. Showing the window starts the module
 * search as a session operation; QTRY_VERIFY spins the event loop until the session is busy, and
 * finishOperations then advances the bench clock until every operation has ended. Message boxes go
 * to the bench's scripted dialogs, which record them instead of showing them. The reboot and
 * caption tests run once for each row of their _data functions.
 */
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include "common/EthernetBench.h"
#include "common/Operations.h"
#include "common/WindowProbe.h"
#include "locate/EthernetModules.h"
#include "locate/EthernetLocatorWindow.h"
#include "sim/SimEthernetModule.h"

// The Ethernet module window offscreen over the simulated module: what its load finds and
// shows, its captions, columns and tool tips.

class TestEthernetWindow : public QObject {
    Q_OBJECT
private slots:
    void loadFindsAndSelectsTheModule();
    void closedDuringTheSearch();
    void rebootSaysToWait_data();
    void rebootSaysToWait();
    void captionsAndTips_data();
    void captionsAndTips();
};

void TestEthernetWindow::loadFindsAndSelectsTheModule() {
    EthernetBench bench;
    bench.moduleAt(QStringLiteral("127.0.0.2"), QStringLiteral("0080A3000001"));
    EthernetLocatorWindow window(bench.ctx);
    window.show();
    // The search starts once the window is up.
    QTRY_VERIFY(bench.ctx.session.busy());
    // Without this the asserts below would run against a search still waiting for replies on the
    // bench clock.
    finishOperations(bench.clock, bench.ctx.session);
    QVERIFY(!window.setup().moduleKey().isEmpty());

    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("ListView_Modules"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    // Row cells below follow this header order: column 0 is IP, 1 MAC, 2 Port, 3 DHCP and 6 Reply,
    // which carries the identity of the instrument behind the module.
    QCOMPARE(headers, (QStringList{"IP", "MAC", "Port", "DHCP", "Owner", "Device", "Reply"}));
    const QTreeWidgetItem* row = list->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("127.0.0.2"));
    QCOMPARE(row->text(1), QStringLiteral("0080A3000001"));
    QCOMPARE(row->text(2), QStringLiteral("10001"));
    QCOMPARE(row->text(3), QStringLiteral("Off"));
    QVERIFY(row->text(6).startsWith(QStringLiteral("Belvoraxen,")));
    verifyColumnsFitTheirTexts(*list);
    // verifyColumnsFitTheirTexts reports through QTest rather than a return value, so the failure
    // is checked here to stop before the label lookups.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label_ActiveIP"))->text(),
             QStringLiteral("127.0.0.2"));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label_ActivePort"))->text(),
             QStringLiteral("10001"));

    auto* advanced = window.findChild<QPushButton*>(QStringLiteral("Command_Advanced"));
    QCOMPARE(advanced->text(), QStringLiteral("Advanced >>"));
    // The setup frame starts hidden; each click on Advanced flips both its visibility and the
    // direction of the arrows in the caption.
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("Frame_Setup"))->isVisible());
    QTest::mouseClick(advanced, Qt::LeftButton);
    QCOMPARE(advanced->text(), QStringLiteral("Advanced <<"));
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("Frame_Setup"))->isVisible());
    QTest::mouseClick(advanced, Qt::LeftButton);
    QCOMPARE(advanced->text(), QStringLiteral("Advanced >>"));
    // A clean load shows no message box at all.
    QVERIFY(bench.dialogs.shown().isEmpty());
}

void TestEthernetWindow::closedDuringTheSearch() {
    EthernetBench bench;
    bench.moduleAt(QStringLiteral("127.0.0.2"), QStringLiteral("0080A3000001"));
    // As the main window holds it: gone as soon as it has closed.
    QPointer<EthernetLocatorWindow> window = new EthernetLocatorWindow(bench.ctx);
    int result = -1;
    // The lambda holds the QPointer by reference so that delete also clears it; result keeps the
    // finish code for the check below.
    QObject::connect(window, &QDialog::finished, window, [&result, &window](int code) {
        result = code;
        delete window;
    });
    // Spied before show so a listing made at any point of the search would be counted.
    QSignalSpy listed(&window->setup(), &EthernetModuleSetup::modulesListed);
    window->show();
    QTRY_VERIFY(bench.ctx.session.busy());

    // Closing while the session is busy must be held back until the search has unwound.
    window->close();
    // Not closed under the running search, which would go on in a deleted window.
    QVERIFY(window && window->isVisible());
    finishOperations(bench.clock, bench.ctx.session);

    // Once the operations end the held close goes through as a rejection and the handler deletes
    // the window.
    QVERIFY(!window);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(bench.dialogs.shown().isEmpty());
    // The lone module answered the search, yet the search was not finished: it is neither
    // listed nor made the link.
    QCOMPARE(listed.count(), 0);
    // Neither the interface nor the module's MAC is stored, and the driver keeps its serial link.
    QVERIFY(!bench.settings.contains(QStringLiteral("DVM1_Interface")));
    QVERIFY(!bench.settings.contains(QStringLiteral("Ethernet_MAC")));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
}

// The first row lets the reboot go ahead and expects the wait hint as the status result; the
// second makes the module refuse the login, so no reboot happens and the only report is one
// message box.
void TestEthernetWindow::rebootSaysToWait_data() {
    QTest::addColumn<bool>("loginRefused");
    QTest::addColumn<QString>("status");
    QTest::newRow("rebooting") << false
                               << "Module rebooting: wait 5 seconds before reconnecting";
    QTest::newRow("login refused: the box says so, the line nothing") << true << "";
}

void TestEthernetWindow::rebootSaysToWait() {
    QFETCH(bool, loginRefused);
    QFETCH(QString, status);
    EthernetBench bench;
    SimEthernetModule& module =
        bench.moduleAt(QStringLiteral("127.0.0.2"), QStringLiteral("0080A3000001"));
    EthernetLocatorWindow window(bench.ctx);
    window.show();
    QTRY_VERIFY(bench.ctx.session.busy());
    finishOperations(bench.clock, bench.ctx.session);
    // The search itself leaves no status result, so what is compared below comes from the reboot
    // alone.
    QVERIFY(bench.ctx.session.status().result().isEmpty());
    // Set only after the search has finished, so the refusal meets the reboot and nothing earlier.
    module.setLoginRefused(loginRefused);

    window.findChild<QPushButton*>(QStringLiteral("Command_Reboot"))->click();
    finishOperations(bench.clock, bench.ctx.session);

    QCOMPARE(module.reboots(), loginRefused ? 0 : 1);
    QCOMPARE(bench.ctx.session.status().result(), status);
    // For the refused row status is empty and endsWith of an empty string is always true, so only
    // the rebooting row really checks the line's text.
    QVERIFY(window.statusLine()->text().endsWith(status));
    QCOMPARE(bench.dialogs.shown().size(), loginRefused ? 1 : 0);
}

// An empty tip means the button must have no tool tip at all.
void TestEthernetWindow::captionsAndTips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    QTest::newRow("find") << "Command_BroadcastFind" << "Find Modules" << "";
    QTest::newRow("select") << "Command_Select" << "Select" << "";
    QTest::newRow("exit") << "Command_Exit" << "Exit" << "";
    QTest::newRow("initialise") << "Command_SetSerial" << "Initialise Module"
                                << "Set communication parameters and identity to default";
    QTest::newRow("name") << "Command_SetName" << "Setup Device Name" << "";
    QTest::newRow("generate") << "Command9" << "Generate"
                              << "Generate a random IP address based on that of this machine";
    QTest::newRow("dhcp on") << "Command7" << "DHCP on" << "Automatically Set IP Address of Module";
    QTest::newRow("dhcp off") << "Command8" << "DHCP Off" << "Manual IP Address - set above";
    QTest::newRow("reboot") << "Command_Reboot" << "Reboot"
                            << "Reboot Module - Wait 5 seconds before reconnecting";
    QTest::newRow("set ip") << "Command4" << "Set IP" << "Set IP address of module";
    QTest::newRow("get ip") << "Command5" << "Get IP" << "";
    QTest::newRow("flash") << "Command1" << "Flash Status LEDs" << "";
}

void TestEthernetWindow::captionsAndTips() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    EthernetBench bench;
    // Never shown: captions, tips and the title are already in place once the window is
    // constructed.
    EthernetLocatorWindow window(bench.ctx);
    QCOMPARE(window.windowTitle(), QStringLiteral("Ethernet-Serial Setup"));
    auto* button = window.findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->toolTip(), tip);
}

QTEST_MAIN(TestEthernetWindow)
#include "tst_ethernet_window.moc"
