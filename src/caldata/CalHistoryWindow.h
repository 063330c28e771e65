#pragma once

#include "CalHistoryData.h"

#include "WindowControls.h"

#include <QCoro/QCoroTask>

class QChartView;
class QLabel;
class QListWidget;
class QPushButton;
struct Context;

// The calibrator's record of past calibrations: the events by date, newest first, and the
// ranges calibrated in the one selected. Read again each time the window becomes active, so it
// follows calibrations made meanwhile; it changes nothing on the instrument.
class CalHistoryWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit CalHistoryWindow(Context& context, QWidget* parent = nullptr);

    void UpdateCalibrationEvents();
    void Update_CalRanges_View();

    void onUpdateClicked();
    void onExitClicked();

protected:
    void activated() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Context& m_ctx;
    QListWidget* m_calEventsList;
    QListWidget* m_listView1;
    // The dated events on a time axis, in the width the window has beyond the lists.
    QLabel* m_timelineLabel;
    QChartView* m_timeline;
    QList<CalHistory::TimelineEvent> m_placed;
    void fillTimeline();
    QPushButton* m_update;
    QPushButton* m_exit;
    QWidget* m_footer;
    QCoro::Task<> readEvents();

    QList<CalHistory::Event> m_events;
};
