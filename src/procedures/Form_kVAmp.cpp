/*
 * Builds the kV amplifier window's widgets and wires them to a KvAmpProcedure that the window
 * creates, so the procedure holds all state and each button only starts one of its actions. Five
 * text boxes are bound to the procedure's Box values. The frequency box and its label are hidden
 * or shown whenever the procedure emits frequencyShownChanged. Nothing is sent while the window is
 * built: the first activation runs the procedure's activate and closes the window when that gives
 * false.
 */
#include "Form_kVAmp.h"

#include "ProcedureViews.h"
#include "drivers/Context.h"
#include "windows/Controls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The window is both owner and Qt parent of the procedure, so the procedure is deleted together
// with the window.
Form_kVAmp::Form_kVAmp(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new KvAmpProcedure(context, this, this)) {
    setObjectName(QStringLiteral("Form_kVAmp"));
    setWindowTitle(QStringLiteral("kV Amplifier"));
    followWindow(*m_procedure, *this);
    using Box = KvAmpProcedure::Box;

    QGroupBox* Frame1 = makeFrame(QStringLiteral("Frame1"), QStringLiteral("kV Output"), this);
    QPushButton* Command_DC =
        makeOperationButton(QStringLiteral("Command_DC"), QStringLiteral("DC"));
    QPushButton* Command2 = makeOperationButton(QStringLiteral("Command2"), QStringLiteral("AC"));
    QPushButton* Command_Z =
        makeOperationButton(QStringLiteral("Command_Z"), QStringLiteral("Zero"));
    QPushButton* Command_FS =
        makeOperationButton(QStringLiteral("Command_FS"), QStringLiteral("Full Scale"));
    QPushButton* Command_On =
        makeOperationButton(QStringLiteral("Command_On"), QStringLiteral("Output On"));
    QPushButton* Command_Off =
        makeOperationButton(QStringLiteral("Command_Off"), QStringLiteral("Output Off"));
    Text_V = makeBox(QStringLiteral("Text_V"), QStringLiteral("Voltage"), this);
    QLabel* Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Voltage"), this, Text_V);
    QPushButton* Command_set =
        makeOperationButton(QStringLiteral("Command_set"), QStringLiteral("Set"));
    // Text_Hz and Label_Hz are members, unlike most widgets here, because showFrequency toggles
    // them after construction.
    Text_Hz = makeBox(QStringLiteral("Text_Hz"), QStringLiteral("Frequency"), this);
    Label_Hz = makeLabel(QStringLiteral("Label_Hz"), QStringLiteral("Frequency"), this, Text_Hz);

    // Grid rows: the range buttons in row 0, zero and full scale in row 1, output on and off in
    // row 2, the voltage with its Set in row 3, and the frequency in row 4, which showFrequency
    // hides while DC is selected.
    auto* output = new QGridLayout(Frame1);
    output->addWidget(Command_DC, 0, 0);
    output->addWidget(Command2, 0, 1);
    output->addWidget(Command_Z, 1, 0);
    output->addWidget(Command_FS, 1, 1);
    output->addWidget(Command_On, 2, 0);
    output->addWidget(Command_Off, 2, 1);
    output->addWidget(Label1, 3, 0);
    output->addWidget(Text_V, 3, 1);
    output->addWidget(Command_set, 3, 2);
    output->addWidget(Label_Hz, 4, 0);
    output->addWidget(Text_Hz, 4, 1);

    Text_MeasuredV =
        makeBox(QStringLiteral("Text_MeasuredV"), QStringLiteral("Measured Voltage"), this);
    QLabel* Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("Measured Voltage"), this,
                               Text_MeasuredV);
    QPushButton* Command_CalcZero = makeOperationButton(QStringLiteral("Command_CalcZero"),
                                                        QStringLiteral("Calculate Zero Factor"));
    QPushButton* Command1 = makeOperationButton(QStringLiteral("Command1"),
                                                QStringLiteral("Calculate Full Scale Factor"));

    QGroupBox* Frame4 =
        makeFrame(QStringLiteral("Frame4"), QStringLiteral("Calibration Factors"), this);
    // Position 0 is the full-scale factor and position 1 the zero factor, matching FullScaleIndex
    // and ZeroIndex. The loop index is therefore also the index passed to setFactor, and the
    // bindBox calls below bind [0] to FullScaleFactor and [1] to ZeroFactor.
    const std::array<QString, 2> factorCaptions = {QStringLiteral("Full Scale"),
                                                   QStringLiteral("Zero")};
    const std::array<QString, 2> labelNames = {QStringLiteral("Label3"), QStringLiteral("Label4")};
    auto* factors = new QGridLayout(Frame4);
    // Kept only until the connections below are made.
    std::array<QPushButton*, 2> Command_SetCal{};
    for (int index = 0; index < 2; ++index) {
        Text_Calfactor[index] =
            makeBox(QStringLiteral("Text_Calfactor_%1").arg(index), factorCaptions[index], this);
        Command_SetCal[index] = makeOperationButton(QStringLiteral("Command_SetCal_%1").arg(index),
                                                    QStringLiteral("Set"));
        factors->addWidget(
            makeLabel(labelNames[index], factorCaptions[index], this, Text_Calfactor[index]), index,
            0);
        factors->addWidget(Text_Calfactor[index], index, 1);
        factors->addWidget(Command_SetCal[index], index, 2);
    }
    QPushButton* Command_CalStore =
        makeOperationButton(QStringLiteral("Command_CalStore"), QStringLiteral("Store"));
    QPushButton* Command_CalAbort =
        makeOperationButton(QStringLiteral("Command_CalAbort"), QStringLiteral("Abort"));
    // Store and Abort go in row 2, under the box and Set columns, leaving column 0 empty.
    factors->addWidget(Command_CalStore, 2, 1);
    factors->addWidget(Command_CalAbort, 2, 2);

    QPushButton* Command_Exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    // Built without a parent; addLayout below takes it into the window's layout.
    auto* measured = new QGridLayout;
    measured->addWidget(Label5, 0, 0);
    measured->addWidget(Text_MeasuredV, 0, 1);
    measured->addWidget(Command_CalcZero, 1, 0);
    measured->addWidget(Command1, 1, 1);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(Command_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(measured);
    layout->addWidget(Frame4);
    layout->addLayout(exitRow);

    // Each box is paired with the procedure's copy of its text, which the procedure sends as it
    // stands.
    bindBox(Text_V, m_procedure, Box::Voltage);
    bindBox(Text_Hz, m_procedure, Box::Frequency);
    bindBox(Text_MeasuredV, m_procedure, Box::Measured);
    bindBox(Text_Calfactor[0], m_procedure, Box::FullScaleFactor);
    bindBox(Text_Calfactor[1], m_procedure, Box::ZeroFactor);
    // Applied once by hand because frequencyShownChanged fires only on a change, and the procedure
    // starts with the frequency hidden; without this call the frequency row would show until the
    // first AC selection and DC selection.
    showFrequency(m_procedure->frequencyShown());
    connect(m_procedure, &KvAmpProcedure::frequencyShownChanged, this, &Form_kVAmp::showFrequency);

    // Copied to a local so each lambda captures the procedure pointer by value. Each connection
    // uses the procedure as its context, so the connection is dropped once the procedure is
    // destroyed.
    KvAmpProcedure* procedure = m_procedure;
    connect(Command_DC, &QPushButton::clicked, procedure, [procedure] { procedure->selectDc(); });
    connect(Command2, &QPushButton::clicked, procedure, [procedure] { procedure->selectAc(); });
    connect(Command_Z, &QPushButton::clicked, procedure, [procedure] { procedure->zero(); });
    connect(Command_FS, &QPushButton::clicked, procedure, [procedure] { procedure->fullScale(); });
    connect(Command_On, &QPushButton::clicked, procedure, [procedure] { procedure->outputOn(); });
    connect(Command_Off, &QPushButton::clicked, procedure, [procedure] { procedure->outputOff(); });
    connect(Command_set, &QPushButton::clicked, procedure, [procedure] { procedure->setOutput(); });
    connect(Command_CalcZero, &QPushButton::clicked, procedure,
            [procedure] { procedure->calculateZeroFactor(); });
    connect(Command1, &QPushButton::clicked, procedure,
            [procedure] { procedure->calculateFullScaleFactor(); });
    // Example: the second factor Set button has index 1, which is ZeroIndex, so a click calls
    // setFactor(1) and writes the zero factor.
    for (int index = 0; index < 2; ++index) {
        connect(Command_SetCal[index], &QPushButton::clicked, procedure,
                [procedure, index] { procedure->setFactor(index); });
    }
    connect(Command_CalStore, &QPushButton::clicked, procedure,
            [procedure] { procedure->store(); });
    connect(Command_CalAbort, &QPushButton::clicked, procedure,
            [procedure] { procedure->abort(); });
    // Exit takes the same QWidget::close path as closing the window any other way.
    connect(Command_Exit, &QPushButton::clicked, this, &QWidget::close);
}


// The row is visible while shown is true; the procedure sets it after an AC selection completes
// and clears it when DC is selected.
void Form_kVAmp::showFrequency(bool shown) {
    Text_Hz->setVisible(shown);
    Label_Hz->setVisible(shown);
}

// Called on every activation. Only the first one reaches the calibrator, because activate returns
// true at once once it has marked itself activated.
void Form_kVAmp::activated() { firstActivation(); }

QCoro::Task<> Form_kVAmp::firstActivation() {
    // The window outlives the check: it is deleted only once its operation has ended.
    const bool usable = co_await m_procedure->activate();
    // A false result means the technician has already been told why, so the window closes with no
    // further message.
    if (!usable) close();
}
