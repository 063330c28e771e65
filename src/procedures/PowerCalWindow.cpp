/*
 * Builds the power adjustment window's controls and wires each to one PowerCalProcedure action or
 * box, with the procedure created as this window's child. The range and frequency buttons carry
 * ids equal to the procedure's range index and frequency option, so a toggled id passes straight
 * to selectRange or selectFrequency. Boxes follow the procedure's texts through bindBox, and each
 * factor row's Set writes its own index. After the first showing, and at each activation until it
 * has loaded, the procedure sets the zero point and reads the factors.
 */
#include "PowerCalWindow.h"

#include "FactorArithmetic.h"
#include "ProcedureViews.h"
#include "drivers/Context.h"
#include "windows/Controls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

PowerCalWindow::PowerCalWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new PowerCalProcedure(context, this, this)),
      m_ranges(new QButtonGroup(this)),
      m_frequencies(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("Form_PowerCal"));
    setWindowTitle(QStringLiteral("Power Calibration"));
    followWindow(*m_procedure, *this);
    using Box = PowerCalProcedure::Box;

    QGroupBox* frame1 = makeFrame(QStringLiteral("Frame1"), QStringLiteral("Current Range"), this);
    auto* rangeColumn = new QVBoxLayout(frame1);
    for (int index = 0; index < int(FactorArithmetic::PowerRanges.size()); ++index) {
        const QString caption = QLatin1String(FactorArithmetic::PowerRanges[index].caption);
        QRadioButton* option = makeOperationOption(
            QStringLiteral("Option_CurrentRange_%1").arg(index), caption, caption);
        // The button id is the range index: the third option has id 2 and selects PowerRanges[2].
        m_ranges->addButton(option, index);
        rangeColumn->addWidget(option);
    }

    QGroupBox* frame2 =
        makeFrame(QStringLiteral("Frame2"), QStringLiteral("Frequency Control"), this);
    auto* frequencyColumn = new QGridLayout(frame2);
    const std::array<QString, 3> frequencyCaptions = {QStringLiteral("DC"), QStringLiteral("50 Hz"),
                                                      QStringLiteral("200 Hz")};
    // Ids 0 to 2 match Dc, Hz50 and Hz200; each spans both columns of its row, while row 3 is
    // split between the typed option and its box.
    for (int index = 0; index < 3; ++index) {
        QRadioButton* option = makeOperationOption(QStringLiteral("Option_Frequency_%1").arg(index),
                                          frequencyCaptions[index], frequencyCaptions[index]);
        m_frequencies->addButton(option, index);
        frequencyColumn->addWidget(option, index, 0, 1, 2);
    }
    // The last option has no caption of its own: the box beside it says what it chooses.
    QRadioButton* typedOption = makeOperationOption(QStringLiteral("Option_Frequency_3"), QString(),
                                                    QStringLiteral("Typed Frequency"));
    // Id 3 comes from the procedure's Typed option rather than from the loop.
    m_frequencies->addButton(typedOption, PowerCalProcedure::Typed);
    QLineEdit* frequencyText =
        makeBox(QStringLiteral("Text_Frequency"), QStringLiteral("Frequency"), this);
    frequencyColumn->addWidget(typedOption, 3, 0);
    frequencyColumn->addWidget(frequencyText, 3, 1);

    QGroupBox* frame5 = makeFrame(QStringLiteral("Frame5"), QStringLiteral("Output Control"), this);
    QPushButton* setZeroButton =
        makeOperationButton(QStringLiteral("Command_SetZero"), QStringLiteral("Set Zero"));
    QPushButton* setFs =
        makeOperationButton(QStringLiteral("Command_SetFS"), QStringLiteral("Set Fullscale"));
    QPushButton* outputOnButton =
        makeOperationButton(QStringLiteral("Command_OutputOn"), QStringLiteral("Output On"));
    QPushButton* standbyButton =
        makeOperationButton(QStringLiteral("Command_Standby"), QStringLiteral("Standby"));
    auto* outputColumn = new QVBoxLayout(frame5);
    for (QPushButton* button : {setZeroButton, setFs, outputOnButton, standbyButton})
        outputColumn->addWidget(button);

    // Factors 0 and 1 (current) in frame4, 2 and 3 (phase) in frame3; a "Set" beside each.
    QGroupBox* frame4 =
        makeFrame(QStringLiteral("Frame4"), QStringLiteral("Current Calibration Factors"), this);
    QGroupBox* frame3 =
        makeFrame(QStringLiteral("Frame3"), QStringLiteral("Phase Correction Factors"), this);
    auto* currentFactors = new QGridLayout(frame4);
    auto* phaseFactors = new QGridLayout(frame3);
    // The captions come from the procedure, so box names, labels and refusal messages use the same
    // words.
    const std::array<QString, 4>& factorCaptions = PowerCalProcedure::FactorCaptions;
    const std::array<QString, 4> labelNames = {QStringLiteral("Label3"), QStringLiteral("Label4"),
                                               QStringLiteral("Label1"), QStringLiteral("Label2")};
    // A plain pointer for the lambdas to capture; each connection has the procedure as its
    // context, so it ends when the procedure is destroyed.
    PowerCalProcedure* procedure = m_procedure;
    for (int index = 0; index < PowerCalProcedure::Factors; ++index) {
        QLineEdit* box =
            makeBox(QStringLiteral("Text_Calfactor_%1").arg(index), factorCaptions[index], this);
        QPushButton* set = makeOperationButton(QStringLiteral("Command_SetCal_%1").arg(index),
                                               QStringLiteral("Set"));
        set->setAccessibleName(QStringLiteral("Set %1 Factor").arg(factorCaptions[index]));
        QGridLayout* grid = index < 2 ? currentFactors : phaseFactors;
        // Two rows per grid: index 3 lands in the phase grid at row 1, index 0 in the current grid
        // at row 0.
        const int row = index % 2;
        grid->addWidget(makeLabel(labelNames[index], factorCaptions[index], this, box), row, 0);
        grid->addWidget(box, row, 1);
        grid->addWidget(set, row, 2);
        bindBox(box, procedure, PowerCalProcedure::factorBox(index));
        connect(set, &QPushButton::clicked, procedure,
                [procedure, index] { procedure->setFactor(index); });
    }
    QLineEdit* measuredCurrentText =
        makeBox(QStringLiteral("Text_MeasuredCurrent"), QStringLiteral("Measured Current"), this);
    QPushButton* command1 =
        makeOperationButton(QStringLiteral("Command1"), QStringLiteral("Calculate FS Factor"));
    // Rows 2 and 3 of the current grid, below its two factor rows.
    currentFactors->addWidget(
        makeLabel(QStringLiteral("Label5"), QStringLiteral("Measured Current"), this,
                  measuredCurrentText),
        2, 0);
    currentFactors->addWidget(measuredCurrentText, 2, 1);
    currentFactors->addWidget(command1, 3, 1, 1, 2);

    QPushButton* calStore =
        makeOperationButton(QStringLiteral("Command_CalStore"), QStringLiteral("Store"));
    QPushButton* calAbort =
        makeOperationButton(QStringLiteral("Command_CalAbort"), QStringLiteral("Abort"));
    // Exit is a plain button, not added to the operation controls like the others.
    QPushButton* exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(frame1, 0, 0);
    grid->addWidget(frame2, 0, 1);
    grid->addWidget(frame5, 0, 2);
    grid->addWidget(frame4, 1, 0, 1, 2);
    grid->addWidget(frame3, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(calStore);
    buttons->addWidget(calAbort);
    buttons->addStretch();
    buttons->addWidget(exit);
    grid->addLayout(buttons, 2, 0, 1, 3);

    bindBox(frequencyText, m_procedure, Box::Frequency);
    bindBox(measuredCurrentText, m_procedure, Box::Measured);

    // The selections the window opens with, before their changes are followed.
    m_ranges->button(m_procedure->range())->setChecked(true);
    // m_frequency starts at Hz50, so the 50 Hz button opens checked.
    m_frequencies->button(m_procedure->frequency())->setChecked(true);
    // idToggled fires for the button turned off as well as the one turned on; acting only on
    // checked gives one selection per change.
    connect(m_ranges, &QButtonGroup::idToggled, procedure, [procedure](int id, bool checked) {
        if (checked) procedure->selectRange(id);
    });
    connect(m_frequencies, &QButtonGroup::idToggled, procedure, [procedure](int id, bool checked) {
        if (checked) procedure->selectFrequency(id);
    });
    connect(frequencyText, &QLineEdit::returnPressed, procedure,
            [procedure] { procedure->sendFrequency(); });
    connect(setZeroButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->setZero(); });
    connect(setFs, &QPushButton::clicked, procedure,
            [procedure] { procedure->setFullScale(); });
    connect(outputOnButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->outputOn(); });
    connect(standbyButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->standby(); });
    connect(command1, &QPushButton::clicked, procedure,
            [procedure] { procedure->calculateFullScaleFactor(); });
    connect(calStore, &QPushButton::clicked, procedure,
            [procedure] { procedure->store(); });
    connect(calAbort, &QPushButton::clicked, procedure,
            [procedure] { procedure->abort(); });
    // Exit only closes the window; nothing is sent from here.
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
}


void PowerCalWindow::firstShown() {
    // After the window is up, not inside its showing.
    QMetaObject::invokeMethod(this, &PowerCalWindow::activated, Qt::QueuedConnection);
}

void PowerCalWindow::activated() {
    // Again at each activation until it has loaded: the instrument may have been busy with
    // another window's operation.
    if (!m_procedure->loaded()) m_procedure->load();
}
