/*
 * Builds two plain windows. The output window passes its text box to OutputControlProcedure on
 * every edit. Its Set Output, Output On and Standby buttons call the matching procedure methods,
 * and the display label follows displayChanged. The adapter setup window holds only an Exit
 * button. It takes the same constructor arguments as the other windows but sends nothing.
 */
#include "Form_CalibratorOutput.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OutputControlProcedure.h"
#include "ProcedureViews.h"
#include "drivers/Context.h"
#include "windows/Controls.h"

Form_CalibratorOutput::Form_CalibratorOutput(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new OutputControlProcedure(context, this, this)) {
    setObjectName(QStringLiteral("Form_CalibratorOutput"));
    setWindowTitle(QStringLiteral("Calibrator"));
    followWindow(*m_procedure, *this);

    QLineEdit* Text_SetOutput =
        makeBox(QStringLiteral("Text_SetOutput"), QStringLiteral("Text_SetOutput"), this);
    QPushButton* Command_SetOutput =
        makeOperationButton(QStringLiteral("Command_SetOutput"), QStringLiteral("Set Output"));
    QPushButton* Command_OutputOn =
        makeOperationButton(QStringLiteral("Command_OutputOn"), QStringLiteral("Output On"));
    QPushButton* Command_Standby =
        makeOperationButton(QStringLiteral("Command_Standby"), QStringLiteral("Standby"));
    Label_CalibratorDisplay =
        makeLabel(QStringLiteral("Label_CalibratorDisplay"), m_procedure->display(), this);
    // The label's accessible name is the procedure's caption rather than its object name, so it
    // reads the same wherever that caption is used.
    Label_CalibratorDisplay->setAccessibleName(OutputControlProcedure::DisplayCaption);
    // The calibrator's text is shown as it came, never read as markup.
    Label_CalibratorDisplay->setTextFormat(Qt::PlainText);
    QPushButton* Command_Exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    auto* settingRow = new QHBoxLayout;
    settingRow->addWidget(Text_SetOutput, 1);
    settingRow->addWidget(Command_SetOutput);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(Command_OutputOn);
    outputRow->addWidget(Command_Standby);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(Command_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settingRow);
    layout->addLayout(outputRow);
    layout->addWidget(Label_CalibratorDisplay);
    layout->addLayout(exitRow);

    OutputControlProcedure* procedure = m_procedure;
    // Every keystroke reaches the procedure, so setOutput() works from the latest text without
    // reading the box itself.
    connect(Text_SetOutput, &QLineEdit::textChanged, procedure,
            [procedure](const QString& text) { procedure->setSetting(text); });
    connect(procedure, &OutputControlProcedure::displayChanged, Label_CalibratorDisplay,
            &QLabel::setText);
    // The lambdas drop clicked's checked argument. With the procedure as context, the connections
    // end with it.
    connect(Command_SetOutput, &QPushButton::clicked, procedure,
            [procedure] { procedure->setOutput(); });
    connect(Command_OutputOn, &QPushButton::clicked, procedure,
            [procedure] { procedure->outputOn(); });
    connect(Command_Standby, &QPushButton::clicked, procedure,
            [procedure] { procedure->standby(); });
    connect(Command_Exit, &QPushButton::clicked, this, &QWidget::close);
}

// Qt::Window makes this a top-level window even though it has a parent.
Form_AdapterSetup::Form_AdapterSetup(Context&, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form_AdapterSetup"));
    setWindowTitle(QStringLiteral("Adapter Mode Setup"));
    // Closing deletes the widget, so any pointer a caller holds to it dangles after Exit.
    setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* Command_Exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    auto* layout = new QVBoxLayout(this);
    // The stretch above pushes Exit to the bottom, and the alignment keeps it at the right.
    layout->addStretch();
    layout->addWidget(Command_Exit, 0, Qt::AlignRight);
    connect(Command_Exit, &QPushButton::clicked, this, &QWidget::close);
}
