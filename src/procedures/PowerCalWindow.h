#pragma once

#include "PowerCalProcedure.h"
#include "windows/InstrumentWindow.h"

class QButtonGroup;
class QLineEdit;
struct Context;

// The power function's adjustment window: a view over PowerCalProcedure. Once shown it sets the
// zero point of its selections and reads their factors.
class PowerCalWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit PowerCalWindow(Context& context, QWidget* parent = nullptr);

    PowerCalProcedure& procedure() { return *m_procedure; }

protected:
    void firstShown() override;
    void activated() override;

private:

    PowerCalProcedure* m_procedure;
    QButtonGroup* m_ranges;
    QButtonGroup* m_frequencies;
};
