/*
 * Shows the calibrator's past calibration events in one list and the ranges covered by the
 * selected event in a second. Each activation or Update click calls UpdateCalibrationEvents, which
 * starts the readEvents coroutine. That coroutine takes the session through an Operation, shows a
 * placeholder line, awaits one acknowledged exchange, parses the reply into m_events and refills
 * the event list. Update_CalRanges_View runs when the event selection changes and at the end of
 * each read; it maps the selected line to an event and lists that event's ranges. Controls are
 * placed in twips, and resizeEvent makes the lists and buttons follow the window's size.
 */
#include "Form_CalHistory.h"

#include "WindowControls.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/WindowHelpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Positions of the controls in twips, as the window was drawn; the lists follow the window's
// size in resizeEvent.
constexpr int Margin = 240;
constexpr int LabelTop = 120;
constexpr int ListTop = 480;
constexpr int EventsWidth = 2400;
// 240 + 2400 + 480 = 3120 twips, which leaves a 480-twip gap between the event list and the ranges
// list.
constexpr int RangesLeft = Margin + EventsWidth + 480;
constexpr int ButtonWidth = 1200;
constexpr int ButtonHeight = 375;
}  // namespace

Form_CalHistory::Form_CalHistory(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless), m_ctx(context) {
    setObjectName(QStringLiteral("Form_CalHistory"));
    setWindowTitle(QStringLiteral("Calibration History"));

    // A list under its label, known by the label's caption.
    const auto labelledList = [this](const char* labelName, const QString& caption,
                                     const char* listName, int left, int width) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QLatin1String(labelName));
        label->setAccessibleName(caption);
        // The label fills the 360-twip band between LabelTop and ListTop, directly above its list.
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
    List_CalEvents = labelledList("Label_Date", QStringLiteral("Date"), "List_CalEvents", Margin,
                                  EventsWidth);
    ListView1 = labelledList("Label_Ranges", QStringLiteral("Ranges Calibrated"), "ListView1",
                             RangesLeft, 3000);
    // The ranges list only displays the selected event's entries, so nothing in it can be
    // selected.
    ListView1->setSelectionMode(QAbstractItemView::NoSelection);

    Command_Update = makeButton(QStringLiteral("Command_Update"), QStringLiteral("Update"), this);
    Command_Exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    addOperationControl(Command_Update);

    // readEvents blocks this signal while it refills the list, so it calls Update_CalRanges_View
    // itself once the new events are in place.
    connect(List_CalEvents, &QListWidget::itemSelectionChanged, this,
            &Form_CalHistory::Update_CalRanges_View);
    connect(Command_Update, &QPushButton::clicked, this, &Form_CalHistory::Command_Update_Click);
    connect(Command_Exit, &QPushButton::clicked, this, &Form_CalHistory::Command_Exit_Click);

    resize(twipsToPixels(7800), twipsToPixels(5400));
}

// An activation while the read runs finds the session busy and reads nothing more.
void Form_CalHistory::activated() { UpdateCalibrationEvents(); }

void Form_CalHistory::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A window with no area yet is left as it is, rather than sized from zero.
    if (width() <= 0 || height() <= 0) return;
    // At the initial 5400 by 7800 twips, the lists get about 5400 - 1600 = 3800 twips of height
    // and the ranges list about 7800 - 2400 - 1200 = 4200 twips of width. Both are clamped at zero
    // for small windows.
    const int listHeight = std::max(height() - twipsToPixels(1600), 0);
    ListView1->resize(std::max(width() - List_CalEvents->width() - twipsToPixels(1200), 0),
                      listHeight);
    List_CalEvents->resize(List_CalEvents->width(), listHeight);
    // Both buttons sit 600 twips above the bottom edge, with Exit placed 120 twips to the right of
    // Update.
    const int buttonTop = height() - twipsToPixels(600);
    Command_Update->setGeometry(twipsToPixels(Margin), buttonTop, twipsToPixels(ButtonWidth),
                                twipsToPixels(ButtonHeight));
    Command_Exit->setGeometry(twipsToPixels(Margin + ButtonWidth + 120), buttonTop,
                              twipsToPixels(ButtonWidth), twipsToPixels(ButtonHeight));
}


// The task is neither kept nor awaited, so this call returns while the reply is still awaited.
void Form_CalHistory::UpdateCalibrationEvents() { readEvents(); }

QCoro::Task<> Form_CalHistory::readEvents() {
    // Asked for while an operation holds the instrument (this window's own read included):
    // nothing is read; the next activation reads again.
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // The busy cursor is held for the whole coroutine, across the exchange as well.
    const BusyCursor busy;
    {
        // The signal is blocked so that clearing the list and adding the placeholder do not run
        // Update_CalRanges_View against the previous m_events.
        const QSignalBlocker quiet(List_CalEvents);
        List_CalEvents->clear();
        List_CalEvents->addItem(QStringLiteral("Loading ..."));
    }
    const Reply reply = co_await op.exchange(CalHistory::ReadCommand,
                                             {.waitForAck = true,
                                              .timeoutS = CalHistory::ReadTimeoutS,
                                              .end = PacketEnd::Acknowledgement});
    // m_events is replaced before the list is refilled, so the lines and the events they index
    // come from the same reply.
    m_events = CalHistory::eventsFromReply(reply.text());
    {
        const QSignalBlocker quiet(List_CalEvents);
        List_CalEvents->clear();
        List_CalEvents->addItems(CalHistory::eventLines(m_events, locale()));
        // Selecting the first line emits no signal here, because the signal is blocked; that is
        // why Update_CalRanges_View is called explicitly after this block.
        List_CalEvents->setCurrentRow(0);
    }
    Update_CalRanges_View();
}

void Form_CalHistory::Update_CalRanges_View() {
    qsizetype selected = 0;
    for (int line = 0; line < List_CalEvents->count(); ++line) {
        if (List_CalEvents->item(line)->isSelected()) {
            selected = line;
            break;
        }
    }
    // When m_events is empty, the last index passed here is -1.
    const auto slot =
        CalHistory::eventOfLine(selected, List_CalEvents->count(), m_events.size() - 1);
    // With no event for the line, the ranges list keeps what it showed before.
    if (!slot || *slot >= m_events.size()) return;
    ListView1->clear();
    ListView1->addItems(CalHistory::rangeEntries(m_events.at(*slot)));
}

void Form_CalHistory::Command_Update_Click() { UpdateCalibrationEvents(); }

void Form_CalHistory::Command_Exit_Click() { close(); }
