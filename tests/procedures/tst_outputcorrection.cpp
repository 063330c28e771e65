/*
 * Tests the output correction window against a simulated calibrator on serial port 1. They check
 * captions, reading and setting the three correction factors, the diagnostic hardware settings,
 * the latch bit builder and the guarded direct latch write. Each test gets a fresh bench,
 * simulation and window from init, and cleanup finishes pending operations before deleting the
 * window and then the bench. Button presses go through click(), which needs the button to exist
 * and be enabled, and runs the clock only while the session is busy. Sent commands are read back
 * from the simulated instrument, and message boxes are captured by the bench's dialog recorder,
 * which gives answers queued with answerNext.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "procedures/OutputCorrectionProcedure.h"
#include "procedures/OutputCorrectionWindow.h"
#include "sim/SimCorrections.h"
#include "sim/SimInstrument.h"

namespace {
// Title expected on the error boxes raised by read, set and the latch range checks.
const QString AppTitle = QStringLiteral("Calibrator Setup");
using SimFactor = SimCorrections::Factor;
}  // namespace

// The output correction window against the simulated calibrator, on virtual time.
class TestOutputCorrection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captions_data();
    void captions();
    void loadsWithMainLatchesAndTheLatchSetOff();
    void readFillsTheThreeBoxes();
    void readTakesTheFirstLine();
    void readThatFailsStops_data();
    void readThatFailsStops();
    void setWritesTheBoxesAsTheyStand();
    void setThatIsRefusedStops_data();
    void setThatIsRefusedStops();
    void setRefusesABoxThatIsNoNumber_data();
    void setRefusesABoxThatIsNoNumber();
    void hardwareSettings_data();
    void hardwareSettings();
    void hardwareValueTooLarge();
    void latchBankFillsTheList();
    void bitsBuildTheByte_data();
    void bitsBuildTheByte();
    void typedDataLeavesTheBits();
    void bitsAndBanksWithoutTheMouse_data();
    void bitsAndBanksWithoutTheMouse();
    void enableAsksFirst_data();
    void enableAsksFirst();
    void latchSet_data();
    void latchSet();
    void operationButtonsWaitForAnotherWindow();
    void exitUnloadsTheWindow();

private:
    // Commands the simulated instrument has received, one string each; clearSent empties that
    // record so a later step is checked on its own.
    QStringList sent() const { return sentCommands(*m_sim); }
    void clearSent() { m_sim->instrument().clearReceived(); }
    void click(const QString& name);
    // Gives null for an unknown name, and type and textOf use the result without a check, so names
    // passed to them must match objects on the form.
    QLineEdit* box(const QString& name) const { return m_form->findChild<QLineEdit*>(name); }
    QComboBox* latchNumber() const {
        return m_form->findChild<QComboBox*>(QStringLiteral("Combo_LatchNumber"));
    }
    void type(const QString& name, const QString& text) { box(name)->setText(text); }
    QString textOf(const QString& name) const { return box(name)->text(); }
    // Correction state held by the simulated instrument; tests compare box text, settings and
    // latch bytes against it.
    SimCorrections& simulated() { return *m_sim->instrument().corrections(); }
    // Message boxes asked for since the bench was built or since the last dialogs.clear().
    const QList<MessageBoxRequest>& shown() const { return m_bench->dialogs.shown(); }
    void enableLatch();

    // Owns the simulation; m_sim points into it and must not be used after cleanup resets the
    // bench.
    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    // A QPointer, so it turns null when the window is deleted after Exit; cleanup's delete of a
    // null pointer then does nothing.
    QPointer<OutputCorrectionWindow> m_form;
};

// The driver gets its serial port before the window is built. processEvents lets the shown window
// settle before tests look at positions such as the bit boxes' x.
void TestOutputCorrection::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_bench->ctx.CurrentDriver->setSerialPort(&m_bench->DVM1Comm);
    m_form = new OutputCorrectionWindow(m_bench->ctx);
    m_form->show();
    QCoreApplication::processEvents();
}

// Operations are finished first so nothing still running touches the window or port after they go.
// The DeferredDelete flush destroys deleteLater objects before the bench they may refer to is
// reset.
void TestOutputCorrection::cleanup() {
    finishOperations(m_bench->clock, m_bench->ctx.session);
    delete m_form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

// A missing or disabled control fails the QVERIFY2 with its name and returns from this helper
// without clicking. The caller goes on, so its next checks usually fail too.
void TestOutputCorrection::click(const QString& name) {
    auto* control = m_form->findChild<QAbstractButton*>(name);
    QVERIFY2(control, qPrintable(name));
    QVERIFY2(control->isEnabled(), qPrintable(name));
    control->click();
    // Only when something runs: running the time line also deletes a closed window, which
    // the tests that close one look at themselves.
    if (m_bench->ctx.session.busy()) finishOperations(m_bench->clock, m_bench->ctx.session);
}

// The Yes is queued before the click because the warning is asked during it. The recorded warning
// is then cleared so the calling test's shown() checks start empty.
void TestOutputCorrection::enableLatch() {
    m_bench->dialogs.answerNext(MsgResult::Yes);
    click(QStringLiteral("CommandEnable"));
    m_bench->dialogs.clear();
}

// Each row names a control and the caption it should carry. Edit boxes, check boxes and the combo
// have no visible caption, so for them the caption is the accessible name, shared with the label
// or button beside them.
void TestOutputCorrection::captions_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "Form_OutputCorrection"
                            << "Output Correction";
    QTest::newRow("Frame2") << "Frame2"
                            << "Correction Factors";
    QTest::newRow("Label1") << "Label1"
                            << "AC HF Factor";
    QTest::newRow("Label2") << "Label2"
                            << "AC LF Factor";
    QTest::newRow("Label3") << "Label3"
                            << "AC Linearity Factor (quotient)";
    QTest::newRow("Text1") << "Text1"
                           << "AC HF Factor";
    QTest::newRow("Text2") << "Text2"
                           << "AC LF Factor";
    QTest::newRow("Text3") << "Text3"
                           << "AC Linearity Factor (quotient)";
    QTest::newRow("Command_Read") << "Command_Read"
                                  << "Read";
    QTest::newRow("Command_Set") << "Command_Set"
                                 << "Set";
    QTest::newRow("Frame1") << "Frame1"
                            << "Diagnostics";
    const QStringList bits = {"Set Low Bits",
                              "Set Mid Bits",
                              "Set High Bits",
                              "Set DDS Frequency",
                              "Set Power Board D/A",
                              "Set Active Resistance D/A",
                              "Send phase adjust pulses",
                              "Set Scope VCO 1",
                              "Set Scope VCO 2"};
    // Index n pairs Command_SetBits_n with Text_Bits_n under one caption, so index 4 gives "Set
    // Power Board D/A" to both.
    for (int index = 0; index < bits.size(); ++index) {
        const QString button = QStringLiteral("Command_SetBits_%1").arg(index);
        const QString text = QStringLiteral("Text_Bits_%1").arg(index);
        QTest::newRow(qPrintable(button)) << button << bits[index];
        QTest::newRow(qPrintable(text)) << text << bits[index];
    }
    QTest::newRow("Frame3") << "Frame3"
                            << "Direct Latch Control";
    QTest::newRow("Option_LatchType_0") << "Option_LatchType_0"
                                        << "Main";
    QTest::newRow("Option_LatchType_1") << "Option_LatchType_1"
                                        << "Scope";
    QTest::newRow("Label4") << "Label4"
                            << "Latch Number";
    QTest::newRow("Combo_LatchNumber") << "Combo_LatchNumber"
                                       << "Latch Number";
    QTest::newRow("Label5") << "Label5"
                            << "Latch Data";
    QTest::newRow("Text_LatchData") << "Text_LatchData"
                                    << "Latch Data";
    // Check boxes carry only an accessible name, "Latch Bit 0" to "Latch Bit 7"; captions()
    // requires their visible text to be empty.
    for (int index = 0; index < 8; ++index) {
        const QString name = QStringLiteral("CheckDigit_%1").arg(index);
        QTest::newRow(qPrintable(name)) << name << QStringLiteral("Latch Bit %1").arg(index);
    }
    QTest::newRow("CommandEnable") << "CommandEnable"
                                   << "Enable";
    QTest::newRow("Command_SetLatch") << "Command_SetLatch"
                                      << "Set";
    QTest::newRow("Command1") << "Command1"
                              << "Exit";
}

// The checks go by widget type, and one widget can pass several: a radio button has both its text
// and its accessible name checked. The window is checked only by title. Push buttons and labels
// also have their visible caption checked through captionOf.
void TestOutputCorrection::captions() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QWidget* widget = controlNamed(*m_form, control);
    QVERIFY(widget);
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) QCOMPARE(frame->title(), caption);
    if (auto* option = qobject_cast<QRadioButton*>(widget)) QCOMPARE(option->text(), caption);
    if (auto* check = qobject_cast<QCheckBox*>(widget)) QCOMPARE(check->text(), QString());
    if (widget->isWindow()) {
        QCOMPARE(widget->windowTitle(), caption);
    } else {
        // The two buttons captioned "Set" are read out by what they set.
        const QHash<QString, QString> readOut = {
            {QStringLiteral("Command_Set"), QStringLiteral("Set Correction Factors")},
            {QStringLiteral("Command_SetLatch"), QStringLiteral("Set Latch")}};
        // value() falls back to the row's caption, so only the two Set buttons have an accessible
        // name that differs from what they show.
        QCOMPARE(widget->accessibleName(), readOut.value(control, caption));
        if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLabel*>(widget))
            QCOMPARE(captionOf(*widget), caption);
    }
}

// On load the main bank lists 16 latches, 0 to 15, with 0 selected. Set for the latch stays
// disabled until Enable is answered Yes, and nothing is sent.
void TestOutputCorrection::loadsWithMainLatchesAndTheLatchSetOff() {
    auto* main = m_form->findChild<QRadioButton*>(QStringLiteral("Option_LatchType_0"));
    QVERIFY(main->isChecked());
    QCOMPARE(latchNumber()->count(), 16);
    QCOMPARE(latchNumber()->itemText(15), QStringLiteral("15"));
    QCOMPARE(latchNumber()->currentText(), QStringLiteral("0"));
    QVERIFY(!m_form->findChild<QPushButton*>(QStringLiteral("Command_SetLatch"))->isEnabled());
    // The bit boxes sit with the highest bit at the left.
    auto* bit7 = m_form->findChild<QCheckBox*>(QStringLiteral("CheckDigit_7"));
    auto* bit0 = m_form->findChild<QCheckBox*>(QStringLiteral("CheckDigit_0"));
    QVERIFY(bit7->x() < bit0->x());
    QCOMPARE(sent(), QStringList());
}

// Read asks for the factors in the order HF, LF, linearity, and each reply fills Text1 to Text3.
// No box is shown, and the override cursor is gone once the read ends.
void TestOutputCorrection::readFillsTheThreeBoxes() {
    click("Command_Read");
    QCOMPARE(sent(), (QStringList{"AC_HF_FACTOR ?", "AC_LF_FACTOR ?", "AC_LIN_FACTOR ?"}));
    QCOMPARE(textOf("Text1"), simulated().factor(SimFactor::HighFrequency));
    QCOMPARE(textOf("Text2"), simulated().factor(SimFactor::LowFrequency));
    QCOMPARE(textOf("Text3"), simulated().factor(SimFactor::Linearity));
    QVERIFY(shown().isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestOutputCorrection::readTakesTheFirstLine() {
    // The LF query is given a reply of two value lines and a status line; only the first line,
    // 0.75, reaches Text2.
    m_sim->instrument().addCommand(QStringLiteral("AC_LF_FACTOR"),
                                   answering("0.75\r\n0.80\r\n*0\r\n"));
    click("Command_Read");
    QCOMPARE(textOf("Text2"), QStringLiteral("0.75"));
}

// The sent column runs up to and including the failing query, so queries after the failure never
// go out. The refusals carry status lines *7 and *1, and a null reply means silence.
void TestOutputCorrection::readThatFailsStops_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("reply");  // null: silent
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("message");
    const QStringList toHf{"AC_HF_FACTOR ?"};
    const QStringList toLf = toHf + QStringList{"AC_LF_FACTOR ?"};
    const QStringList toLin = toLf + QStringList{"AC_LIN_FACTOR ?"};
    QTest::newRow("HF refused") << "AC_HF_FACTOR"
                                << "*7\r\n"
                                << toHf << "Error reading AC_HF_FACTOR ?: refused (*7)";
    QTest::newRow("LF unknown") << "AC_LF_FACTOR"
                                << "*1\r\n"
                                << toLf << "Error reading AC_LF_FACTOR ?: refused (*1)";
    QTest::newRow("linearity silent") << "AC_LIN_FACTOR" << QString() << toLin
                                      << "Error reading AC_LIN_FACTOR ?: no reply from calibrator";
}

void TestOutputCorrection::readThatFailsStops() {
    QFETCH(QString, keyword);
    QFETCH(QString, reply);
    QFETCH(QStringList, sent);
    QFETCH(QString, message);
    // Silence: an answer of nothing at all, which the line waits out.
    m_sim->instrument().addCommand(keyword, answering(reply.isNull() ? QString() : reply));
    // Old texts show which boxes the read rewrote before it stopped.
    type("Text1", "old 1");
    type("Text2", "old 2");
    type("Text3", "old 3");
    click("Command_Read");
    QCOMPARE(this->sent(), sent);
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown().first().text, message);
    QCOMPARE(shown().first().title, AppTitle);
    QCOMPARE(shown().first().icon, MsgIcon::None);
    QCOMPARE(shown().first().buttons, MsgButtons::Ok);
    // Boxes read before the failure hold their new text, the failing one and the rest the old.
    const QStringList names{"Text1", "Text2", "Text3"};
    const std::array<SimFactor, 3> factors{SimFactor::HighFrequency, SimFactor::LowFrequency,
                                           SimFactor::Linearity};
    for (int index = 0; index < 3; ++index) {
        // With LF failing, sent has two entries, so only index 0 counts as read, and Text2 and
        // Text3 keep "old 2" and "old 3".
        const bool read = index < sent.size() - 1;
        QCOMPARE(textOf(names[index]), read ? simulated().factor(factors[index])
                                            : QStringLiteral("old %1").arg(index + 1));
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The boxes go out as text, not reformatted as numbers. The leading blank of " 0.9995" is dropped,
// but the trailing zero of "1.00010" is kept and comes back on read.
void TestOutputCorrection::setWritesTheBoxesAsTheyStand() {
    type("Text1", "1.00010");
    type("Text2", " 0.9995");
    type("Text3", "1");
    click("Command_Set");
    QCOMPARE(sent(),
             (QStringList{"AC_HF_FACTOR 1.00010", "AC_LF_FACTOR 0.9995", "AC_LIN_FACTOR 1"}));
    QCOMPARE(simulated().factor(SimFactor::HighFrequency), QStringLiteral("1.00010"));
    QCOMPARE(simulated().factor(SimFactor::LowFrequency), QStringLiteral("0.9995"));
    QCOMPARE(simulated().factor(SimFactor::Linearity), QStringLiteral("1"));
    QVERIFY(shown().isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // What was written reads back.
    type("Text1", "");
    clearSent();
    click("Command_Read");
    QCOMPARE(textOf("Text1"), QStringLiteral("1.00010"));
}

// The simulator refuses LF factors outside its range with status *5, both above and below.
void TestOutputCorrection::setThatIsRefusedStops_data() {
    QTest::addColumn<QString>("lf");
    QTest::addColumn<QString>("message");
    QTest::newRow("above the highest factor") << "2"
                                              << "Error reading AC_LF_FACTOR 2: refused (*5)";
    QTest::newRow("below the lowest factor") << "0.1"
                                             << "Error reading AC_LF_FACTOR 0.1: refused (*5)";
}

void TestOutputCorrection::setThatIsRefusedStops() {
    QFETCH(QString, lf);
    QFETCH(QString, message);
    type("Text1", "1.1");
    type("Text2", lf);
    type("Text3", "1.2");
    click("Command_Set");
    // The set stops at the refused LF, so AC_LIN_FACTOR is never sent and linearity keeps the
    // simulator's starting value.
    QCOMPARE(sent(), (QStringList{"AC_HF_FACTOR 1.1", "AC_LF_FACTOR " + lf}));
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown().first().text, message);
    QCOMPARE(shown().first().title, AppTitle);
    QCOMPARE(simulated().factor(SimFactor::Linearity), QStringLiteral("1.000042"));
}

// Every box is checked before anything is sent, and the first box that is no decimal number, taken
// in the order HF, LF, linearity, names the message. In the last row HF "1" passes and "TIMEOUT"
// in linearity fails.
void TestOutputCorrection::setRefusesABoxThatIsNoNumber_data() {
    QTest::addColumn<QString>("hf");
    QTest::addColumn<QString>("lin");
    QTest::addColumn<QString>("message");
    const QString help = QStringLiteral(
        ": enter a decimal number (digits with an optional sign "
        "and point)");
    QTest::newRow("boxes never read") << ""
                                      << ""
                                      << "AC HF Factor" + help;
    QTest::newRow("exponent form") << "1e0"
                                   << "1"
                                   << "AC HF Factor" + help;
    QTest::newRow("a reply text") << "1"
                                  << "TIMEOUT"
                                  << "AC Linearity Factor (quotient)" + help;
}

void TestOutputCorrection::setRefusesABoxThatIsNoNumber() {
    QFETCH(QString, hf);
    QFETCH(QString, lin);
    QFETCH(QString, message);
    type("Text1", hf);
    type("Text2", "1");
    type("Text3", lin);
    click("Command_Set");
    // Nothing goes out. Unlike the communication errors, which have no icon, this box has the
    // exclamation icon.
    QCOMPARE(sent(), QStringList());
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown().first().text, message);
    QCOMPARE(shown().first().icon, MsgIcon::Exclamation);
}

// Unlike the factor boxes, these accept exponent form, an empty box (sent as 0) and blanks inside
// the number (" 40 96" sent as 4096). An integer is always sent. held is what the simulator keeps;
// VCO 2 at 4096 is sent unchecked, and the simulator keeps nothing.
void TestOutputCorrection::hardwareSettings_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<qint64>("held");
    QTest::addColumn<bool>("refused");  // by the simulator: it holds nothing
    QTest::newRow("low bits") << 0 << "12"
                              << "d_lowbits 12"
                              << "d_lowbits" << qint64(12) << false;
    QTest::newRow("mid bits, exponent form") << 1 << "1e2"
                                             << "d_midbits 100"
                                             << "d_midbits" << qint64(100) << false;
    QTest::newRow("high bits, empty") << 2 << ""
                                      << "d_highbits 0"
                                      << "d_highbits" << qint64(0) << false;
    QTest::newRow("DDS") << 3 << "1e3"
                         << "d_setdds 1000"
                         << "d_setdds" << qint64(1000) << false;
    QTest::newRow("power D/A, blanks") << 4 << " 40 96"
                                       << "d_powerda 4096"
                                       << "d_powerda" << qint64(4096) << false;
    QTest::newRow("active resistance D/A") << 5 << "7"
                                           << "d_arda 7"
                                           << "d_arda" << qint64(7) << false;
    QTest::newRow("phase pulses") << 6 << "-3"
                                  << "d_phasestep -3"
                                  << "d_phasestep" << qint64(-3) << false;
    QTest::newRow("VCO 1") << 7 << "4095"
                           << "d_vco1 4095"
                           << "d_vco1" << qint64(4095) << false;
    QTest::newRow("VCO 2 passed on unchecked") << 8 << "4096"
                                               << "d_vco2 4096"
                                               << "d_vco2" << qint64(0) << true;
}

void TestOutputCorrection::hardwareSettings() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(QString, keyword);
    QFETCH(qint64, held);
    QFETCH(bool, refused);
    type(QStringLiteral("Text_Bits_%1").arg(index), text);
    click(QStringLiteral("Command_SetBits_%1").arg(index));
    QCOMPARE(sent(), QStringList{command});
    QVERIFY(shown().isEmpty());
    // Even when the simulator refuses the value, no box is shown; only the stored setting stays
    // empty.
    QCOMPARE(simulated().setting(keyword), refused ? std::nullopt : std::optional(held));
}

// 1e999 cannot be sent as an integer, so nothing goes out and one box says so.
void TestOutputCorrection::hardwareValueTooLarge() {
    type("Text_Bits_6", "1e999");
    click("Command_SetBits_6");
    QCOMPARE(sent(), QStringList());
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown().first().text, QStringLiteral("Value too large to send"));
}

// Switching banks refills the list, with 8 entries for scope (0 to 7) and 16 for main. The
// selection goes back to 0 whatever was chosen, for example from index 5 or 7.
void TestOutputCorrection::latchBankFillsTheList() {
    latchNumber()->setCurrentIndex(5);
    click("Option_LatchType_1");
    QCOMPARE(latchNumber()->count(), 8);
    QCOMPARE(latchNumber()->itemText(7), QStringLiteral("7"));
    QCOMPARE(latchNumber()->currentText(), QStringLiteral("0"));
    latchNumber()->setCurrentIndex(7);
    click("Option_LatchType_0");
    QCOMPARE(latchNumber()->count(), 16);
    QCOMPARE(latchNumber()->currentText(), QStringLiteral("0"));
    QCOMPARE(sent(), QStringList());
}

// Each click toggles one bit, and the data is the sum of 2 to the power of each checked bit. Bits
// 0 and 7 give 1 + 128 = 129, and clicks 3, 1, 3 leave only bit 1, which is 2.
void TestOutputCorrection::bitsBuildTheByte_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("data");
    QTest::newRow("bits 0 and 7") << QList<int>{0, 7} << "129";
    QTest::newRow("all eight") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << "255";
    QTest::newRow("all set then cleared")
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7} << "0";
    QTest::newRow("bit 6 alone") << QList<int>{6} << "64";
    QTest::newRow("bit 3 set and cleared, bit 1 set") << QList<int>{3, 1, 3} << "2";
}

void TestOutputCorrection::bitsBuildTheByte() {
    QFETCH(QList<int>, clicks);
    QFETCH(QString, data);
    for (int bit : clicks) click(QStringLiteral("CheckDigit_%1").arg(bit));
    QCOMPARE(textOf("Text_LatchData"), data);
}

// Typing into Latch Data leaves the check boxes as they were. The next click rebuilds the byte
// from them: bits 1 and 0 give 3, and the typed 255 is lost.
void TestOutputCorrection::typedDataLeavesTheBits() {
    click("CheckDigit_1");
    type("Text_LatchData", "255");
    for (int bit = 0; bit < 8; ++bit) {
        auto* box = m_form->findChild<QCheckBox*>(QStringLiteral("CheckDigit_%1").arg(bit));
        QCOMPARE(box->isChecked(), bit == 1);
    }
    // The next click builds the byte from the boxes again.
    click("CheckDigit_0");
    QCOMPARE(textOf("Text_LatchData"), QStringLiteral("3"));
}

// Lets a QTest data column hold the std::function toggles.
Q_DECLARE_METATYPE(std::function<void(QAbstractButton*)>)

void TestOutputCorrection::bitsAndBanksWithoutTheMouse_data() {
    using Toggle = std::function<void(QAbstractButton*)>;
    QTest::addColumn<Toggle>("toggle");
    QTest::newRow("screen reader's toggle") << Toggle([](QAbstractButton* button) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    });
    QTest::newRow("space bar") << Toggle([](QAbstractButton* button) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
    });
}

void TestOutputCorrection::bitsAndBanksWithoutTheMouse() {
    QFETCH(std::function<void(QAbstractButton*)>, toggle);
    // Counts Latch Data text changes sent out by the procedure behind the window.
    QSignalSpy dataChanges(&m_form->procedure(),
                           &OutputCorrectionProcedure::latchDataTextChanged);
    const auto bit = [this](int index) {
        return m_form->findChild<QCheckBox*>(QStringLiteral("CheckDigit_%1").arg(index));
    };

    toggle(bit(0));
    toggle(bit(7));
    QCOMPARE(textOf("Text_LatchData"), QStringLiteral("129"));
    toggle(bit(0));
    QCOMPARE(textOf("Text_LatchData"), QStringLiteral("128"));
    // One change of Latch Data for each toggle, never a second for the same one.
    QCOMPARE(dataChanges.count(), 3);

    // The same toggle on the Scope option switches the bank without sending anything.
    toggle(m_form->findChild<QRadioButton*>(QStringLiteral("Option_LatchType_1")));
    QCOMPARE(latchNumber()->count(), 8);
    QCOMPARE(m_form->procedure().latchBank(), OutputCorrection::LatchBank::Scope);
    QCOMPARE(sent(), QStringList());
}

// One answer per Enable click. Once enabled, a later No leaves it on, and No followed by Yes turns
// it on.
void TestOutputCorrection::enableAsksFirst_data() {
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no") << QList<MsgResult>{MsgResult::No} << false;
    QTest::newRow("yes") << QList<MsgResult>{MsgResult::Yes} << true;
    QTest::newRow("yes, then no keeps it on")
        << QList<MsgResult>{MsgResult::Yes, MsgResult::No} << true;
    QTest::newRow("no, then yes") << QList<MsgResult>{MsgResult::No, MsgResult::Yes} << true;
}

void TestOutputCorrection::enableAsksFirst() {
    QFETCH(QList<MsgResult>, answers);
    QFETCH(bool, enabled);
    for (MsgResult answer : answers) {
        m_bench->dialogs.answerNext(answer);
        click("CommandEnable");
    }
    // Each Enable click asks again, even when the latch write is already enabled.
    QCOMPARE(shown().size(), answers.size());
    for (const MessageBoxRequest& box : shown()) {
        QCOMPARE(box.text, QStringLiteral("Incorrect latch settings may damage the calibrator. "
                                          "Continue?"));
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.icon, MsgIcon::Question);
        QCOMPARE(box.buttons, MsgButtons::YesNo);
        QCOMPARE(box.defaultButton, MsgResult::No);
    }
    QCOMPARE(m_form->findChild<QPushButton*>(QStringLiteral("Command_SetLatch"))->isEnabled(),
             enabled);
    QCOMPARE(sent(), QStringList());
}

// The latch number is checked against 0 to 15 for main and 0 to 7 for scope, and the data against
// 0 to 255, before anything is sent. Fractional data is rounded half to even: 127.5 goes out as
// 128 and 126.5 as 126.
void TestOutputCorrection::latchSet_data() {
    QTest::addColumn<bool>("scope");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("command");  // empty: nothing sent
    QTest::addColumn<QString>("message");  // empty: no box
    const QString none;
    QTest::newRow("main 3, 128") << false << "3"
                                 << "128"
                                 << "d_setlatch 3,128" << none;
    QTest::newRow("main 15, 255") << false << "15"
                                  << "255"
                                  << "d_setlatch 15,255" << none;
    QTest::newRow("main 16") << false << "16"
                             << "1" << none << "Latch 0-15";
    QTest::newRow("scope 7, 0") << true << "7"
                                << "0"
                                << "d_scopelatch 7,0" << none;
    QTest::newRow("scope 8") << true << "8"
                             << "1" << none << "Latch 0-7";
    QTest::newRow("data 256") << false << "1"
                              << "256" << none << "Latch Data 0-255";
    QTest::newRow("data -1") << true << "1"
                             << "-1" << none << "Latch Data 0-255";
    QTest::newRow("data 127.5") << false << "2"
                                << "127.5"
                                << "d_setlatch 2,128" << none;
    QTest::newRow("data 126.5") << false << "2"
                                << "126.5"
                                << "d_setlatch 2,126" << none;
}

void TestOutputCorrection::latchSet() {
    QFETCH(bool, scope);
    QFETCH(QString, number);
    QFETCH(QString, data);
    QFETCH(QString, command);
    QFETCH(QString, message);
    enableLatch();
    if (scope) click("Option_LatchType_1");
    // The number is set as edit text, so values outside the list, such as 16, reach the range
    // check.
    latchNumber()->setEditText(number);
    type("Text_LatchData", data);
    click("Command_SetLatch");
    QCOMPARE(sent(), command.isEmpty() ? QStringList() : QStringList{command});
    if (message.isEmpty()) {
        QVERIFY(shown().isEmpty());
    } else {
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown().first().text, message);
        QCOMPARE(shown().first().title, AppTitle);
        QCOMPARE(shown().first().icon, MsgIcon::None);
        QCOMPARE(shown().first().buttons, MsgButtons::Ok);
    }
    if (!command.isEmpty()) {
        // The calibrator holds the byte the command carried.
        const QStringList carried = command.section(' ', 1).split(',');
        const int latch = carried[0].toInt();
        const int held = scope ? simulated().scopeLatch(latch) : simulated().mainLatch(latch);
        QCOMPARE(held, carried[1].toInt());
    }
}

// While another owner holds the session, the operation buttons are disabled and Exit stays
// enabled. Once other is destroyed at the end of the block, the buttons come back.
void TestOutputCorrection::operationButtonsWaitForAnotherWindow() {
    enableLatch();
    QObject elsewhere;
    {
        Operation other = m_bench->ctx.session.begin(&elsewhere);
        QVERIFY(other);
        for (const char* name :
             {"Command_Read", "Command_Set", "Command_SetBits_0", "Command_SetLatch"}) {
            QVERIFY2(!m_form->findChild<QPushButton*>(QLatin1String(name))->isEnabled(), name);
        }
        QVERIFY(m_form->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled());
        // A click that gets through anyway sends nothing.
        m_form->procedure().read();
        QCOMPARE(sent(), QStringList());
    }
    for (const char* name :
         {"Command_Read", "Command_Set", "Command_SetBits_0", "Command_SetLatch"}) {
        QVERIFY2(m_form->findChild<QPushButton*>(QLatin1String(name))->isEnabled(), name);
    }
}

// Exit hides the window and sends nothing. Flushing deferred deletes shows the window deletes
// itself, since the QPointer turns null.
void TestOutputCorrection::exitUnloadsTheWindow() {
    enableLatch();
    click("Command1");
    QVERIFY(!m_form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_form.isNull());
    QCOMPARE(sent(), QStringList());

    // Loaded again, the latch write starts disabled.
    m_form = new OutputCorrectionWindow(m_bench->ctx);
    m_form->show();
    QVERIFY(!m_form->findChild<QPushButton*>(QStringLiteral("Command_SetLatch"))->isEnabled());
}

// Builds the application and runs every slot. The .moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestOutputCorrection)
#include "tst_outputcorrection.moc"
