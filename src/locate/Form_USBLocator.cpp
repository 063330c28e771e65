/*
 * Builds the "USB Device Detection" window and hands each of its actions to UsbLocator inside a
 * session operation. The constructor lays out three frames (active adapter, device list with its
 * buttons, test terminal), wires the clicks and the locator's rowsChanged and activeChanged
 * signals, and registers the controls that talk to an adapter so they wait while an operation
 * runs. On first showing, Form_Load centres the window, collapses the test panel, loads the
 * locator's settings and queues a listing. Every action first asks the session for an Operation
 * and does nothing when it is refused; the coroutine actions keep a BusyCursor up across their
 * awaits. The Advanced button's caption holds the panel's state: a caption ending in '>' means the
 * panel is collapsed.
 */
#include "Form_USBLocator.h"

#include "UsbLocator.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/WindowHelpers.h"
#include "windows/Controls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Extra height in twips that fitHeight adds on top of the frames' size hints.
constexpr int MarginTwips = 500;


// The active adapter's name and serial number, copied from by hand into a support request.
QLabel* makeActiveLabel(const QString& name, QWidget* parent) {
    // Starts empty; DisplayActiveUSBModule fills it whenever the locator reports a new active
    // adapter.
    QLabel* label = makeLabel(name, QString(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
}  // namespace

Form_USBLocator::Form_USBLocator(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal),
      m_ctx(ctx),
      m_locator(new UsbLocator(ctx, this)) {
    setObjectName(QStringLiteral("Form_USBLocator"));
    setWindowTitle(QStringLiteral("USB Device Detection"));

    Frame4 = makeFrame(QStringLiteral("Frame4"), QStringLiteral("Active Module"), this);
    Label_ActiveName = makeActiveLabel(QStringLiteral("Label_ActiveName"), Frame4);
    Label_ActiveSerialNumber = makeActiveLabel(QStringLiteral("Label_ActiveSerialNumber"), Frame4);

    Frame_USB = makeFrame(QStringLiteral("Frame_USB"), QStringLiteral("USB"), this);
    // One top-level item per locator row, added in the same order by showRows, so an item's index
    // is the row number that selectDevice receives.
    ListView_USBDevices = new QTreeWidget(Frame_USB);
    ListView_USBDevices->setObjectName(QStringLiteral("ListView_USBDevices"));
    ListView_USBDevices->setAccessibleName(QStringLiteral("ListView_USBDevices"));
    ListView_USBDevices->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Serial Number"), QStringLiteral("Reply")});
    ListView_USBDevices->setRootIsDecorated(false);
    ListView_USBDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_USBDevices->header()->setStretchLastSection(true);
    Command_Locate =
        makeButton(QStringLiteral("Command_Locate"), QStringLiteral("List USB Devices"), Frame_USB);
    Command_SelectUSB =
        makeButton(QStringLiteral("Command_SelectUSB"), QStringLiteral("Select Device"), Frame_USB);
    Command_Autodetect =
        makeButton(QStringLiteral("Command_Autodetect"), QStringLiteral("Autolocate"), Frame_USB);
    Command_AutomaticUSB = makeButton(QStringLiteral("Command_AutomaticUSB"),
                                      QStringLiteral("Automatic by Adapter ID"), Frame_USB);
    Command_Advanced =
        makeButton(QStringLiteral("Command_Advanced"), QStringLiteral("Advanced >>"), Frame_USB);
    Command_Exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), Frame_USB);

    Frame_Test =
        makeFrame(QStringLiteral("Frame_Test"), QStringLiteral("Test Communication"), this);
    Text1 = new QLineEdit(Frame_Test);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAccessibleName(QStringLiteral("Text1"));
    Text1->setAccessibleDescription(QStringLiteral("Command to send"));
    // Read-only log of test replies; test() appends each reply to it, and Clear, Escape in Text1
    // or a click inside it empties it.
    Text2 = new CrLfTextBox(Frame_Test);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setAccessibleName(QStringLiteral("Text2"));
    Text2->setAccessibleDescription(QStringLiteral("Replies"));
    Text2->setReadOnly(true);
    Command_testID =
        makeButton(QStringLiteral("Command_testID"), QStringLiteral("ID?"), Frame_Test);
    Command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("Date?"), Frame_Test);
    Command_Clear =
        makeButton(QStringLiteral("Command_Clear"), QStringLiteral("Clear"), Frame_Test);

    auto* active = new QVBoxLayout(Frame4);
    active->addWidget(Label_ActiveName);
    active->addWidget(Label_ActiveSerialNumber);

    auto* usbButtons = new QVBoxLayout;
    for (QPushButton* button : {Command_Locate, Command_SelectUSB, Command_Autodetect,
                                Command_AutomaticUSB, Command_Advanced})
        usbButtons->addWidget(button);
    usbButtons->addStretch(1);
    usbButtons->addWidget(Command_Exit);
    auto* usb = new QHBoxLayout(Frame_USB);
    usb->addWidget(ListView_USBDevices, 1);
    usb->addLayout(usbButtons);

    auto* testLayout = new QGridLayout(Frame_Test);
    testLayout->addWidget(Text1, 0, 0, 1, 3);
    testLayout->addWidget(Text2, 1, 0, 1, 3);
    testLayout->addWidget(Command_testID, 2, 0);
    testLayout->addWidget(Command1, 2, 1);
    testLayout->addWidget(Command_Clear, 2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame4);
    layout->addWidget(Frame_USB, 1);
    layout->addWidget(Frame_Test);
    // The window's minimum and maximum sizes follow the layout, so it cannot be dragged smaller
    // than the visible frames need.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The width is 9000 twips; the height is only provisional, since Form_Load calls fitHeight
    // once the panel state is set.
    resize(twipsToPixels(9000), sizeHint().height());

    connect(Command_Locate, &QPushButton::clicked, this, &Form_USBLocator::Command_Locate_Click);
    connect(Command_SelectUSB, &QPushButton::clicked, this,
            &Form_USBLocator::Command_SelectUSB_Click);
    connect(Command_Autodetect, &QPushButton::clicked, this,
            &Form_USBLocator::Command_Autodetect_Click);
    connect(Command_AutomaticUSB, &QPushButton::clicked, this,
            &Form_USBLocator::Command_AutomaticUSB_Click);
    connect(Command_Advanced, &QPushButton::clicked, this,
            &Form_USBLocator::Command_Advanced_Click);
    connect(Command_Exit, &QPushButton::clicked, this, &QDialog::close);
    connect(Command_testID, &QPushButton::clicked, this, &Form_USBLocator::Command_testID_Click);
    connect(Command1, &QPushButton::clicked, this, &Form_USBLocator::Command1_Click);
    connect(Command_Clear, &QPushButton::clicked, this, &Form_USBLocator::Command_Clear_Click);
    connect(Text1, &QLineEdit::returnPressed, this, &Form_USBLocator::Text1_Enter);
    // Escape in the command line and mouse presses in the log are handled in eventFilter; the
    // filter goes on the log's viewport because that widget receives the mouse events.
    Text1->installEventFilter(this);
    Text2->viewport()->installEventFilter(this);

    // rowsChanged rebuilds the whole list; activeChanged refreshes the two labels of the active
    // frame.
    connect(m_locator, &UsbLocator::rowsChanged, this, &Form_USBLocator::showRows);
    connect(m_locator, &UsbLocator::activeChanged, this, &Form_USBLocator::DisplayActiveUSBModule);

    // Everything that talks to an adapter or changes the link waits while any operation runs;
    // Exit, Clear and the log stay usable.
    for (QWidget* control : std::initializer_list<QWidget*>{
             Command_Locate, Command_SelectUSB, Command_Autodetect, Command_AutomaticUSB,
             Command_testID, Command1, Text1})
        addOperationControl(control);
}

void Form_USBLocator::firstShown() { Form_Load(); }

void Form_USBLocator::Form_Load() {
    CentreForm(*this);
    // Resetting the caption collapses the test panel, because fitHeight reads the panel state from
    // this caption.
    Command_Advanced->setText(QStringLiteral("Advanced >>"));
    fitHeight();
    m_locator->loadSettings();
    // The listing waits for the adapters' answers: the window is on screen first.
    QMetaObject::invokeMethod(this, &Form_USBLocator::Command_Locate_Click, Qt::QueuedConnection);
}

void Form_USBLocator::fitHeight() {
    // "Advanced >>" ends in '>' and means collapsed; "Advanced <<" means the test panel is open.
    const bool advanced = !Command_Advanced->text().endsWith(QLatin1Char('>'));
    Frame_Test->setVisible(advanced);
    // The height is the sum of the visible frames' size hints plus the margin; Frame_Test's hint
    // counts only while the panel is shown, so toggling it grows or shrinks the window by that
    // amount.
    int height = Frame4->sizeHint().height() + Frame_USB->sizeHint().height() +
                 twipsToPixels(MarginTwips);
    if (advanced) height += Frame_Test->sizeHint().height();
    resize(width(), height);
}

void Form_USBLocator::DisplayActiveUSBModule() {
    // Reads what the link itself uses, not the selected list row, so the labels show the adapter
    // actually in use.
    Label_ActiveName->setText(m_ctx.link.CurrentUsbDevice.Description);
    Label_ActiveSerialNumber->setText(m_ctx.link.CurrentUsbDevice.SerialNumber);
}

void Form_USBLocator::showRows() {
    // Rebuilt from scratch each time, which keeps item indexes equal to the locator's row indexes.
    ListView_USBDevices->clear();
    for (const UsbListRow& row : m_locator->rows()) {
        auto* item = new QTreeWidgetItem(ListView_USBDevices);
        item->setText(0, row.name);
        item->setText(1, row.serialNumber);
        item->setText(2, row.reply);
    }
}

void Form_USBLocator::Command_Locate_Click() { listDevices(); }

QCoro::Task<> Form_USBLocator::listDevices() {
    // A false Operation means another operation holds the session; the click is then dropped.
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // Held in the coroutine frame, so the busy cursor stays up until the listing has finished or
    // stopped.
    const BusyCursor hourglass;
    // The count of rows the locator listed, used only for the status line below.
    const int listed = co_await m_locator->listDevices(op);
    // Closed meanwhile: nothing is said about a listing cut short.
    if (op.stopRequested()) co_return;
    // An empty list alone does not tell a listing that found nothing from one not yet run.
    showStatus(listed == 0   ? QStringLiteral("No USB devices found")
               : listed == 1 ? QStringLiteral("1 USB device listed")
                             : QStringLiteral("%1 USB devices listed").arg(listed));
}

void Form_USBLocator::Command_SelectUSB_Click() {
    // Runs synchronously, so the operation ends as soon as this method returns.
    Operation op = m_ctx.session.begin(this);
    if (!op) return;
    QTreeWidgetItem* current = ListView_USBDevices->currentItem();
    // A current item that is no longer selected counts as no choice; -1 is then passed to
    // selectDevice.
    const int row = current && current->isSelected()
                        ? ListView_USBDevices->indexOfTopLevelItem(current)
                        : -1;
    m_locator->selectDevice(op, row);
}

void Form_USBLocator::Command_Autodetect_Click() { autolocate(); }

QCoro::Task<> Form_USBLocator::autolocate() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_locator->autolocate(op);
}

void Form_USBLocator::Command_AutomaticUSB_Click() { automaticByAdapterId(); }

QCoro::Task<> Form_USBLocator::automaticByAdapterId() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_locator->automaticByAdapterId(op);
}

void Form_USBLocator::Command_Advanced_Click() {
    // Flips the caption, for example "Advanced >>" to "Advanced <<", and fitHeight then shows the
    // panel and grows the window to match.
    Command_Advanced->setText(Command_Advanced->text().endsWith(QLatin1Char('>'))
                                  ? QStringLiteral("Advanced <<")
                                  : QStringLiteral("Advanced >>"));
    fitHeight();
}

// The command is taken by value so the coroutine keeps its own copy while it is suspended.
QCoro::Task<> Form_USBLocator::test(QString command, PacketEnd packetEnd, bool statusText) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    // The reply goes to the log whatever it contains; statusText is forwarded unchanged to the
    // locator.
    const QString reply = co_await m_locator->testExchange(op, command, packetEnd, statusText);
    Text2->appendText(reply);
}

void Form_USBLocator::Text1_Enter() {
    const QString text = Text1->text();
    // Only the exact text "pa" waits for an acknowledgement; every other typed command ends at the
    // first line of the reply, and typed commands always pass statusText true.
    test(text, text == QLatin1String("pa") ? PacketEnd::Acknowledgement : PacketEnd::FirstLine,
         true);
}

void Form_USBLocator::Command_testID_Click() {
    // The identification query ends at the first reply line and, like the Date? button, passes
    // statusText false.
    test(QStringLiteral("*IDN?"), PacketEnd::FirstLine, false);
}

void Form_USBLocator::Command1_Click() {
    // The Date? button sends "a" and waits for an acknowledgement rather than a line.
    test(QStringLiteral("a"), PacketEnd::Acknowledgement, false);
}

void Form_USBLocator::Command_Clear_Click() { Text2->setText(QString()); }

bool Form_USBLocator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape in the command line clears the log; it does not close the window.
        Text2->setText(QString());
        // Consuming the key keeps it from reaching QDialog, whose own Escape handling would reject
        // the window.
        return true;
    }
    // The press is not consumed: the log clears and the click still reaches the viewport.
    if (watched == Text2->viewport() && event->type() == QEvent::MouseButtonPress)
        Text2->setText(QString());
    return InstrumentWindow::eventFilter(watched, event);
}
