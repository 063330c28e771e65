/*
 * Builds the output correction window in three frames over OutputCorrectionProcedure. The
 * correction factor boxes are bound both ways: edits go to setFactorText, and factorTextChanged
 * writes back only text that differs. Each hardware setting gets a box and a button that sends the
 * box's text on click. The latch frame holds a bank choice, a latch number combo that the
 * procedure fills through latchNumbersChanged, a data box, and one checkbox per bit. Its Set
 * button stays disabled until the procedure reports latchEnabledChanged. The procedure is told the
 * Main bank only after every connection exists.
 */
#include "Form_OutputCorrection.h"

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

Form_OutputCorrection::Form_OutputCorrection(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new OutputCorrectionProcedure(context, this, this)),
      m_latchButton(new OperationButtons(context.session, this)) {
    setObjectName(QStringLiteral("Form_OutputCorrection"));
    setWindowTitle(QStringLiteral("Output Correction"));
    setAccessibleName(QStringLiteral("Output Correction"));
    m_procedure->setBusyIndicator(&showHourglass);
    OutputCorrectionProcedure* procedure = m_procedure;

    // The correction factors.
    QGroupBox* Frame2 =
        makeFrame(QStringLiteral("Frame2"), QStringLiteral("Correction Factors"), this);
    auto* factors = new QGridLayout(Frame2);
    // The Factor value is the grid row, and object names count from one. For example, the factor
    // at row 0 gets Label1 and Text1.
    for (Factor factor : Factors) {
        const int row = int(factor);
        const QString caption = factorCaption(factor);
        QLineEdit* box = makeBox(QStringLiteral("Text%1").arg(row + 1), caption, this);
        m_factorBoxes[row] = box;
        factors->addWidget(makeLabel(QStringLiteral("Label%1").arg(row + 1), caption, this, box),
                           row, 0);
        factors->addWidget(box, row, 1);
        // The text is set before textChanged is connected, so the opening value is not sent back
        // to the procedure as an edit.
        box->setText(procedure->factorText(factor));
        connect(box, &QLineEdit::textChanged, procedure, [procedure, factor](const QString& text) {
            procedure->setFactorText(factor, text);
        });
    }
    connect(procedure, &OutputCorrectionProcedure::factorTextChanged, this,
            [this](Factor factor, const QString& text) {
                QLineEdit* box = m_factorBoxes[int(factor)];
                // Equal text is not set again, so an echo of what the user is typing neither moves
                // the cursor nor fires textChanged into setFactorText again.
                if (box->text() != text) box->setText(text);
            });
    QPushButton* Command_Read =
        makeOperationButton(QStringLiteral("Command_Read"), QStringLiteral("Read"));
    QPushButton* Command_Set =
        makeOperationButton(QStringLiteral("Command_Set"), QStringLiteral("Set"));
    // Row 3 falls below the three factor rows that m_factorBoxes holds.
    factors->addWidget(Command_Read, 3, 0);
    factors->addWidget(Command_Set, 3, 1);
    connect(Command_Read, &QPushButton::clicked, procedure, [procedure] { procedure->read(); });
    connect(Command_Set, &QPushButton::clicked, procedure, [procedure] { procedure->set(); });

    // The hardware settings.
    QGroupBox* Frame1 = makeFrame(QStringLiteral("Frame1"), QStringLiteral("Diagnostics"), this);
    auto* settings = new QGridLayout(Frame1);
    for (int index = 0; index < int(HardwareSettings.size()); ++index) {
        const QString caption = QLatin1String(HardwareSettings[index].caption);
        QLineEdit* box = makeBox(QStringLiteral("Text_Bits_%1").arg(index), caption, this);
        Text_Bits[index] = box;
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
    QGroupBox* Frame3 =
        makeFrame(QStringLiteral("Frame3"), QStringLiteral("Direct Latch Control"), this);
    auto* latch = new QGridLayout(Frame3);
    const std::array<QString, 2> bankCaptions = {QStringLiteral("Main"), QStringLiteral("Scope")};
    auto* banks = new QHBoxLayout;
    std::array<QRadioButton*, 2> Option_LatchType{};
    for (int index = 0; index < 2; ++index) {
        auto* option = new QRadioButton(bankCaptions[index], Frame3);
        option->setObjectName(QStringLiteral("Option_LatchType_%1").arg(index));
        option->setAccessibleName(bankCaptions[index]);
        Option_LatchType[index] = option;
        banks->addWidget(option);
        // Button index 0 is Main and 1 is Scope.
        const LatchBank bank = index == 0 ? LatchBank::Main : LatchBank::Scope;
        connect(option, &QRadioButton::clicked, procedure,
                [procedure, bank] { procedure->selectLatchBank(bank); });
    }
    // setChecked does not emit clicked, so the procedure learns the bank from the call at the end
    // of the constructor instead.
    Option_LatchType[0]->setChecked(true);
    latch->addLayout(banks, 0, 0, 1, 2);

    Combo_LatchNumber = new QComboBox(Frame3);
    Combo_LatchNumber->setObjectName(QStringLiteral("Combo_LatchNumber"));
    Combo_LatchNumber->setAccessibleName(QStringLiteral("Latch Number"));
    // A number may be typed as well as chosen: the write checks it against the bank.
    Combo_LatchNumber->setEditable(true);
    // NoInsert keeps a typed number out of the list, so the items stay exactly those the procedure
    // supplied for the bank.
    Combo_LatchNumber->setInsertPolicy(QComboBox::NoInsert);
    latch->addWidget(makeLabel(QStringLiteral("Label4"), QStringLiteral("Latch Number"), this,
                               Combo_LatchNumber),
                     1, 0);
    latch->addWidget(Combo_LatchNumber, 1, 1);
    // The signal fires on typing and on selection alike, and it also fires while showLatchNumbers
    // rebuilds the list. The last text sent there is the selected one.
    connect(Combo_LatchNumber, &QComboBox::currentTextChanged, procedure,
            [procedure](const QString& text) { procedure->setLatchNumberText(text); });
    connect(procedure, &OutputCorrectionProcedure::latchNumbersChanged, this,
            &Form_OutputCorrection::showLatchNumbers);

    Text_LatchData = makeBox(QStringLiteral("Text_LatchData"), QStringLiteral("Latch Data"), this);
    latch->addWidget(
        makeLabel(QStringLiteral("Label5"), QStringLiteral("Latch Data"), this, Text_LatchData), 2,
        0);
    latch->addWidget(Text_LatchData, 2, 1);
    connect(Text_LatchData, &QLineEdit::textChanged, procedure,
            [procedure](const QString& text) { procedure->setLatchDataText(text); });
    // The comparison stops the procedure's own echo of the data text from resetting the cursor or
    // re-sending the text.
    connect(procedure, &OutputCorrectionProcedure::latchDataTextChanged, Text_LatchData,
            [this](const QString& text) {
                if (Text_LatchData->text() != text) Text_LatchData->setText(text);
            });

    // The most significant bit at the left, as the byte is written.
    auto* bits = new QHBoxLayout;
    // Bits are added from the highest index down, so bit LatchBits - 1 sits at the left while
    // CheckDigit stays indexed by bit number.
    for (int index = OutputCorrectionProcedure::LatchBits - 1; index >= 0; --index) {
        auto* box = new QCheckBox(Frame3);
        box->setObjectName(QStringLiteral("CheckDigit_%1").arg(index));
        box->setAccessibleName(QStringLiteral("CheckDigit_%1").arg(index));
        CheckDigit[index] = box;
        bits->addWidget(box);
        // clicked fires only on a user toggle, and it carries the new state.
        connect(box, &QCheckBox::clicked, procedure,
                [procedure, index](bool checked) { procedure->setBit(index, checked); });
    }
    latch->addLayout(bits, 3, 0, 1, 2);

    QPushButton* CommandEnable =
        makeButton(QStringLiteral("CommandEnable"), QStringLiteral("Enable"), this);
    Command_SetLatch = makeButton(QStringLiteral("Command_SetLatch"), QStringLiteral("Set"), this);
    // The button starts disabled. Enable asks the procedure, whose latchEnabledChanged then goes
    // through m_latchButton rather than setting the button directly.
    Command_SetLatch->setEnabled(false);
    m_latchButton->add(Command_SetLatch);
    latch->addWidget(CommandEnable, 4, 0);
    latch->addWidget(Command_SetLatch, 4, 1);
    connect(CommandEnable, &QPushButton::clicked, procedure,
            [procedure] { procedure->enableLatch(); });
    connect(procedure, &OutputCorrectionProcedure::latchEnabledChanged, this,
            [this](bool enabled) { m_latchButton->setEnabled(Command_SetLatch, enabled); });
    connect(Command_SetLatch, &QPushButton::clicked, procedure,
            [procedure] { procedure->setLatch(); });

    QPushButton* Command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("Exit"), this);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);

    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(Command1);
    auto* right = new QVBoxLayout;
    right->addWidget(Frame2);
    right->addWidget(Frame3);
    auto* columns = new QHBoxLayout;
    columns->addWidget(Frame1);
    columns->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(exitRow);

    // This is called last so the combo is filled through latchNumbersChanged and the procedure's
    // bank matches the checked Main option.
    procedure->selectLatchBank(LatchBank::Main);
}

// clear() and addItems() each pass through currentTextChanged. If selected is not among the items,
// indexOf gives -1, the combo ends with no current item, and empty text is sent last.
void Form_OutputCorrection::showLatchNumbers(const QStringList& items, const QString& selected) {
    Combo_LatchNumber->clear();
    Combo_LatchNumber->addItems(items);
    Combo_LatchNumber->setCurrentIndex(int(items.indexOf(selected)));
}
