#pragma once

#include "KvAmpProcedure.h"
#include "windows/InstrumentWindow.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
struct Context;

// The kV amplifier's adjustment window: a view over KvAmpProcedure. Its first activation asks
// the calibrator whether the option is fitted and closes the window when it is not.
class Form_kVAmp : public InstrumentWindow {
    Q_OBJECT
public:
    explicit Form_kVAmp(Context& context, QWidget* parent = nullptr);

    KvAmpProcedure& procedure() { return *m_procedure; }

protected:
    void activated() override;

private:
    QCoro::Task<> firstActivation();
    void showFrequency(bool shown);

    KvAmpProcedure* m_procedure;

    QLineEdit* Text_V;
    QLineEdit* Text_Hz;
    QLabel* Label_Hz;
    QLineEdit* Text_MeasuredV;
    std::array<QLineEdit*, 2> Text_Calfactor;
};
