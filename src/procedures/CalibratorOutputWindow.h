#pragma once

#include "windows/InstrumentWindow.h"

#include <QDialog>

class OutputControlProcedure;
class QLabel;
struct Context;

// Direct control of the calibrator's output: a view over OutputControlProcedure. Closing it
// with the output on puts the output to standby first.
class CalibratorOutputWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit CalibratorOutputWindow(Context& context, QWidget* parent = nullptr);

    OutputControlProcedure& procedure() { return *m_procedure; }

private:
    OutputControlProcedure* m_procedure;
    QLabel* m_calibratorDisplayLabel;
};

// The adapter mode window: nothing but its Exit button; it sends nothing.
class AdapterSetupWindow : public QDialog {
    Q_OBJECT
public:
    explicit AdapterSetupWindow(Context& context, QWidget* parent = nullptr);
};
