/*
 * Shows the calibrator's calibration history: a list of events, the ranges of the selected event,
 * and a timeline chart of the dated events. Each activation or Update click runs readEvents, which
 * sends the history command in an operation of the shared session and parses the reply with
 * CalHistory. It then refills the event list, the ranges list and the chart. m_events holds the
 * parsed slots and m_placed the timeline entries, which the chart's hover handler searches. The
 * layout is set in twips and redone in resizeEvent, which splits the width between the lists and
 * the timeline.
 */
#include "CalHistoryWindow.h"

#include "WindowControls.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/WindowHelpers.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTimeAxis>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QToolTip>
#include <QValueAxis>

namespace {

// Positions of the controls in twips, as the window was drawn; the lists follow the window's
// size in resizeEvent.
constexpr int Margin = 240;
constexpr int LabelTop = 120;
constexpr int ListTop = 480;
constexpr int EventsWidth = 2400;
// 3120 twips, so the ranges list starts 480 twips right of the event list.
constexpr int RangesLeft = Margin + EventsWidth + 480;
constexpr int ButtonWidth = 1200;
constexpr int ButtonHeight = 375;
// The lists keep the window's drawn width; the timeline takes what the window has beyond it.
constexpr int ListsWidth = 7800;
}  // namespace

CalHistoryWindow::CalHistoryWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless), m_ctx(context) {
    setObjectName(QStringLiteral("Form_CalHistory"));
    setWindowTitle(QStringLiteral("Calibration History"));

    // A list under its label, known by the label's caption.
    const auto labelledList = [this](const char* labelName, const QString& caption,
                                     const char* listName, int left, int width) {
        // The label takes the 360 twips between LabelTop and ListTop. The list starts at ListTop,
        // 3000 twips tall until resizeEvent sets its height, and both carry the caption as
        // accessible name.
        auto* label = new QLabel(caption, this);
        label->setObjectName(QLatin1String(labelName));
        label->setAccessibleName(caption);
        label->setGeometry(twipsToPixels(left), twipsToPixels(LabelTop), twipsToPixels(width),
                           twipsToPixels(ListTop - LabelTop));
        auto* list = new QListWidget(this);
        list->setObjectName(QLatin1String(listName));
        list->setAccessibleName(caption);
        list->setGeometry(twipsToPixels(left), twipsToPixels(ListTop), twipsToPixels(width),
                          twipsToPixels(3000));
        label->setBuddy(list);
        return list;
    };
    m_calEventsList = labelledList("Label_Date", QStringLiteral("Date"), "List_CalEvents", Margin,
                                   EventsWidth);
    m_listView1 = labelledList("Label_Ranges", QStringLiteral("Ranges Calibrated"), "ListView1",
                               RangesLeft, 3000);
    // The ranges are only shown, never selected, so only the event list's selection drives
    // anything.
    m_listView1->setSelectionMode(QAbstractItemView::NoSelection);

    m_timeline = new QChartView(this);
    m_timeline->setObjectName(QStringLiteral("ChartTimeline"));
    m_timeline->setAccessibleName(QStringLiteral("Timeline"));
    m_timelineLabel = new QLabel(QStringLiteral("Timeline"), this);
    m_timelineLabel->setObjectName(QStringLiteral("Label_Timeline"));
    m_timelineLabel->setAccessibleName(QStringLiteral("Timeline"));
    m_timelineLabel->setBuddy(m_timeline);
    // Called before any read, so the view holds an empty chart from the start; each later
    // fillTimeline replaces it and deletes the one before.
    fillTimeline();

    m_update = makeButton(QStringLiteral("Command_Update"), QStringLiteral("Update"), this);
    m_exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    // Only Update is registered as an operation control; Exit is not.
    addOperationControl(m_update);

    // Each selection change in the event list refreshes the ranges list; readEvents blocks this
    // signal while it refills the list.
    connect(m_calEventsList, &QListWidget::itemSelectionChanged, this,
            &CalHistoryWindow::Update_CalRanges_View);
    connect(m_update, &QPushButton::clicked, this, &CalHistoryWindow::onUpdateClicked);
    connect(m_exit, &QPushButton::clicked, this, &CalHistoryWindow::onExitClicked);

    m_footer = takeFooter();
    // The window is twice ListsWidth wide, so at the start the lists and the timeline get 7800
    // twips each.
    resize(twipsToPixels(ListsWidth * 2), twipsToPixels(5400));
}

// An activation while the read runs finds the session busy and reads nothing more.
void CalHistoryWindow::activated() { UpdateCalibrationEvents(); }

void CalHistoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A zero-sized window gets no layout.
    if (width() <= 0 || height() <= 0) return;
    // The status line takes its room at the bottom; the rest keeps its place above it.
    const int footerHeight = m_footer->sizeHint().height();
    m_footer->setGeometry(twipsToPixels(Margin), height() - footerHeight - 4,
                          std::max(width() - 2 * twipsToPixels(Margin), 0), footerHeight);
    // 1600 twips of height are left for the labels above the lists and the buttons below them.
    const int listHeight = std::max(height() - footerHeight - twipsToPixels(1600), 0);
    // Any width beyond ListsWidth goes to the timeline. listsWidth is therefore ListsWidth, or the
    // whole width when the window is narrower.
    const int timelineWidth = std::max(width() - twipsToPixels(ListsWidth), 0);
    const int listsWidth = width() - timelineWidth;
    // In a 15600-twip window the ranges list gets 7800 - 2400 - 1200 = 4200 twips and ends at 3120
    // + 4200 = 7320, which is 480 twips before the timeline.
    m_listView1->resize(std::max(listsWidth - m_calEventsList->width() - twipsToPixels(1200), 0),
                        listHeight);
    // With no width left over, the chart and its label are hidden rather than squeezed.
    m_timeline->setVisible(timelineWidth > 0);
    m_timelineLabel->setVisible(timelineWidth > 0);
    m_timeline->setGeometry(listsWidth, twipsToPixels(ListTop),
                            std::max(timelineWidth - twipsToPixels(Margin), 0), listHeight);
    m_timelineLabel->setGeometry(listsWidth, twipsToPixels(LabelTop), timelineWidth,
                                 twipsToPixels(ListTop - LabelTop));
    // The event list keeps its drawn width and follows only the height.
    m_calEventsList->resize(m_calEventsList->width(), listHeight);
    // Both buttons sit 600 twips above the status line, with Exit 120 twips to the right of
    // Update.
    const int buttonTop = height() - footerHeight - twipsToPixels(600);
    m_update->setGeometry(twipsToPixels(Margin), buttonTop, twipsToPixels(ButtonWidth),
                          twipsToPixels(ButtonHeight));
    m_exit->setGeometry(twipsToPixels(Margin + ButtonWidth + 120), buttonTop,
                        twipsToPixels(ButtonWidth), twipsToPixels(ButtonHeight));
}


void CalHistoryWindow::UpdateCalibrationEvents() { readEvents(); }

QCoro::Task<> CalHistoryWindow::readEvents() {
    // Asked for while an operation holds the instrument (this window's own read included):
    // nothing is read; the next activation reads again.
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor busy;
    {
        // Blocking the selection signal keeps Update_CalRanges_View from running on the
        // placeholder or on a half-filled list.
        const QSignalBlocker quiet(m_calEventsList);
        m_calEventsList->clear();
        m_calEventsList->addItem(QStringLiteral("Loading ..."));
    }
    const Reply reply = co_await op.exchange(CalHistory::ReadCommand,
                                             {.waitForAck = true,
                                              .timeoutS = CalHistory::ReadTimeoutS,
                                              .end = PacketEnd::Acknowledgement});
    // The reply's text is parsed whatever its status; text with no DATE line still leaves one "
    // --- " line to show.
    m_events = CalHistory::eventsFromReply(reply.text());
    {
        const QSignalBlocker quiet(m_calEventsList);
        m_calEventsList->clear();
        m_calEventsList->addItems(CalHistory::eventLines(m_events, locale()));
        // Row 0 is the most recent event. It is selected silently here, and the ranges list is
        // refreshed once below.
        m_calEventsList->setCurrentRow(0);
    }
    Update_CalRanges_View();
    fillTimeline();
}

void CalHistoryWindow::fillTimeline() {
    // Kept in m_placed so the hover handler can find the event under a point.
    m_placed = CalHistory::timeline(m_events);
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("MMM yyyy"));
    auto* countAxis = new QValueAxis;
    countAxis->setTitleText(QStringLiteral("Ranges"));
    countAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(countAxis, Qt::AlignLeft);
    // One point per event, as high as the number of ranges it calibrated; pointing at it names
    // the date and the ranges.
    auto* events = new QScatterSeries;
    events->setName(QStringLiteral("Calibrations"));
    events->setMarkerSize(10);
    // Starting at 1 keeps the count axis at least 0 to 2 when no event has ranges or none is
    // dated.
    qsizetype most = 1;
    for (const CalHistory::TimelineEvent& event : m_placed) {
        events->append(double(event.when.toMSecsSinceEpoch()), double(event.ranges.size()));
        most = std::max(most, event.ranges.size());
    }
    chart->addSeries(events);
    events->attachAxis(timeAxis);
    events->attachAxis(countAxis);
    countAxis->setRange(0, double(most) + 1);
    if (!m_placed.isEmpty()) {
        const QDateTime first = m_placed.first().when;
        const QDateTime last = m_placed.last().when;
        // The margin is a tenth of the span on each side, at least 30 days. Events 400 days apart
        // get 40 days, and a single event gets 30 days on either side. With no dated event, the
        // axis keeps its default range.
        const qint64 margin = std::max<qint64>(first.daysTo(last) / 10, 30);
        timeAxis->setRange(first.addDays(-margin), last.addDays(margin));
    }
    connect(events, &QScatterSeries::hovered, this, [this](const QPointF& at, bool on) {
        if (!on) {
            QToolTip::hideText();
            return;
        }
        for (const CalHistory::TimelineEvent& event : m_placed) {
            // A point's x is the same double the event was appended with, so an exact comparison
            // finds it. Of two events at the same time, the one earlier in m_placed is named.
            if (double(event.when.toMSecsSinceEpoch()) != at.x()) continue;
            QToolTip::showText(QCursor::pos(),
                               CalHistory::mediumDate(event.when.date(), locale()) + QLatin1Char('\n') +
                                   event.ranges.join(QLatin1Char('\n')),
                               m_timeline);
            return;
        }
    });
    // setChart releases the previous chart without deleting it. Deleting it also deletes its
    // series and, with it, that series' hover connection.
    QChart* old = m_timeline->chart();
    m_timeline->setChart(chart);
    delete old;
}

void CalHistoryWindow::Update_CalRanges_View() {
    qsizetype selected = 0;
    for (int line = 0; line < m_calEventsList->count(); ++line) {
        if (m_calEventsList->item(line)->isSelected()) {
            selected = line;
            break;
        }
    }
    const auto slot =
        CalHistory::eventOfLine(selected, m_calEventsList->count(), m_events.size() - 1);
    // When no slot matches, the ranges list keeps what it showed.
    if (!slot || *slot >= m_events.size()) return;
    m_listView1->clear();
    m_listView1->addItems(CalHistory::rangeEntries(m_events.at(*slot)));
}

// Takes the same path as an activation; a click while a read runs finds the session busy.
void CalHistoryWindow::onUpdateClicked() { UpdateCalibrationEvents(); }

void CalHistoryWindow::onExitClicked() { close(); }
