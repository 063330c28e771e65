/*
 * A top-level window for an adjustment procedure: it keeps the session and a procedure set after
 * construction, tells the procedure of each close and show, and makes its controls with object and
 * accessible names. Controls made as operation controls are handed to its OperationButtons.
 */
#include "ProcedureWindow.h"

#include "AdjustmentProcedure.h"
#include "windows/Controls.h"
#include "windows/OperationButtons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

// Qt::Window makes it a separate top-level window even when it has a parent.
ProcedureWindow::ProcedureWindow(InstrumentSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_session(session),
      m_operationButtons(new OperationButtons(session, this)) {}

void ProcedureWindow::setProcedure(AdjustmentProcedure* procedure) {
    m_procedure = procedure;
    // Until setProcedure is called, closing and showing skip the procedure.
    m_procedure->setBusyIndicator(&showProcedureHourglass);
}

void ProcedureWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Before the window goes: the output it may have switched on goes to standby first.
    if (m_procedure) m_procedure->windowClosed();
    unloadWhenIdle(m_session, *this);
}

void ProcedureWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opened again after Exit while its last operation still ran: the unload is off.
    keepLoaded(m_session, *this);
    if (m_procedure) m_procedure->windowShown();
}

QPushButton* ProcedureWindow::makeButton(const QString& name, const QString& caption,
                                         bool operation) {
    QPushButton* button = ::makeButton(name, caption, this);
    // Only buttons made with operation true join the operation controls; options made below always
    // do.
    if (operation) m_operationButtons->add(button);
    return button;
}

QLabel* ProcedureWindow::makeLabel(const QString& name, const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(name);
    label->setAccessibleName(caption);
    // The buddy lets the label's mnemonic move focus to its box.
    label->setBuddy(buddy);
    return label;
}

QLineEdit* ProcedureWindow::makeBox(const QString& name, const QString& accessibleName) {
    auto* box = new QLineEdit(this);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    return box;
}

QGroupBox* ProcedureWindow::makeFrame(const QString& name, const QString& caption) {
    auto* frame = new QGroupBox(caption, this);
    frame->setObjectName(name);
    frame->setAccessibleName(caption);
    return frame;
}

QRadioButton* ProcedureWindow::makeOption(const QString& name, const QString& caption,
                                          const QString& accessibleName) {
    auto* option = new QRadioButton(caption, this);
    option->setObjectName(name);
    option->setAccessibleName(accessibleName);
    m_operationButtons->add(option);
    return option;
}

void ProcedureWindow::addOperationControl(QWidget* control) { m_operationButtons->add(control); }

// QApplication stacks override cursors, so each call with true needs one with false to clear it.
void showProcedureHourglass(bool on) {
    if (on) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}
