#pragma once

#include <array>

#include "OutputCorrectionProcedure.h"
#include "windows/InstrumentWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
struct Context;

// The output correction and hardware settings window: a view over OutputCorrectionProcedure.
class Form_OutputCorrection : public InstrumentWindow {
    Q_OBJECT
public:
    explicit Form_OutputCorrection(Context& context, QWidget* parent = nullptr);

    OutputCorrectionProcedure& procedure() { return *m_procedure; }

private:
    void showLatchNumbers(const QStringList& items, const QString& selected);

    OutputCorrectionProcedure* m_procedure;
    // The latch "Set" button: off until the warning is accepted, and like every operation
    // button off while any operation runs.
    OperationButtons* m_latchButton;
    std::array<QLineEdit*, 3> m_factorBoxes{};
    std::array<QLineEdit*, 9> Text_Bits{};
    QComboBox* Combo_LatchNumber;
    QLineEdit* Text_LatchData;
    std::array<QCheckBox*, 8> CheckDigit{};
    QPushButton* Command_SetLatch;
};
