/*
 * Shows the workstation's clock beside the calibrator's and sets the calibrator's clock, as a view
 * over a DateTimeProcedure it owns. A timer refreshes the workstation's time while the window is
 * shown and stops on close. The Read button and the two Set buttons start the procedure's actions,
 * whose results come back through its signals. When activated() follows an activation that did not
 * come from a modal message box or dialog, the calibrator is read again and the pickers take the
 * workstation's time.
 */
#include "DateWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "DateTimeProcedure.h"
#include "platform/BusyCursor.h"
#include "drivers/Context.h"
#include "windows/Controls.h"

DateWindow::DateWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new DateTimeProcedure(context, this, this)) {
    setObjectName(QStringLiteral("FormDate"));
    setWindowTitle(QStringLiteral("Date and Time"));
    // showHourglass is called with true while a read or a set runs, and with false after.
    m_procedure->setBusyIndicator(&showHourglass);

    QGroupBox* computerFrame =
        makeFrame(QStringLiteral("Frame_ComputerTime"), QStringLiteral("Computer Time"), this);
    LabelDate = makeLabel(QStringLiteral("LabelDate"), m_procedure->computerTimeText(), this);
    LabelDate->setAccessibleName(QStringLiteral("Computer Time"));
    auto* computer = new QVBoxLayout(computerFrame);
    computer->addWidget(LabelDate);

    QGroupBox* meterFrame =
        makeFrame(QStringLiteral("Frame_CalibratorTime"), QStringLiteral("Calibrator Time"), this);
    LabelMeterDate = makeLabel(QStringLiteral("LabelMeterDate"), m_procedure->meterText(), this);
    LabelMeterDate->setAccessibleName(QStringLiteral("Calibrator Time"));
    // The calibrator's reply is shown as plain text, never as markup.
    LabelMeterDate->setTextFormat(Qt::PlainText);
    QPushButton* readMeterTime =
        makeOperationButton(QStringLiteral("Command_ReadMeterTime"), QStringLiteral("Read"));
    auto* meter = new QHBoxLayout(meterFrame);
    meter->addWidget(LabelMeterDate, 1);
    meter->addWidget(readMeterTime);

    QPushButton* setTimeButton = makeOperationButton(
        QStringLiteral("Command_SetTime"), QStringLiteral("Set Calibrator Time to Computer Time"));

    m_datePicker = new QDateEdit(this);
    m_datePicker->setObjectName(QStringLiteral("DTPicker1"));
    m_datePicker->setAccessibleName(QStringLiteral("Date"));
    m_datePicker->setCalendarPopup(true);
    m_timePicker = new QTimeEdit(this);
    m_timePicker->setObjectName(QStringLiteral("DTPicker2"));
    m_timePicker->setAccessibleName(QStringLiteral("Time"));
    // Only hours and minutes are picked; setTo drops the seconds anyway.
    m_timePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    QPushButton* setOtherTime =
        makeOperationButton(QStringLiteral("Command_SetOtherTime"),
                            QStringLiteral("Set Calibrator Time to Specified Time"));

    QPushButton* exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    auto* pickers = new QHBoxLayout;
    pickers->addWidget(m_datePicker);
    pickers->addWidget(m_timePicker);
    pickers->addWidget(setOtherTime);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(computerFrame);
    layout->addWidget(meterFrame);
    layout->addWidget(setTimeButton);
    layout->addLayout(pickers);
    layout->addLayout(exitRow);

    TimerClock = new QTimer(this);
    TimerClock->setObjectName(QStringLiteral("TimerClock"));
    // The timer is started only in showEvent, not here.
    TimerClock->setInterval(ClockRefreshMs);
    connect(TimerClock, &QTimer::timeout, this, &DateWindow::refreshClock);

    DateTimeProcedure* procedure = m_procedure;
    connect(procedure, &DateTimeProcedure::meterTextChanged, LabelMeterDate, &QLabel::setText);
    connect(procedure, &DateTimeProcedure::computerTimeRefreshed, LabelDate, &QLabel::setText);
    connect(readMeterTime, &QPushButton::clicked, procedure,
            [procedure] { procedure->read(); });
    connect(setTimeButton, &QPushButton::clicked, procedure,
            [procedure] { procedure->setToComputerTime(); });
    // Both pickers are read at the click, so the command carries what they show at that moment.
    connect(setOtherTime, &QPushButton::clicked, this,
            [this] { m_procedure->setTo(m_datePicker->date(), m_timePicker->time()); });
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
}

void DateWindow::refreshClock() { LabelDate->setText(m_procedure->computerTimeText()); }

void DateWindow::showEvent(QShowEvent* event) {
    InstrumentWindow::showEvent(event);
    // The label is refreshed at once rather than after the first interval.
    refreshClock();
    TimerClock->start();
}

void DateWindow::closeEvent(QCloseEvent* event) {
    // A closed window keeps no clock running behind it.
    TimerClock->stop();
    InstrumentWindow::closeEvent(event);
}

bool DateWindow::event(QEvent* event) {
    // activeModalWidget is checked as this window loses activation: non-null means a modal box or
    // dialog took it.
    if (event->type() == QEvent::WindowDeactivate) {
        // A message box or dialog over the program is no change of window: coming back from
        // it must not throw away the date and time the technician has picked.
        m_leftForDialog = QApplication::activeModalWidget() != nullptr;
    } else if (event->type() == QEvent::WindowActivate) {
        // After a modal dialog, m_leftForDialog is true and no read is asked for; after another
        // window it is false and a read is asked for. Either way the flag is cleared here, so it
        // does not carry over to the next activation.
        m_readOnActivation = !std::exchange(m_leftForDialog, false);
    }
    return InstrumentWindow::event(event);
}

void DateWindow::activated() {
    // std::exchange clears the request, so one activation starts at most one read; the returned
    // task is not awaited here.
    if (std::exchange(m_readOnActivation, false)) activation();
}

QCoro::Task<> DateWindow::activation() {
    // A window that was hidden again before this ran reads nothing.
    if (!isVisible()) co_return;
    refreshClock();
    // The window outlives the read: it is deleted only once its operation has ended.
    co_await m_procedure->read();
    // The time is taken after the read ends, so the pickers show the workstation's time at that
    // moment. They are set even when read returned false because another operation held the
    // instrument.
    const QDateTime now = m_procedure->computerTime();
    m_datePicker->setDate(now.date());
    m_timePicker->setTime(now.time());
}
