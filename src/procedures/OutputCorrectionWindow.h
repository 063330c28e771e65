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
class OutputCorrectionWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit OutputCorrectionWindow(Context& context, QWidget* parent = nullptr);

    OutputCorrectionProcedure& procedure() { return *m_procedure; }

private:
    void showLatchNumbers(const QStringList& items, const QString& selected);

    OutputCorrectionProcedure* m_procedure;
    // The latch "Set" button: off until the warning is accepted, and like every operation
    // button off while any operation runs.
    OperationButtons* m_latchButton;
    std::array<QLineEdit*, 3> m_factorBoxes{};
    std::array<QLineEdit*, 9> m_bitsText{};
    QComboBox* m_latchNumberCombo;
    QLineEdit* m_latchDataText;
    std::array<QCheckBox*, 8> CheckDigit{};
    QPushButton* m_setLatch;
};
