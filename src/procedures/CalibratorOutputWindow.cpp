/*
 * Builds two windows. The calibrator output window forwards its controls to an
 * OutputControlProcedure it owns. Text typed into the setting box reaches the procedure as it
 * changes, the three command buttons start the procedure's actions, and its displayChanged signal
 * rewrites the display label. The adapter mode window has only an Exit button.
 */
#include "CalibratorOutputWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OutputControlProcedure.h"
#include "ProcedureViews.h"
#include "drivers/Context.h"
#include "windows/Controls.h"

CalibratorOutputWindow::CalibratorOutputWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new OutputControlProcedure(context, this, this)) {
    setObjectName(QStringLiteral("Form_CalibratorOutput"));
    setWindowTitle(QStringLiteral("Calibrator"));
    followWindow(*m_procedure, *this);

    QLineEdit* setOutputText =
        makeBox(QStringLiteral("Text_SetOutput"), QStringLiteral("Output Setting"), this);
    QPushButton* setOutputButton =
        makeOperationButton(QStringLiteral("Command_SetOutput"), QStringLiteral("Set Output"));
    QPushButton* outputOnButton =
        makeOperationButton(QStringLiteral("Command_OutputOn"), QStringLiteral("Output On"));
    QPushButton* standbyButton =
        makeOperationButton(QStringLiteral("Command_Standby"), QStringLiteral("Standby"));
    m_calibratorDisplayLabel =
        makeLabel(QStringLiteral("Label_CalibratorDisplay"), m_procedure->display(), this);
    m_calibratorDisplayLabel->setAccessibleName(OutputControlProcedure::DisplayCaption);
    // The calibrator's text is shown as it came, never read as markup.
    m_calibratorDisplayLabel->setTextFormat(Qt::PlainText);
    QPushButton* exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    auto* settingRow = new QHBoxLayout;
    settingRow->addWidget(setOutputText, 1);
    settingRow->addWidget(setOutputButton);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(outputOnButton);
    outputRow->addWidget(standbyButton);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settingRow);
    layout->addLayout(outputRow);
    layout->addWidget(m_calibratorDisplayLabel);
    layout->addLayout(exitRow);

    // Each connection below uses the procedure as its context object, so it is dropped if the
    // procedure is destroyed first.
    OutputControlProcedure* procedure = m_procedure;
    // Every edit updates the procedure's setting, not only a finished entry.
    connect(setOutputText, &QLineEdit::textChanged, procedure,
            [procedure](const QString& text) { procedure->setSetting(text); });
    connect(procedure, &OutputControlProcedure::displayChanged, m_calibratorDisplayLabel,
            &QLabel::setText);
    connect(setOutputButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->setOutput(); });
    connect(outputOnButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->outputOn(); });
    connect(standbyButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->standby(); });
    // Exit closes the window the same way as the title bar, through the window's close event.
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
}

// The context is not used: nothing in this window reaches the instrument.
AdapterSetupWindow::AdapterSetupWindow(Context&, QWidget* parent) : QDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form_AdapterSetup"));
    setWindowTitle(QStringLiteral("Adapter Mode Setup"));
    // Closing frees the window, so a later opening needs a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Room for its title and more than a speck of a window around its one button.
    setMinimumSize(fontMetrics().averageCharWidth() * 40, fontMetrics().lineSpacing() * 6);
    QPushButton* exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    // Its one button is what Enter presses.
    exit->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(exit, 0, Qt::AlignRight);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
}
