#pragma once

#include "windows/InstrumentWindow.h"

class OutputControlProcedure;
class QLabel;
struct Context;

// Direct control of the calibrator's output: a view over OutputControlProcedure. Closing it
// with the output on puts the output to standby first.
class Form_CalibratorOutput : public InstrumentWindow {
    Q_OBJECT
public:
    explicit Form_CalibratorOutput(Context& context, QWidget* parent = nullptr);

    OutputControlProcedure& procedure() { return *m_procedure; }

private:
    OutputControlProcedure* m_procedure;
    QLabel* Label_CalibratorDisplay;
};

// The adapter mode window: nothing but its Exit button; it sends nothing.
class Form_AdapterSetup : public QWidget {
    Q_OBJECT
public:
    explicit Form_AdapterSetup(Context& context, QWidget* parent = nullptr);
};
