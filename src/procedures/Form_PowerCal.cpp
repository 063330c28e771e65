/*
 * Builds the power calibration window over PowerCalProcedure. Range options use their index into
 * PowerRanges as the button id, and the frequency options use 0 to 2 plus PowerCalProcedure::Typed
 * for the typed box. Four factor boxes, the frequency box and the measured current box are bound
 * with bindBox, and each button calls one procedure method. The opening selections are copied from
 * the procedure before idToggled is connected. firstShown() queues activated(), which calls load()
 * at each activation until the procedure reports it has loaded.
 */
#include "Form_PowerCal.h"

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

Form_PowerCal::Form_PowerCal(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new PowerCalProcedure(context, this, this)),
      m_ranges(new QButtonGroup(this)),
      m_frequencies(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("Form_PowerCal"));
    setWindowTitle(QStringLiteral("Power Calibration"));
    followWindow(*m_procedure, *this);
    using Box = PowerCalProcedure::Box;

    QGroupBox* Frame1 = makeFrame(QStringLiteral("Frame1"), QStringLiteral("Current Range"), this);
    auto* rangeColumn = new QVBoxLayout(Frame1);
    // The button id is the index into PowerRanges, so selectRange receives that index.
    for (int index = 0; index < int(FactorArithmetic::PowerRanges.size()); ++index) {
        const QString caption = QLatin1String(FactorArithmetic::PowerRanges[index].caption);
        QRadioButton* option = makeOperationOption(
            QStringLiteral("Option_CurrentRange_%1").arg(index), caption, caption);
        m_ranges->addButton(option, index);
        rangeColumn->addWidget(option);
    }

    QGroupBox* Frame2 =
        makeFrame(QStringLiteral("Frame2"), QStringLiteral("Frequency Control"), this);
    auto* frequencyColumn = new QGridLayout(Frame2);
    const std::array<QString, 3> frequencyCaptions = {QStringLiteral("DC"), QStringLiteral("50 Hz"),
                                                      QStringLiteral("200 Hz")};
    for (int index = 0; index < 3; ++index) {
        QRadioButton* option = makeOperationOption(QStringLiteral("Option_Frequency_%1").arg(index),
                                          frequencyCaptions[index], frequencyCaptions[index]);
        m_frequencies->addButton(option, index);
        frequencyColumn->addWidget(option, index, 0, 1, 2);
    }
    // The last option has no caption of its own: the box beside it says what it chooses.
    QRadioButton* typedOption = makeOperationOption(QStringLiteral("Option_Frequency_3"), QString(),
                                           QStringLiteral("Option_Frequency_3"));
    // The typed option's id is PowerCalProcedure::Typed, not its position. The procedure tells it
    // apart from the three fixed frequencies by that id.
    m_frequencies->addButton(typedOption, PowerCalProcedure::Typed);
    QLineEdit* Text_Frequency =
        makeBox(QStringLiteral("Text_Frequency"), QStringLiteral("Text_Frequency"), this);
    frequencyColumn->addWidget(typedOption, 3, 0);
    frequencyColumn->addWidget(Text_Frequency, 3, 1);

    QGroupBox* Frame5 = makeFrame(QStringLiteral("Frame5"), QStringLiteral("Output Control"), this);
    QPushButton* Command_SetZero =
        makeOperationButton(QStringLiteral("Command_SetZero"), QStringLiteral("Set Zero"));
    QPushButton* Command_SetFS =
        makeOperationButton(QStringLiteral("Command_SetFS"), QStringLiteral("Set Fullscale"));
    QPushButton* Command_OutputOn =
        makeOperationButton(QStringLiteral("Command_OutputOn"), QStringLiteral("Output On"));
    QPushButton* Command_Standby =
        makeOperationButton(QStringLiteral("Command_Standby"), QStringLiteral("Standby"));
    auto* outputColumn = new QVBoxLayout(Frame5);
    for (QPushButton* button : {Command_SetZero, Command_SetFS, Command_OutputOn, Command_Standby})
        outputColumn->addWidget(button);

    // Factors 0 and 1 (current) in Frame4, 2 and 3 (phase) in Frame3; a "Set" beside each.
    QGroupBox* Frame4 =
        makeFrame(QStringLiteral("Frame4"), QStringLiteral("Current Calibration Factors"), this);
    QGroupBox* Frame3 =
        makeFrame(QStringLiteral("Frame3"), QStringLiteral("Phase Correction Factors"), this);
    auto* currentFactors = new QGridLayout(Frame4);
    auto* phaseFactors = new QGridLayout(Frame3);
    const std::array<QString, 4>& factorCaptions = PowerCalProcedure::FactorCaptions;
    // The label names follow factor index order: Label3 and Label4 go with current factors 0 and
    // 1, and Label1 and Label2 with phase factors 2 and 3.
    const std::array<QString, 4> labelNames = {QStringLiteral("Label3"), QStringLiteral("Label4"),
                                               QStringLiteral("Label1"), QStringLiteral("Label2")};
    PowerCalProcedure* procedure = m_procedure;
    for (int index = 0; index < PowerCalProcedure::Factors; ++index) {
        QLineEdit* box =
            makeBox(QStringLiteral("Text_Calfactor_%1").arg(index), factorCaptions[index], this);
        QPushButton* set = makeOperationButton(QStringLiteral("Command_SetCal_%1").arg(index),
                                               QStringLiteral("Set"));
        // Indices 0 and 1 land in the current grid and 2 and 3 in the phase grid, both on row
        // index % 2. For example, index 3 goes to phase row 1.
        QGridLayout* grid = index < 2 ? currentFactors : phaseFactors;
        const int row = index % 2;
        grid->addWidget(makeLabel(labelNames[index], factorCaptions[index], this, box), row, 0);
        grid->addWidget(box, row, 1);
        grid->addWidget(set, row, 2);
        bindBox(box, procedure, PowerCalProcedure::factorBox(index));
        connect(set, &QPushButton::clicked, procedure,
                [procedure, index] { procedure->setFactor(index); });
    }
    QLineEdit* Text_MeasuredCurrent =
        makeBox(QStringLiteral("Text_MeasuredCurrent"), QStringLiteral("Measured Current"), this);
    QPushButton* Command1 =
        makeOperationButton(QStringLiteral("Command1"), QStringLiteral("Calculate FS Factor"));
    currentFactors->addWidget(
        makeLabel(QStringLiteral("Label5"), QStringLiteral("Measured Current"), this,
                  Text_MeasuredCurrent),
        2, 0);
    currentFactors->addWidget(Text_MeasuredCurrent, 2, 1);
    // Calculate sits under the measured box and spans the box and Set columns.
    currentFactors->addWidget(Command1, 3, 1, 1, 2);

    QPushButton* Command_CalStore =
        makeOperationButton(QStringLiteral("Command_CalStore"), QStringLiteral("Store"));
    QPushButton* Command_CalAbort =
        makeOperationButton(QStringLiteral("Command_CalAbort"), QStringLiteral("Abort"));
    QPushButton* Command_Exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    // The grid has three columns: ranges, frequency and output on the top row, and the two factor
    // frames below, with the current factors spanning two columns.
    auto* grid = new QGridLayout(this);
    grid->addWidget(Frame1, 0, 0);
    grid->addWidget(Frame2, 0, 1);
    grid->addWidget(Frame5, 0, 2);
    grid->addWidget(Frame4, 1, 0, 1, 2);
    grid->addWidget(Frame3, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command_CalStore);
    buttons->addWidget(Command_CalAbort);
    buttons->addStretch();
    buttons->addWidget(Command_Exit);
    grid->addLayout(buttons, 2, 0, 1, 3);

    bindBox(Text_Frequency, m_procedure, Box::Frequency);
    bindBox(Text_MeasuredCurrent, m_procedure, Box::Measured);

    // The selections the window opens with, before their changes are followed.
    m_ranges->button(m_procedure->range())->setChecked(true);
    m_frequencies->button(m_procedure->frequency())->setChecked(true);
    // An exclusive group emits idToggled for both the old and the new button, and only the newly
    // checked one is passed on.
    connect(m_ranges, &QButtonGroup::idToggled, procedure, [procedure](int id, bool checked) {
        if (checked) procedure->selectRange(id);
    });
    connect(m_frequencies, &QButtonGroup::idToggled, procedure, [procedure](int id, bool checked) {
        if (checked) procedure->selectFrequency(id);
    });
    // The typed frequency is sent only on Enter, not on each edit.
    connect(Text_Frequency, &QLineEdit::returnPressed, procedure,
            [procedure] { procedure->sendFrequency(); });
    connect(Command_SetZero, &QPushButton::clicked, procedure,
            [procedure] { procedure->setZero(); });
    connect(Command_SetFS, &QPushButton::clicked, procedure,
            [procedure] { procedure->setFullScale(); });
    connect(Command_OutputOn, &QPushButton::clicked, procedure,
            [procedure] { procedure->outputOn(); });
    connect(Command_Standby, &QPushButton::clicked, procedure,
            [procedure] { procedure->standby(); });
    connect(Command1, &QPushButton::clicked, procedure,
            [procedure] { procedure->calculateFullScaleFactor(); });
    connect(Command_CalStore, &QPushButton::clicked, procedure,
            [procedure] { procedure->store(); });
    connect(Command_CalAbort, &QPushButton::clicked, procedure,
            [procedure] { procedure->abort(); });
    connect(Command_Exit, &QPushButton::clicked, this, &QWidget::close);
}


// The queued call runs activated() from the event loop once the show has finished.
void Form_PowerCal::firstShown() {
    // After the window is up, not inside its showing.
    QMetaObject::invokeMethod(this, &Form_PowerCal::activated, Qt::QueuedConnection);
}

// This is skipped once loaded() is true, so later activations send nothing.
void Form_PowerCal::activated() {
    // Again at each activation until it has loaded: the instrument may have been busy with
    // another window's operation.
    if (!m_procedure->loaded()) m_procedure->load();
}
