#pragma once

#include <QWidget>

class AdjustmentProcedure;
class InstrumentSession;
class OperationButtons;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// An adjustment window: its own top-level window over a procedure. Its operation buttons are
// off while any window's operation runs (Exit stays usable). Closing it tells the procedure
// first, so an output it switched on goes to standby, and it is deleted once an operation of
// its own still running has ended.
class ProcedureWindow : public QWidget {
    Q_OBJECT
public:
    ProcedureWindow(InstrumentSession& session, QWidget* parent);

protected:
    // Set once by the window, before it is shown.
    void setProcedure(AdjustmentProcedure* procedure);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Controls named as the window's controls are, their caption (or, without one, the
    // caption of their label) as accessible name.
    QPushButton* makeButton(const QString& name, const QString& caption, bool operation = true);
    QLabel* makeLabel(const QString& name, const QString& caption, QWidget* buddy);
    QLineEdit* makeBox(const QString& name, const QString& accessibleName);
    QGroupBox* makeFrame(const QString& name, const QString& caption);
    QRadioButton* makeOption(const QString& name, const QString& caption,
                             const QString& accessibleName);
    void addOperationControl(QWidget* control);

private:
    InstrumentSession& m_session;
    OperationButtons* m_operationButtons;
    AdjustmentProcedure* m_procedure = nullptr;
};

// The hourglass over the whole application while on.
void showProcedureHourglass(bool on);
