/*
 * Builds the output correction window and wires each widget to its OutputCorrectionProcedure,
 * which holds the box texts and does all sending. User edits go to the procedure's setters. The
 * procedure's signals come back and set a widget only when its text differs, so the two sides do
 * not echo each other. The window lays out the factor boxes with Read and Set, the nine
 * hardware-setting rows, and the latch group. The constructor ends by selecting the Main bank,
 * which fills the number list.
 */
#include "OutputCorrectionWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "drivers/Context.h"
#include "windows/Controls.h"
#include "platform/BusyCursor.h"
#include "windows/OperationButtons.h"

using namespace OutputCorrection;

OutputCorrectionWindow::OutputCorrectionWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new OutputCorrectionProcedure(context, this, this)),
      m_latchButton(new OperationButtons(context.session, this)) {
    setObjectName(QStringLiteral("Form_OutputCorrection"));
    setWindowTitle(QStringLiteral("Output Correction"));
    setAccessibleName(QStringLiteral("Output Correction"));
    // Only the procedure's read and set turn this indicator on and off.
    m_procedure->setBusyIndicator(&showHourglass);
    // A plain pointer copy for the lambdas below; each connection uses the procedure as its
    // context, so it ends when the procedure is destroyed.
    OutputCorrectionProcedure* procedure = m_procedure;

    // The correction factors.
    QGroupBox* frame2 =
        makeFrame(QStringLiteral("Frame2"), QStringLiteral("Correction Factors"), this);
    auto* factors = new QGridLayout(frame2);
    for (Factor factor : Factors) {
        // The row follows the enum order: HF is 0, LF is 1 and Linearity is 2, giving the object
        // names Text1 to Text3.
        const int row = int(factor);
        const QString caption = factorCaption(factor);
        QLineEdit* box = makeBox(QStringLiteral("Text%1").arg(row + 1), caption, this);
        m_factorBoxes[row] = box;
        factors->addWidget(makeLabel(QStringLiteral("Label%1").arg(row + 1), caption, this, box),
                           row, 0);
        factors->addWidget(box, row, 1);
        // The box is filled before the textChanged connection exists, so this first setText does
        // not call the procedure back.
        box->setText(procedure->factorText(factor));
        connect(box, &QLineEdit::textChanged, procedure, [procedure, factor](const QString& text) {
            procedure->setFactorText(factor, text);
        });
    }
    connect(procedure, &OutputCorrectionProcedure::factorTextChanged, this,
            [this](Factor factor, const QString& text) {
                QLineEdit* box = m_factorBoxes[int(factor)];
                // Setting only a differing text means a read's value enters the box once. The
                // box's textChanged then reaches setFactorText, which finds the text equal and
                // emits nothing.
                if (box->text() != text) box->setText(text);
            });
    QPushButton* readButton =
        makeOperationButton(QStringLiteral("Command_Read"), QStringLiteral("Read"));
    QPushButton* setButton =
        makeOperationButton(QStringLiteral("Command_Set"), QStringLiteral("Set"));
    setButton->setAccessibleName(QStringLiteral("Set Correction Factors"));
    // Row 3 is the row below the three factor rows.
    factors->addWidget(readButton, 3, 0);
    factors->addWidget(setButton, 3, 1);
    connect(readButton, &QPushButton::clicked, procedure, [procedure] { procedure->read(); });
    connect(setButton, &QPushButton::clicked, procedure, [procedure] { procedure->set(); });

    // The hardware settings.
    QGroupBox* frame1 = makeFrame(QStringLiteral("Frame1"), QStringLiteral("Diagnostics"), this);
    auto* settings = new QGridLayout(frame1);
    for (int index = 0; index < int(HardwareSettings.size()); ++index) {
        const QString caption = QLatin1String(HardwareSettings[index].caption);
        QLineEdit* box = makeBox(QStringLiteral("Text_Bits_%1").arg(index), caption, this);
        // m_bitsText, the buttons and HardwareSettings share one index, 0 to 8.
        m_bitsText[index] = box;
        // Room for a frequency word of ten digits.
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) +
                             box->fontMetrics().averageCharWidth() * 2);
        QPushButton* button =
            makeOperationButton(QStringLiteral("Command_SetBits_%1").arg(index), caption);
        settings->addWidget(box, index, 0);
        settings->addWidget(button, index, 1);
        connect(button, &QPushButton::clicked, procedure,
                [procedure, box, index] { procedure->sendHardwareSetting(index, box->text()); });
    }

    // The latch.
    QGroupBox* frame3 =
        makeFrame(QStringLiteral("Frame3"), QStringLiteral("Direct Latch Control"), this);
    auto* latch = new QGridLayout(frame3);
    const std::array<QString, 2> bankCaptions = {QStringLiteral("Main"), QStringLiteral("Scope")};
    auto* banks = new QHBoxLayout;
    std::array<QRadioButton*, 2> m_latchTypeOption{};
    for (int index = 0; index < 2; ++index) {
        auto* option = new QRadioButton(bankCaptions[index], frame3);
        option->setObjectName(QStringLiteral("Option_LatchType_%1").arg(index));
        option->setAccessibleName(bankCaptions[index]);
        m_latchTypeOption[index] = option;
        banks->addWidget(option);
        // The procedure starts on the main bank: checked before it is connected, nothing is
        // chosen twice.
        if (index == 0) option->setChecked(true);
        // Option 0 is Main and option 1 is Scope, matching bankCaptions.
        const LatchBank bank = index == 0 ? LatchBank::Main : LatchBank::Scope;
        // Toggled, not clicked: a screen reader's toggle chooses the bank as a click does.
        connect(option, &QRadioButton::toggled, procedure, [procedure, bank](bool checked) {
            // Switching banks toggles the old option off and the new one on. Only the checked side
            // selects, so each switch selects its bank once.
            if (checked) procedure->selectLatchBank(bank);
        });
    }
    latch->addLayout(banks, 0, 0, 1, 2);

    m_latchNumberCombo = new QComboBox(frame3);
    m_latchNumberCombo->setObjectName(QStringLiteral("Combo_LatchNumber"));
    m_latchNumberCombo->setAccessibleName(QStringLiteral("Latch Number"));
    // A number may be typed as well as chosen: the write checks it against the bank.
    m_latchNumberCombo->setEditable(true);
    // Typed text is not added to the list, but currentTextChanged still passes it to the
    // procedure.
    m_latchNumberCombo->setInsertPolicy(QComboBox::NoInsert);
    latch->addWidget(makeLabel(QStringLiteral("Label4"), QStringLiteral("Latch Number"), this,
                               m_latchNumberCombo),
                     1, 0);
    latch->addWidget(m_latchNumberCombo, 1, 1);
    // The number text reaches the procedure unchecked; latchCommand checks it against the bank
    // only when Set Latch is pressed.
    connect(m_latchNumberCombo, &QComboBox::currentTextChanged, procedure,
            [procedure](const QString& text) { procedure->setLatchNumberText(text); });
    connect(procedure, &OutputCorrectionProcedure::latchNumbersChanged, this,
            &OutputCorrectionWindow::showLatchNumbers);

    m_latchDataText = makeBox(QStringLiteral("Text_LatchData"), QStringLiteral("Latch Data"), this);
    latch->addWidget(
        makeLabel(QStringLiteral("Label5"), QStringLiteral("Latch Data"), this, m_latchDataText), 2,
        0);
    latch->addWidget(m_latchDataText, 2, 1);
    // The data text also goes over unchecked. A later bit click replaces it with the byte of the
    // bit boxes.
    connect(m_latchDataText, &QLineEdit::textChanged, procedure,
            [procedure](const QString& text) { procedure->setLatchDataText(text); });
    connect(procedure, &OutputCorrectionProcedure::latchDataTextChanged, m_latchDataText,
            [this](const QString& text) {
                // Only setBit emits this signal; the check keeps the box from writing the same
                // text back into the procedure.
                if (m_latchDataText->text() != text) m_latchDataText->setText(text);
            });

    // The most significant bit at the left, as the byte is written.
    auto* bits = new QHBoxLayout;
    // The loop runs from 7 down to 0, so the first box added, at the left, is bit 7. CheckDigit is
    // indexed by bit, not by position.
    for (int index = OutputCorrectionProcedure::LatchBits - 1; index >= 0; --index) {
        auto* box = new QCheckBox(frame3);
        box->setObjectName(QStringLiteral("CheckDigit_%1").arg(index));
        box->setAccessibleName(QStringLiteral("Latch Bit %1").arg(index));
        CheckDigit[index] = box;
        bits->addWidget(box);
        // Toggled, not clicked: a bit set by a screen reader or the space bar counts as one set
        // by the mouse. Setting a bit again to what it is changes nothing.
        connect(box, &QCheckBox::toggled, procedure,
                [procedure, index](bool checked) { procedure->setBit(index, checked); });
    }
    // The bit row spans both columns under the data box.
    latch->addLayout(bits, 3, 0, 1, 2);

    QPushButton* CommandEnable =
        makeButton(QStringLiteral("CommandEnable"), QStringLiteral("Enable"), this);
    m_setLatch = makeButton(QStringLiteral("Command_SetLatch"), QStringLiteral("Set"), this);
    m_setLatch->setAccessibleName(QStringLiteral("Set Latch"));
    // Set Latch starts disabled, and only latchEnabledChanged turns it on.
    m_setLatch->setEnabled(false);
    // Registered with m_latchButton, which is built on the session, so its enabled state is
    // managed together with the operation buttons.
    m_latchButton->add(m_setLatch);
    latch->addWidget(CommandEnable, 4, 0);
    latch->addWidget(m_setLatch, 4, 1);
    connect(CommandEnable, &QPushButton::clicked, procedure,
            [procedure] { procedure->enableLatch(); });
    connect(procedure, &OutputCorrectionProcedure::latchEnabledChanged, this,
            [this](bool enabled) { m_latchButton->setEnabled(m_setLatch, enabled); });
    connect(m_setLatch, &QPushButton::clicked, procedure,
            [procedure] { procedure->setLatch(); });

    QPushButton* command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("Exit"), this);
    // Exit only closes the window; an operation still running belongs to the window as owner.
    connect(command1, &QPushButton::clicked, this, &QWidget::close);

    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(command1);
    auto* right = new QVBoxLayout;
    right->addWidget(frame2);
    right->addWidget(frame3);
    // The hardware settings form the left column, with the factors above the latch on the right.
    auto* columns = new QHBoxLayout;
    columns->addWidget(frame1);
    columns->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(exitRow);

    // Called last, after showLatchNumbers is connected, so the combo is filled with 0 to 15 and
    // "0" is selected.
    procedure->selectLatchBank(LatchBank::Main);
}

void OutputCorrectionWindow::showLatchNumbers(const QStringList& items, const QString& selected) {
    // clear() and addItems() each emit currentTextChanged, which writes "" and then "0" into the
    // procedure. The setCurrentIndex below leaves the procedure holding the selected text; a
    // selected text not in the list gives index -1, an empty selection.
    m_latchNumberCombo->clear();
    m_latchNumberCombo->addItems(items);
    m_latchNumberCombo->setCurrentIndex(int(items.indexOf(selected)));
}
