/*
 * Builds the kV amplifier window and wires every button to one action of a KvAmpProcedure that the
 * window creates, so the procedure holds all texts and instrument state. Five line edits are bound
 * to the procedure's Box values, and the frequency row follows frequencyShownChanged. The Set
 * buttons get accessible names because their visible texts repeat. No command is sent during
 * construction: the first activation asks the procedure to activate and closes the window on a
 * false result.
 */
#include "KvAmpWindow.h"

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

KvAmpWindow::KvAmpWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new KvAmpProcedure(context, this, this)) {
    setObjectName(QStringLiteral("Form_kVAmp"));
    setWindowTitle(QStringLiteral("kV Amplifier"));
    followWindow(*m_procedure, *this);
    using Box = KvAmpProcedure::Box;

    QGroupBox* frame1 = makeFrame(QStringLiteral("Frame1"), QStringLiteral("kV Output"), this);
    QPushButton* dc =
        makeOperationButton(QStringLiteral("Command_DC"), QStringLiteral("DC"));
    QPushButton* command2 = makeOperationButton(QStringLiteral("Command2"), QStringLiteral("AC"));
    QPushButton* z =
        makeOperationButton(QStringLiteral("Command_Z"), QStringLiteral("Zero"));
    QPushButton* fs =
        makeOperationButton(QStringLiteral("Command_FS"), QStringLiteral("Full Scale"));
    QPushButton* on =
        makeOperationButton(QStringLiteral("Command_On"), QStringLiteral("Output On"));
    QPushButton* off =
        makeOperationButton(QStringLiteral("Command_Off"), QStringLiteral("Output Off"));
    m_vText = makeBox(QStringLiteral("Text_V"), QStringLiteral("Voltage"), this);
    QLabel* label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Voltage"), this, m_vText);
    QPushButton* set =
        makeOperationButton(QStringLiteral("Command_set"), QStringLiteral("Set"));
    // Gives this Set a name of its own, apart from the two factor Set buttons that show the same
    // text.
    set->setAccessibleName(QStringLiteral("Set Voltage"));
    // m_hzText and m_hzLabel are members because showFrequency toggles them later.
    m_hzText = makeBox(QStringLiteral("Text_Hz"), QStringLiteral("Frequency"), this);
    m_hzLabel = makeLabel(QStringLiteral("Label_Hz"), QStringLiteral("Frequency"), this, m_hzText);

    // Rows 0 to 2 hold the range, zero, full-scale and output buttons. Row 3 holds the voltage
    // with its Set, and row 4 holds the frequency, which is hidden while DC is selected.
    auto* output = new QGridLayout(frame1);
    output->addWidget(dc, 0, 0);
    output->addWidget(command2, 0, 1);
    output->addWidget(z, 1, 0);
    output->addWidget(fs, 1, 1);
    output->addWidget(on, 2, 0);
    output->addWidget(off, 2, 1);
    output->addWidget(label1, 3, 0);
    output->addWidget(m_vText, 3, 1);
    output->addWidget(set, 3, 2);
    output->addWidget(m_hzLabel, 4, 0);
    output->addWidget(m_hzText, 4, 1);

    m_measuredVText =
        makeBox(QStringLiteral("Text_MeasuredV"), QStringLiteral("Measured Voltage"), this);
    QLabel* label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("Measured Voltage"), this,
                               m_measuredVText);
    QPushButton* calcZero = makeOperationButton(QStringLiteral("Command_CalcZero"),
                                                QStringLiteral("Calculate Zero Factor"));
    QPushButton* command1 = makeOperationButton(QStringLiteral("Command1"),
                                                QStringLiteral("Calculate Full Scale Factor"));

    QGroupBox* frame4 =
        makeFrame(QStringLiteral("Frame4"), QStringLiteral("Calibration Factors"), this);
    // Order matters: position 0 is full scale and position 1 is zero, matching FullScaleIndex and
    // ZeroIndex. The loop index is therefore passed straight to setFactor, and the bindBox calls
    // bind [0] to FullScaleFactor and [1] to ZeroFactor.
    const std::array<QString, 2> factorCaptions = {QStringLiteral("Full Scale"),
                                                   QStringLiteral("Zero")};
    const std::array<QString, 2> labelNames = {QStringLiteral("Label3"), QStringLiteral("Label4")};
    auto* factors = new QGridLayout(frame4);
    // Needed only until the connections below are made.
    std::array<QPushButton*, 2> m_setCal{};
    for (int index = 0; index < 2; ++index) {
        m_calfactorText[index] =
            makeBox(QStringLiteral("Text_Calfactor_%1").arg(index), factorCaptions[index], this);
        m_setCal[index] = makeOperationButton(QStringLiteral("Command_SetCal_%1").arg(index),
                                              QStringLiteral("Set"));
        // Example: index 0 gives "Set Full Scale Factor", and index 1 gives "Set Zero Factor".
        m_setCal[index]->setAccessibleName(
            QStringLiteral("Set %1 Factor").arg(factorCaptions[index]));
        QLabel* label =
            makeLabel(labelNames[index], factorCaptions[index], this, m_calfactorText[index]);
        factors->addWidget(label, index, 0);
        factors->addWidget(m_calfactorText[index], index, 1);
        factors->addWidget(m_setCal[index], index, 2);
    }
    QPushButton* calStore =
        makeOperationButton(QStringLiteral("Command_CalStore"), QStringLiteral("Store"));
    QPushButton* calAbort =
        makeOperationButton(QStringLiteral("Command_CalAbort"), QStringLiteral("Abort"));
    // Store and Abort share row 2 with columns 1 and 2, and column 0 stays empty.
    factors->addWidget(calStore, 2, 1);
    factors->addWidget(calAbort, 2, 2);

    QPushButton* exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    // Parentless until addLayout below adds it to the window's layout.
    auto* measured = new QGridLayout;
    measured->addWidget(label5, 0, 0);
    measured->addWidget(m_measuredVText, 0, 1);
    measured->addWidget(calcZero, 1, 0);
    measured->addWidget(command1, 1, 1);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame1);
    layout->addLayout(measured);
    layout->addWidget(frame4);
    layout->addLayout(exitRow);

    // Each box is tied to the procedure's copy of its text, which is what the procedure sends.
    bindBox(m_vText, m_procedure, Box::Voltage);
    bindBox(m_hzText, m_procedure, Box::Frequency);
    bindBox(m_measuredVText, m_procedure, Box::Measured);
    bindBox(m_calfactorText[0], m_procedure, Box::FullScaleFactor);
    bindBox(m_calfactorText[1], m_procedure, Box::ZeroFactor);
    // Set once here because the signal fires only on a change and the procedure starts with the
    // frequency hidden; without this call the frequency row would be visible after construction.
    showFrequency(m_procedure->frequencyShown());
    connect(m_procedure, &KvAmpProcedure::frequencyShownChanged, this, &KvAmpWindow::showFrequency);

    // A local copy lets each lambda capture the pointer by value. With the procedure as context,
    // each connection ends when the procedure is destroyed.
    KvAmpProcedure* procedure = m_procedure;
    connect(dc, &QPushButton::clicked, procedure, [procedure] { procedure->selectDc(); });
    connect(command2, &QPushButton::clicked, procedure, [procedure] { procedure->selectAc(); });
    connect(z, &QPushButton::clicked, procedure, [procedure] { procedure->zero(); });
    connect(fs, &QPushButton::clicked, procedure, [procedure] { procedure->fullScale(); });
    connect(on, &QPushButton::clicked, procedure, [procedure] { procedure->outputOn(); });
    connect(off, &QPushButton::clicked, procedure, [procedure] { procedure->outputOff(); });
    connect(set, &QPushButton::clicked, procedure, [procedure] { procedure->setOutput(); });
    connect(calcZero, &QPushButton::clicked, procedure,
            [procedure] { procedure->calculateZeroFactor(); });
    connect(command1, &QPushButton::clicked, procedure,
            [procedure] { procedure->calculateFullScaleFactor(); });
    // Example: the first factor Set has index 0, which is FullScaleIndex, so it writes the
    // full-scale factor.
    for (int index = 0; index < 2; ++index) {
        connect(m_setCal[index], &QPushButton::clicked, procedure,
                [procedure, index] { procedure->setFactor(index); });
    }
    connect(calStore, &QPushButton::clicked, procedure,
            [procedure] { procedure->store(); });
    connect(calAbort, &QPushButton::clicked, procedure,
            [procedure] { procedure->abort(); });
    // Exit only closes the window; deletion follows the rules of the window's own close.
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
}


// shown is true after an AC selection completes and false once DC is selected.
void KvAmpWindow::showFrequency(bool shown) {
    m_hzText->setVisible(shown);
    m_hzLabel->setVisible(shown);
}

// Runs on every activation; the procedure skips the calibrator after the first one.
void KvAmpWindow::activated() { firstActivation(); }

QCoro::Task<> KvAmpWindow::firstActivation() {
    // The window outlives the check: it is deleted only once its operation has ended.
    const bool usable = co_await m_procedure->activate();
    // On false the technician has already been told why, so the window closes without another
    // message.
    if (!usable) close();
}
