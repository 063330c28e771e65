/*
 * Drives UsbLocatorWindow offscreen on a SerialBench context whose USB link is a set of simulated
 * FTDI adapters. It checks widget names and captions, the listing that starts after show,
 * selecting a device, the Advanced test frame, and closing while a listing still runs. Work the
 * window starts runs on bench.clock. Each test first waits with QTRY_VERIFY until the session is
 * busy, then runs that work to its end with finishOperations.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "locate/UsbLocatorWindow.h"
#include "platform/WindowHelpers.h"
#include "sim/SimFtdiAdapters.h"

namespace {
}  // namespace

// The window end to end, offscreen: what it shows and what its buttons and keys do; what each
// action decides is tested on UsbLocator.
class TestUsbWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsAndCaptions();
    void listsSelectsAndTests();
    void closedDuringTheListing();
};

void TestUsbWindow::controlsAndCaptions() {
    SerialBench bench;
    SimFtdiAdapters adapters(bench.clock);
    bench.ctx.link.usb = &adapters;
    UsbLocatorWindow form(bench.ctx);
    QCOMPARE(form.objectName(), QStringLiteral("Form_USBLocator"));
    QCOMPARE(form.windowTitle(), QStringLiteral("USB Device Detection"));
    const QList<std::pair<const char*, const char*>> frames = {
        {"Frame4", "Active Module"}, {"Frame_USB", "USB"}, {"Frame_Test", "Test Communication"}};
    // Each frame is looked up by object name and type, and its title must match the caption
    // exactly.
    for (const auto& [name, caption] : frames)
        QCOMPARE(child<QGroupBox>(form, name)->title(), QString::fromLatin1(caption));
    const QList<std::pair<const char*, const char*>> buttons = {
        {"Command_Locate", "List USB Devices"}, {"Command_SelectUSB", "Select Device"},
        {"Command_Autodetect", "Autolocate"}, {"Command_AutomaticUSB", "Automatic by Adapter ID"},
        {"Command_Advanced", "Advanced >>"}, {"Command_Exit", "Exit"},
        {"Command_testID", "ID?"}, {"Command1", "Date?"}, {"Command_Clear", "Clear"}};
    for (const auto& [name, caption] : buttons) {
        QPushButton* button = child<QPushButton>(form, name);
        QCOMPARE(button->text(), QString::fromLatin1(caption));
        QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
    }
    QTreeWidget* list = child<QTreeWidget>(form, "ListView_USBDevices");
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Name"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Serial Number"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("Reply"));
    // These four widgets are only looked up, not read: the test needs them to exist under these
    // names and types.
    child<QLabel>(form, "Label_ActiveName");
    child<QLabel>(form, "Label_ActiveSerialNumber");
    child<QLineEdit>(form, "Text1");
    child<QPlainTextEdit>(form, "Text2");
    // Cleared because adapters, declared after bench, is destroyed first; the context must not
    // keep pointing at it.
    bench.ctx.link.usb = nullptr;
}

void TestUsbWindow::listsSelectsAndTests() {
    SerialBench bench;
    SimFtdiAdapters adapters(bench.clock);
    bench.ctx.link.usb = &adapters;
    // With this instrument installed, the listing below shows two adapters: one it answers on and
    // one with no reply.
    Simulation& simulation = bench.instrumentOn(1);
    simulation.installOnUsb(adapters);
    // A stored selection that the window shows on construction; the closing test checks that it is
    // left untouched.
    bench.settings.write(QStringLiteral("USB_Name"), QStringLiteral("Stored Cable"));
    bench.settings.write(QStringLiteral("USB_SerialNumber"), QStringLiteral("STORED01"));

    UsbLocatorWindow form(bench.ctx);
    form.show();
    // The stored adapter is shown at once; the listing follows once the window is up.
    QCOMPARE(child<QLabel>(form, "Label_ActiveName")->text(), QStringLiteral("Stored Cable"));
    QCOMPARE(child<QLabel>(form, "Label_ActiveSerialNumber")->text(), QStringLiteral("STORED01"));
    QVERIFY(!child<QGroupBox>(form, "Frame_Test")->isVisible());
    QTreeWidget* list = child<QTreeWidget>(form, "ListView_USBDevices");
    // The listing starts only after show returns, so it is awaited through the event loop before
    // its work is run out on the virtual clock.
    QTRY_VERIFY(bench.ctx.session.busy());
    finishOperations(bench.clock, bench.ctx.session);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Belvoraxen 2600 USB"));
    // The reply column holds the start of the instrument's identification answer, while the second
    // adapter shows "No Reply".
    QVERIFY(list->topLevelItem(0)->text(2).startsWith(QStringLiteral("Belvoraxen,26")));
    QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("No Reply"));
    verifyColumnsFitTheirTexts(*list);
    // A QVERIFY failing inside a helper cannot end this function, so the test stops here itself.
    if (QTest::currentTestFailed()) return;
    QVERIFY(form.statusLine()->text().endsWith(QStringLiteral(" · 2 USB devices listed")));
    QVERIFY(form.statusLine()->isVisible());

    // Selecting the first row and clicking Select Device moves the link to USB on that adapter. A
    // message naming its serial number confirms the choice.
    list->setCurrentItem(list->topLevelItem(0));
    child<QPushButton>(form, "Command_SelectUSB")->click();
    QCOMPARE(bench.dialogs.shown().last().text,
             simulation.usbSerialNumber() + QStringLiteral(" selected"));
    QCOMPARE(child<QLabel>(form, "Label_ActiveSerialNumber")->text(),
             simulation.usbSerialNumber());
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Usb);

    QPushButton* advanced = child<QPushButton>(form, "Command_Advanced");
    advanced->click();
    QCOMPARE(advanced->text(), QStringLiteral("Advanced <<"));
    QVERIFY(child<QGroupBox>(form, "Frame_Test")->isVisible());

    QLineEdit* command = child<QLineEdit>(form, "Text1");
    // The log is read through CrLfTextBox::text rather than the plain-text editor's own contents.
    auto* log = static_cast<CrLfTextBox*>(child<QPlainTextEdit>(form, "Text2"));
    command->setText(QStringLiteral("*IDN?"));
    // Return in the command line sends its text to the selected instrument, and the reply reaches
    // the log once the operation finishes.
    QTest::keyClick(command, Qt::Key_Return);
    finishOperations(bench.clock, bench.ctx.session);
    QVERIFY2(log->text().startsWith(QStringLiteral("Belvoraxen,26")), qPrintable(log->text()));
    // Escape clears the log instead of closing the dialog, which a QDialog does on Escape by
    // default.
    QTest::keyClick(command, Qt::Key_Escape);
    QCOMPARE(log->text(), QString());
    QVERIFY(form.isVisible());

    advanced->click();
    QCOMPARE(advanced->text(), QStringLiteral("Advanced >>"));
    QVERIFY(!child<QGroupBox>(form, "Frame_Test")->isVisible());
    form.close();
    bench.ctx.link.usb = nullptr;
}

void TestUsbWindow::closedDuringTheListing() {
    SerialBench bench;
    SimFtdiAdapters adapters(bench.clock);
    bench.ctx.link.usb = &adapters;
    // With this family, the test expects the whole run to leave both adapters' written bytes
    // empty.
    Simulation& simulation = bench.instrumentOn(1, SimFamily::Ref4718);
    simulation.installOnUsb(adapters);
    bench.settings.write(QStringLiteral("USB_Name"), QStringLiteral("Stored Cable"));
    bench.settings.write(QStringLiteral("USB_SerialNumber"), QStringLiteral("STORED01"));
    // As the main window holds it: gone as soon as it has closed.
    QPointer<UsbLocatorWindow> form = new UsbLocatorWindow(bench.ctx);
    // Deleting on finished matches how the main window owns this window. QPointer turns null once
    // it is gone, which the check after the listing relies on.
    QObject::connect(form, &QDialog::finished, form, [&form] { delete form; });
    form->show();
    QTRY_VERIFY(bench.ctx.session.busy());

    // Exit is clicked while the listing is still running.
    child<QPushButton>(*form, "Command_Exit")->click();
    // Not closed under the running listing, which would go on in a deleted window.
    QVERIFY(form && form->isVisible());
    // Only when the listing ends does the window close and its finished handler delete it.
    finishOperations(bench.clock, bench.ctx.session);

    QVERIFY(!form);
    // The abandoned listing shows no message and writes nothing to either adapter. It leaves the
    // stored adapter, its setting and the serial driver as they were.
    QVERIFY(bench.dialogs.shown().isEmpty());
    QCOMPARE(adapters.written(0) + adapters.written(1), QByteArray());
    QCOMPARE(bench.ctx.link.CurrentUsbDevice.SerialNumber, QStringLiteral("STORED01"));
    QCOMPARE(bench.settings.read(QStringLiteral("USB_SerialNumber")), QStringLiteral("STORED01"));
    QCOMPARE(bench.ctx.CurrentDriver->linkKind(), LinkKind::Serial);
    bench.ctx.link.usb = nullptr;
}

QTEST_MAIN(TestUsbWindow)
#include "tst_usb_window.moc"
