/*
 * The date and time window. A label shows the workstation's clock and is refreshed on show and by
 * a timer while the window is open. Another label follows the calibrator's time through the
 * procedure's meterTextChanged signal. The buttons hand the work to DateTimeProcedure: read, set
 * to computer time, or set to the picked date and time. Window activation is tracked in event(),
 * which tells a real change of window apart from a return from a modal box. activated() then runs
 * activation() only for a real change: it reads the calibrator and resets the pickers.
 */
#include "FormDate.h"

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

FormDate::FormDate(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_procedure(new DateTimeProcedure(context, this, this)) {
    setObjectName(QStringLiteral("FormDate"));
    setWindowTitle(QStringLiteral("Date and Time"));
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
    // The calibrator's reply is shown as it came and never read as markup.
    LabelMeterDate->setTextFormat(Qt::PlainText);
    QPushButton* Command_ReadMeterTime =
        makeOperationButton(QStringLiteral("Command_ReadMeterTime"), QStringLiteral("Read"));
    auto* meter = new QHBoxLayout(meterFrame);
    meter->addWidget(LabelMeterDate, 1);
    meter->addWidget(Command_ReadMeterTime);

    QPushButton* Command_SetTime = makeOperationButton(
        QStringLiteral("Command_SetTime"), QStringLiteral("Set Calibrator Time to Computer Time"));

    DTPicker1 = new QDateEdit(this);
    DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
    DTPicker1->setAccessibleName(QStringLiteral("DTPicker1"));
    DTPicker1->setCalendarPopup(true);
    DTPicker2 = new QTimeEdit(this);
    DTPicker2->setObjectName(QStringLiteral("DTPicker2"));
    DTPicker2->setAccessibleName(QStringLiteral("DTPicker2"));
    DTPicker2->setDisplayFormat(QStringLiteral("HH:mm"));
    QPushButton* Command_SetOtherTime =
        makeOperationButton(QStringLiteral("Command_SetOtherTime"),
                   QStringLiteral("Set Calibrator Time to Specified Time"));

    QPushButton* Command_Exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);

    auto* pickers = new QHBoxLayout;
    pickers->addWidget(DTPicker1);
    pickers->addWidget(DTPicker2);
    pickers->addWidget(Command_SetOtherTime);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(Command_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(computerFrame);
    layout->addWidget(meterFrame);
    layout->addWidget(Command_SetTime);
    layout->addLayout(pickers);
    layout->addLayout(exitRow);

    // The timer is only started in showEvent and stopped in closeEvent, so it never ticks while
    // the window is closed.
    TimerClock = new QTimer(this);
    TimerClock->setObjectName(QStringLiteral("TimerClock"));
    TimerClock->setInterval(ClockRefreshMs);
    connect(TimerClock, &QTimer::timeout, this, &FormDate::refreshClock);

    DateTimeProcedure* procedure = m_procedure;
    connect(procedure, &DateTimeProcedure::meterTextChanged, LabelMeterDate, &QLabel::setText);
    connect(procedure, &DateTimeProcedure::computerTimeRefreshed, LabelDate, &QLabel::setText);
    // Each connection uses the procedure as its context, so it is dropped when the procedure goes.
    // The lambda drops clicked's checked argument.
    connect(Command_ReadMeterTime, &QPushButton::clicked, procedure,
            [procedure] { procedure->read(); });
    connect(Command_SetTime, &QPushButton::clicked, procedure,
            [procedure] { procedure->setToComputerTime(); });
    connect(Command_SetOtherTime, &QPushButton::clicked, this,
            [this] { m_procedure->setTo(DTPicker1->date(), DTPicker2->time()); });
    connect(Command_Exit, &QPushButton::clicked, this, &QWidget::close);
}

void FormDate::refreshClock() { LabelDate->setText(m_procedure->computerTimeText()); }

void FormDate::showEvent(QShowEvent* event) {
    InstrumentWindow::showEvent(event);
    // The label is refreshed at once, not left stale until the first timeout 5 s later. start()
    // also restarts a timer that is already running.
    refreshClock();
    TimerClock->start();
}

void FormDate::closeEvent(QCloseEvent* event) {
    // A closed window keeps no clock running behind it.
    TimerClock->stop();
    InstrumentWindow::closeEvent(event);
}

bool FormDate::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        // A message box or dialog over the program is no change of window: coming back from
        // it must not throw away the date and time the technician has picked.
        m_leftForDialog = QApplication::activeModalWidget() != nullptr;
    } else if (event->type() == QEvent::WindowActivate) {
        // Trace: leaving for a modal box sets m_leftForDialog to true. On the return, exchange
        // yields true and clears it, so m_readOnActivation becomes false. Switching from another
        // window yields false, so the next activation reads.
        m_readOnActivation = !std::exchange(m_leftForDialog, false);
    }
    return InstrumentWindow::event(event);
}

void FormDate::activated() {
    // Clearing the flag here means a second activated() with no new WindowActivate in between does
    // not read again.
    if (std::exchange(m_readOnActivation, false)) activation();
}

QCoro::Task<> FormDate::activation() {
    // A window that is already hidden neither reads nor touches its pickers.
    if (!isVisible()) co_return;
    refreshClock();
    // The window outlives the read: it is deleted only once its operation has ended.
    co_await m_procedure->read();
    // The pickers take the computer time after the read has finished, so they show the present
    // moment rather than the moment the read began.
    const QDateTime now = m_procedure->computerTime();
    DTPicker1->setDate(now.date());
    DTPicker2->setTime(now.time());
}
