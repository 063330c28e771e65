/*
 * Table-driven tests of the application's helpers: text built from instrument replies, the
 * activity and port panels, and the progress counter. They also cover choosing a driver and its
 * link from stored settings, and setting up message boxes and file dialogs. Each test has a _data
 * slot that fills rows, and QtTest runs the slot of the same name once per row, where QFETCH reads
 * the row's columns. The driver tests build a fresh clock, in-memory settings, scripted dialogs,
 * port table, two serial controls and Context in every row, so rows share no state.
 */
#include "common/VirtualClock.h"
#include "app/MainText.h"
#include "app/ProgressCounter.h"
#include "drivers/StartUp.h"
#include "common/BlockingExchanges.h"
#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "drivers/Context.h"
#include "link/EthernetLink.h"
#include "platform/UdpSocket.h"
#include "platform/Clock.h"
#include "platform/MemorySerialPort.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/WidgetDialogs.h"
#include "platform/WindowHelpers.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "drivers/Instrument.h"

namespace {
// One call on the progress counter, as a row of a table writes it.
struct Step {
    // Each op maps to one counter call in progressCounter; number feeds the two Max ops and text
    // feeds Text.
    enum Op { MaxLines, MaxCharacters, Text, Increment, Reset } op;
    int number = 0;
    QString text;
};
using Steps = QList<Step>;

// Builders keep the table rows short; the fields a step does not use stay zero or empty.
Step maxLines(int n) { return {Step::MaxLines, n, {}}; }
Step maxCharacters(int n) { return {Step::MaxCharacters, n, {}}; }
Step text(const QString& t) { return {Step::Text, 0, t}; }
Step increment() { return {Step::Increment, 0, {}}; }
Step reset() { return {Step::Reset, 0, {}}; }
// n copies of "line\r": n CRs in 5 × n characters, so crs(9) is 45 characters holding 9 CRs.
QString crs(int n) { return QStringLiteral("line\r").repeated(n); }
}  // namespace

// These declarations let the types serve as QTest columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(MsgIcon)
Q_DECLARE_METATYPE(MsgButtons)
Q_DECLARE_METATYPE(MsgResult)

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void instrumentInfo_data();
    void instrumentInfo();
    void activityStrokes_data();
    void activityStrokes();
    void portPanel_data();
    void portPanel();
    void progressCounter_data();
    void progressCounter();
    void driverFromSettings_data();
    void driverFromSettings();
    void storedUsbAdapterIsTheLinkFromTheStart();
    void storedSerialOrGpibLinkIsTheLinkAgain_data();
    void storedSerialOrGpibLinkIsTheLinkAgain();
    void storedEthernetModuleIsTheLinkAgain_data();
    void storedEthernetModuleIsTheLinkAgain();
    void messageBoxes_data();
    void messageBoxes();
    void closedBoxAnswersLeast_data();
    void closedBoxAnswersLeast();
    void fileDialogs_data();
    void fileDialogs();
    void displayLineBreaks_data();
    void displayLineBreaks();
};

void TestApp::instrumentInfo_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("info");
    // Each reply line becomes a CR LF line; the first, third, fourth and fifth get their labels,
    // while the second line and the closing acknowledgement stay unlabelled.
    QTest::newRow("five lines and the acknowledgement")
        << "2.31\r2614\rBelvoraxen 2614\r07/12/26\r15:30:00\r*0\r"
        << "Version :2.31\r\n2614\r\nModel :Belvoraxen 2614\r\nDate :07/12/26\r\n"
           "Time :15:30:00\r\n*0\r\n";
    // "2.31  \r" gives "Version :2.31": the blanks are dropped before the line ends.
    QTest::newRow("blanks before a CR are trimmed") << "2.31  \r*0\r"
                                                    << "Version :2.31\r\n*0\r\n";
    // A reply without any CR is still taken as the first line and gets its label and CR LF.
    QTest::newRow("time-out") << "TIMEOUT" << "Version :TIMEOUT\r\n";
    // An empty reply still yields the labelled first line.
    QTest::newRow("nothing came") << "" << "Version :\r\n";
}

void TestApp::instrumentInfo() {
    QFETCH(QString, reply);
    QFETCH(QString, info);
    QCOMPARE(instrumentInfoText(reply), info);
}

void TestApp::activityStrokes_data() {
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("panel");
    // Each call adds one stroke; a call on a full bar of 25 returns an empty panel, so the panel
    // repeats every 26 calls.
    QTest::newRow("one poll") << 1 << "|";
    QTest::newRow("25 polls fill the bar") << 25 << QString(25, QLatin1Char('|'));
    QTest::newRow("the 26th empties it") << 26 << "";
    QTest::newRow("then it grows again") << 27 << "|";
}

void TestApp::activityStrokes() {
    QFETCH(int, calls);
    QFETCH(QString, panel);
    QString shown;
    // Each call is given the text the previous call returned.
    for (int i = 0; i < calls; ++i) shown = nextActivityStrokes(shown);
    QCOMPARE(shown, panel);
}

void TestApp::portPanel_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("panel");
    // The port number follows "Com" with no padding: 3 gives "Com3", 16 gives "Com16".
    QTest::newRow("open") << true << 3 << "Com3 Open";
    QTest::newRow("open, two digits") << true << 16 << "Com16 Open";
    // A closed port shows nothing, whatever its number.
    QTest::newRow("closed") << false << 3 << "";
}

void TestApp::portPanel() {
    QFETCH(bool, open);
    QFETCH(int, port);
    QFETCH(QString, panel);
    QCOMPARE(portPanelText(open, port), panel);
}

void TestApp::progressCounter_data() {
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<QString>("message");

    // A fresh counter: max 100, value 0, counting characters, with the message "Message".
    QTest::newRow("new window") << Steps{} << 100.0 << 0.0 << false << "Message";
    // A max of 0 is not taken, but the call still switches to counting lines and sets the waiting
    // message.
    QTest::newRow("SetMaxLines(0) keeps the max, counts lines")
        << Steps{maxLines(0)} << 100.0 << 0.0 << true << "Waiting for reply...";
    // A negative max leaves the 40 set before, yet the mode still changes to characters.
    QTest::newRow("SetMaxCharacters(-3) keeps an earlier max")
        << Steps{maxLines(40), maxCharacters(-3)} << 40.0 << 0.0 << false
        << "Waiting for reply...";
    // crs(9) has 9 CRs, below the max of 10, so the value is 9; the message is the character
    // count, 45, and a blank.
    QTest::newRow("9 CRs of 10 lines") << Steps{maxLines(10), text(crs(9))} << 10.0 << 9.0
                                       << true << QString::number(crs(9).size()) + " ";
    // The second text has 10 CRs, equal to the max, so the value stays at the earlier 4. The
    // message still shows the new length, 50.
    QTest::newRow("10 CRs of 10 lines leave the value")
        << Steps{maxLines(10), text(crs(4)), text(crs(10))} << 10.0 << 4.0 << true
        << QString::number(crs(10).size()) + " ";
    // "ab\rcd\ref" holds 2 CRs in 8 characters: the value counts CRs and the message counts
    // characters.
    QTest::newRow("lines count CRs, not characters")
        << Steps{maxLines(50), text("ab\rcd\ref")} << 50.0 << 2.0 << true << "8 ";
    // An empty text sets the value back to 0, since 0 is below the max.
    QTest::newRow("empty text counting characters")
        << Steps{maxCharacters(20), text("abcde"), text("")} << 20.0 << 0.0 << false << "0 ";
    QTest::newRow("characters below the max") << Steps{maxCharacters(20), text("0123456789")}
                                              << 20.0 << 10.0 << false << "10 ";
    // "abcde" reaches the max of 5, so the value keeps 3; only counts below the max are taken.
    QTest::newRow("characters at the max leave the value")
        << Steps{maxCharacters(5), text("abc"), text("abcde")} << 5.0 << 3.0 << false << "5 ";
    QTest::newRow("increment below the max")
        << Steps{maxLines(3), increment(), increment()} << 3.0 << 2.0 << true
        << "Waiting for reply...";
    // The third increment would pass the max of 2 and is dropped.
    QTest::newRow("increment stops at the max")
        << Steps{maxLines(2), increment(), increment(), increment()} << 2.0 << 2.0 << true
        << "Waiting for reply...";
    // Reset empties the value and restores the waiting message, but the counter still counts
    // lines.
    QTest::newRow("reset empties the bar, keeps the mode")
        << Steps{maxLines(10), text(crs(6)), reset()} << 10.0 << 0.0 << true
        << "Waiting for reply...";
    // A new max empties the value: 60 before, 0 after SetMaxCharacters(80).
    QTest::newRow("a new max resets the value")
        << Steps{maxCharacters(100), text(QString(60, 'x')), maxCharacters(80)} << 80.0 << 0.0
        << false << "Waiting for reply...";
}

void TestApp::progressCounter() {
    QFETCH(Steps, steps);
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(bool, lines);
    QFETCH(QString, message);

    ProgressCounter counter;
    for (const Step& step : steps) {
        switch (step.op) {
        case Step::MaxLines:
            // The counter takes 16-bit numbers; every number in the table fits.
            counter.SetMaxLines(static_cast<qint16>(step.number));
            break;
        case Step::MaxCharacters:
            counter.SetMaxCharacters(static_cast<qint16>(step.number));
            break;
        case Step::Text:
            counter.ProgressText(step.text);
            break;
        case Step::Increment:
            counter.Increment();
            break;
        case Step::Reset:
            counter.Reset();
            break;
        }
    }
    // Exact comparison of doubles holds here because every expected value is a small whole number.
    QCOMPARE(counter.max(), max);
    QCOMPARE(counter.value(), value);
    QCOMPARE(counter.countsLines(), lines);
    QCOMPARE(counter.message(), message);
}

void TestApp::driverFromSettings_data() {
    // A null string means the key is never written, while "" writes an empty value; the isNull
    // check below tells them apart.
    QTest::addColumn<QString>("stored");  // null: key absent
    QTest::addColumn<QString>("familyLine");
    // With no key the 2600 line is chosen; an empty or unrecognised value gives the same line as
    // "4700".
    QTest::newRow("absent: 2600") << QString() << "Belvoraxen 2600";
    QTest::newRow("4700") << "4700" << "Belvoraxen 4718";
    QTest::newRow("2650") << "2650" << "Belvoraxen 2650";
    QTest::newRow("2600") << "2600" << "Belvoraxen 2600";
    QTest::newRow("garbage: reference meter") << "x%\x01garbage" << "Belvoraxen 4718";
    QTest::newRow("empty: reference meter") << "" << "Belvoraxen 4718";
}

void TestApp::driverFromSettings() {
    QFETCH(QString, stored);
    QFETCH(QString, familyLine);
    VirtualClock clock;
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    OverlaySerialPortTable ports;
    SerialControl dvm1(ports, clock);
    SerialControl scanner(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1, scanner);
    // Only a null row leaves DVM1 unwritten.
    if (!stored.isNull()) settings.write(QStringLiteral("DVM1"), stored);
    // "USB" without an adapter stored has nothing to carry over: the driver starts on serial.
    settings.write(QStringLiteral("DVM1_Interface"), QStringLiteral("USB"));

    SelectDriverFromSettings(ctx);

    // Checked before use, so a missing driver fails the row instead of crashing it.
    QVERIFY(ctx.CurrentDriver);
    QCOMPARE(ctx.CurrentDriver->linkKind(), LinkKind::Serial);
    // No port control yet: the description ends where the port number would stand.
    QCOMPARE(ctx.CurrentDriver->description(), familyLine + QStringLiteral("\r\n."));
}

// With both an adapter name and a serial number stored, the driver uses the USB link from
// selection on, without ApplyStoredLink.
void TestApp::storedUsbAdapterIsTheLinkFromTheStart() {
    VirtualClock clock;
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    OverlaySerialPortTable ports;
    SerialControl dvm1(ports, clock);
    SerialControl scanner(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1, scanner);
    settings.write(QStringLiteral("DVM1"), QStringLiteral("4700"));
    settings.write(QStringLiteral("DVM1_Interface"), QStringLiteral("USB"));
    settings.write(QStringLiteral("USB_Name"), QStringLiteral("Belvoraxen 4718 USB"));
    settings.write(QStringLiteral("USB_SerialNumber"), QStringLiteral("BVX471801"));

    SelectDriverFromSettings(ctx);

    QCOMPARE(ctx.CurrentDriver->linkKind(), LinkKind::Usb);
    QCOMPARE(ctx.CurrentDriver->description(), QStringLiteral("Belvoraxen 4718\r\nUSB \r\n"));
    QCOMPARE(ctx.CurrentDriver->usbDevice().SerialNumber,
             QStringLiteral("BVX471801"));
    // The stored adapter name also becomes the context's current USB device.
    QCOMPARE(ctx.link.CurrentUsbDevice.Description, QStringLiteral("Belvoraxen 4718 USB"));
}

void TestApp::storedSerialOrGpibLinkIsTheLinkAgain_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("link");  // the description's second line; "." when not applied
    // Each row's list holds key and value pairs, written in order.
    QTest::newRow("serial port 3") << QStringList{"DVM1_Interface", "RS232", "DVM1_CommPort", "3"}
                                   << "RS232 Port 3";
    QTest::newRow("serial port 16") << QStringList{"DVM1_Interface", "RS232", "DVM1_CommPort", "16"}
                                    << "RS232 Port 16";
    QTest::newRow("serial without a port") << QStringList{"DVM1_Interface", "RS232"} << ".";
    // Port 16 is applied and port 17 is not, so nothing is applied.
    QTest::newRow("serial port that is none")
        << QStringList{"DVM1_Interface", "RS232", "DVM1_CommPort", "17"} << ".";
    QTest::newRow("GPIB address 7") << QStringList{"DVM1_Interface", "GPIB", "DVM1_GPIBPort", "7"}
                                    << "GPIB Address 7";
    // " 12.4 x" is read as address 12: the leading number is taken, and the fraction and the rest
    // are dropped.
    QTest::newRow("GPIB address as the options window reads it")
        << QStringList{"DVM1_Interface", "GPIB", "DVM1_GPIBPort", " 12.4 x"} << "GPIB Address 12";
    QTest::newRow("GPIB without an address") << QStringList{"DVM1_Interface", "GPIB"} << ".";
    // Address 25 is not applied, while 7 and 12 are.
    QTest::newRow("GPIB address 25") << QStringList{"DVM1_Interface", "GPIB", "DVM1_GPIBPort", "25"}
                                     << ".";
    // A port stored without an interface choice applies nothing.
    QTest::newRow("nothing stored") << QStringList{"DVM1_CommPort", "3"} << ".";
}

void TestApp::storedSerialOrGpibLinkIsTheLinkAgain() {
    QFETCH(QStringList, stored);
    QFETCH(QString, link);
    VirtualClock clock;
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    OverlaySerialPortTable ports;
    SerialControl dvm1(ports, clock);
    SerialControl scanner(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1, scanner);
    // Keys and values alternate; the i + 1 bound skips a trailing key that has no value.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2)
        settings.write(stored.at(i), stored.at(i + 1));

    SelectDriverFromSettings(ctx);

    // The description is selected before the link is applied, and its second line already shows
    // the stored link or ".".
    QCOMPARE(ctx.CurrentDriver->description(), QStringLiteral("Belvoraxen 2600\r\n") + link);
    // ApplyStoredLink reports success exactly when a link line shows.
    QCOMPARE(ApplyStoredLink(ctx), link != QLatin1String("."));
    // Only an applied GPIB address makes the link GPIB; a GPIB choice without a usable address
    // stays serial.
    QCOMPARE(ctx.CurrentDriver->linkKind(),
             link.startsWith(QLatin1String("GPIB")) ? LinkKind::Gpib : LinkKind::Serial);
    // Applying a link changes no setting.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2)
        QCOMPARE(settings.read(stored.at(i)), stored.at(i + 1));
    // Keys the row did not store stay absent: selection writes no defaults back.
    for (const char* other : {"DVM1", "DVM1_Interface", "DVM1_CommPort", "DVM1_GPIBPort"}) {
        if (!stored.contains(QString::fromLatin1(other)))
            QVERIFY(!settings.contains(QString::fromLatin1(other)));
    }
}

// The Ethernet link is chosen only when the interface says Ethernet and both address and port are
// stored.
void TestApp::storedEthernetModuleIsTheLinkAgain_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("ethernet");
    QTest::newRow("module stored whole")
        << QStringList{"DVM1_Interface", "Ethernet", "Ethernet_IP", "10.0.0.7  ", "Ethernet_Port",
                       "10001"}
        << true;
    QTest::newRow("no port stored")
        << QStringList{"DVM1_Interface", "Ethernet", "Ethernet_IP", "10.0.0.7"} << false;
    QTest::newRow("another link chosen last")
        << QStringList{"DVM1_Interface", "RS232", "Ethernet_IP", "10.0.0.7", "Ethernet_Port",
                       "10001"}
        << false;
}

void TestApp::storedEthernetModuleIsTheLinkAgain() {
    QFETCH(QStringList, stored);
    QFETCH(bool, ethernet);
    VirtualClock clock;
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    OverlaySerialPortTable ports;
    SerialControl dvm1(ports, clock);
    SerialControl scanner(ports, clock);
    Context ctx(clock, settings, dialogs, dvm1, scanner);
    // An in-memory UDP network that records each datagram sent; the port gets two of its sockets.
    MemoryUdpNetwork network(clock);
    EthernetPort port(clock, dialogs, network.createSocket(), network.createSocket());
    // The Ethernet port is attached before selection so the driver can take it as its link.
    ctx.link.ethernet = &port;
    // Key and value pairs, as in the serial and GPIB test.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) settings.write(stored.at(i), stored.at(i + 1));

    SelectDriverFromSettings(ctx);

    QCOMPARE(ctx.CurrentDriver->linkKind(),
             ethernet ? LinkKind::Ethernet : LinkKind::Serial);
    if (!ethernet) return;
    // The third line is the stored address with its trailing blanks trimmed, then padded with
    // blanks.
    QCOMPARE(ctx.CurrentDriver->description(),
             QStringLiteral("Belvoraxen 2600\r\nEthernet \r\n10.0.0.7            "));
    // One command goes out as one datagram to the stored host and port.
    Blocking::send(*ctx.CurrentDriver, clock, QStringLiteral("T"), false, 5, 1);
    QCOMPARE(network.sent().size(), 1);
    QCOMPARE(network.sent().at(0).toHost, QStringLiteral("10.0.0.7"));
    QCOMPARE(network.sent().at(0).toPort, 10001);
    // The command is sent with a CR appended.
    QCOMPARE(network.sent().at(0).data, QByteArray("T\r"));
    // Cleared because the port is destroyed before ctx and ctx should not keep a pointer to it.
    ctx.link.ethernet = nullptr;
}

void TestApp::messageBoxes_data() {
    QTest::addColumn<MsgIcon>("icon");
    QTest::addColumn<MsgButtons>("buttons");
    QTest::addColumn<MsgResult>("defaultButton");
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<int>("qtButtons");
    QTest::addColumn<int>("qtDefault");
    // Each row checks how one icon, button set and default answer map onto QMessageBox's own
    // values.
    QTest::newRow("exclamation is a warning")
        << MsgIcon::Exclamation << MsgButtons::Ok << MsgResult::Ok << int(QMessageBox::Warning)
        << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("confirmation defaults to No")
        << MsgIcon::Question << MsgButtons::YesNo << MsgResult::No << int(QMessageBox::Question)
        << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
    QTest::newRow("critical, retry or cancel")
        << MsgIcon::Critical << MsgButtons::RetryCancel << MsgResult::Retry
        << int(QMessageBox::Critical) << int(QMessageBox::Retry | QMessageBox::Cancel)
        << int(QMessageBox::Retry);
    QTest::newRow("information, three answers")
        << MsgIcon::Information << MsgButtons::YesNoCancel << MsgResult::Cancel
        << int(QMessageBox::Information)
        << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        << int(QMessageBox::Cancel);
    QTest::newRow("no icon, ok or cancel")
        << MsgIcon::None << MsgButtons::OkCancel << MsgResult::Ok << int(QMessageBox::NoIcon)
        << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::Ok);
}

void TestApp::messageBoxes() {
    QFETCH(MsgIcon, icon);
    QFETCH(MsgButtons, buttons);
    QFETCH(MsgResult, defaultButton);
    QFETCH(int, qtIcon);
    QFETCH(int, qtButtons);
    QFETCH(int, qtDefault);

    MessageBoxRequest request;
    request.text = QStringLiteral("This will clear all settings - please confirm");
    request.title = QStringLiteral("Clear All Settings");
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    // The box is configured and read back, never shown.
    QMessageBox box;
    configureMessageBox(box, request);

    QCOMPARE(box.windowTitle(), request.title);
    QCOMPARE(box.text(), request.text);
    QCOMPARE(int(box.icon()), qtIcon);
    QCOMPARE(int(box.standardButtons()), qtButtons);
    // Checked first, since the next comparison reads the default button's standard value.
    QVERIFY(box.defaultButton());
    QCOMPARE(int(box.standardButton(box.defaultButton())), qtDefault);

    // Instrument replies quoted in a box end their lines with CR, which a box would not break.
    request.text = QStringLiteral("COM2: Belvoraxen,2614\rUse this instrument?");
    // The same box is set up again: a lone CR becomes a line feed.
    configureMessageBox(box, request);
    QCOMPARE(box.text(), QStringLiteral("COM2: Belvoraxen,2614\nUse this instrument?"));
}

// A box closed without a button answers with its least committing choice: Ok when that is all it
// offers, otherwise No or Cancel.
void TestApp::closedBoxAnswersLeast_data() {
    QTest::addColumn<MsgButtons>("buttons");
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("ok") << MsgButtons::Ok << MsgResult::Ok;
    QTest::newRow("yes or no") << MsgButtons::YesNo << MsgResult::No;
    QTest::newRow("yes, no or cancel") << MsgButtons::YesNoCancel << MsgResult::Cancel;
    QTest::newRow("retry or cancel") << MsgButtons::RetryCancel << MsgResult::Cancel;
}

void TestApp::closedBoxAnswersLeast() {
    QFETCH(MsgButtons, buttons);
    QFETCH(MsgResult, answer);
    QCOMPARE(messageBoxResult(QMessageBox::NoButton, buttons), answer);
    // A real button's answer passes through unchanged.
    QCOMPARE(messageBoxResult(QMessageBox::Yes, buttons), MsgResult::Yes);
}

void TestApp::fileDialogs_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("mustExist");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("acceptMode");
    QTest::newRow("open an existing file")
        << false << true << int(QFileDialog::ExistingFile) << int(QFileDialog::AcceptOpen);
    QTest::newRow("open any name") << false << false << int(QFileDialog::AnyFile)
                                   << int(QFileDialog::AcceptOpen);
    QTest::newRow("save") << true << false << int(QFileDialog::AnyFile)
                          << int(QFileDialog::AcceptSave);
}

void TestApp::fileDialogs() {
    QFETCH(bool, save);
    QFETCH(bool, mustExist);
    QFETCH(int, fileMode);
    QFETCH(int, acceptMode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    FileDialogRequest request;
    request.title = QStringLiteral("Default Specifications");
    // The "description|pattern|" form becomes a single Qt name filter, "Spec Files (*.spec)".
    request.filter = QStringLiteral("Spec Files (*.spec)|*.spec|");
    request.defaultSuffix = QStringLiteral("spec");
    request.initialPath = dir.filePath(QStringLiteral("default.spec"));
    request.mustExist = mustExist;
    QFileDialog dialog;
    // A non-native dialog keeps its settings readable, so each one can be compared.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    configureFileDialog(dialog, request, save);

    QCOMPARE(dialog.windowTitle(), request.title);
    QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("Spec Files (*.spec)")});
    QCOMPARE(dialog.defaultSuffix(), QStringLiteral("spec"));
    QCOMPARE(int(dialog.fileMode()), fileMode);
    QCOMPARE(int(dialog.acceptMode()), acceptMode);
    // The dialog opens in the initial path's folder; canonical paths keep symbolic links in the
    // temporary path from mattering.
    QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

void TestApp::displayLineBreaks_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    // CR LF and a lone CR each become one line feed, so CR followed by CR LF gives two.
    QTest::newRow("CR LF") << "Belvoraxen 2600\r\nRS232 Port 1" << "Belvoraxen 2600\nRS232 Port 1";
    QTest::newRow("lone CR") << "Found x\rOn port 1\r\n" << "Found x\nOn port 1\n";
    QTest::newRow("CR before CR LF is two breaks") << "Reply: x\r\r\n" << "Reply: x\n\n";
}

void TestApp::displayLineBreaks() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(::displayLineBreaks(raw), shown);
    // The box keeps the raw text for text() but shows the converted breaks.
    CrLfTextBox box;
    box.setText(raw);
    QCOMPARE(box.text(), raw);
    QCOMPARE(box.toPlainText(), shown);
}

// Creates the application object these widget tests need and runs every private slot of TestApp.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
