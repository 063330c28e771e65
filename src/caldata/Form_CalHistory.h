#pragma once

#include "CalHistoryData.h"

#include "WindowControls.h"

#include <QCoro/QCoroTask>

class QListWidget;
class QPushButton;
struct Context;

// The calibrator's record of past calibrations: the events by date, newest first, and the
// ranges calibrated in the one selected. Read again each time the window becomes active, so it
// follows calibrations made meanwhile; it changes nothing on the instrument.
class Form_CalHistory : public InstrumentWindow {
    Q_OBJECT
public:
    explicit Form_CalHistory(Context& context, QWidget* parent = nullptr);

    void UpdateCalibrationEvents();
    void Update_CalRanges_View();

    void Command_Update_Click();
    void Command_Exit_Click();

protected:
    void activated() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Context& m_ctx;
    QListWidget* List_CalEvents;
    QListWidget* ListView1;
    QPushButton* Command_Update;
    QPushButton* Command_Exit;
    QCoro::Task<> readEvents();

    QList<CalHistory::Event> m_events;
};
