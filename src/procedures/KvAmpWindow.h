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
class KvAmpWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit KvAmpWindow(Context& context, QWidget* parent = nullptr);

    KvAmpProcedure& procedure() { return *m_procedure; }

protected:
    void activated() override;

private:
    QCoro::Task<> firstActivation();
    void showFrequency(bool shown);

    KvAmpProcedure* m_procedure;

    QLineEdit* m_vText;
    QLineEdit* m_hzText;
    QLabel* m_hzLabel;
    QLineEdit* m_measuredVText;
    std::array<QLineEdit*, 2> m_calfactorText;
};
