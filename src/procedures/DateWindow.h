#pragma once

#include "windows/InstrumentWindow.h"

#include <QCoro/QCoroTask>

class DateTimeProcedure;
class QDateEdit;
class QLabel;
class QTimeEdit;
class QTimer;
struct Context;

// The calibrator's clock beside the workstation's: a view over DateTimeProcedure. The
// workstation's clock is refreshed every 5 s while the window is open; each activation shows
// it again, reads the calibrator and puts the pickers to the present moment.
class DateWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit DateWindow(Context& context, QWidget* parent = nullptr);

    DateTimeProcedure& procedure() { return *m_procedure; }

    static constexpr int ClockRefreshMs = 5000;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void activated() override;

private:
    QCoro::Task<> activation();
    void refreshClock();

    DateTimeProcedure* m_procedure;
    bool m_leftForDialog = false;
    // The last activation was a change of window, not the return from a dialog.
    bool m_readOnActivation = false;

    QLabel* LabelDate;
    QLabel* LabelMeterDate;
    QDateEdit* m_datePicker;
    QTimeEdit* m_timePicker;
    QTimer* TimerClock;
};
