/*
 * Builds the USB Device Detection dialog and hands each button to the UsbLocator it owns, which
 * does the work and reports back through rowsChanged (refills the list) and activeChanged
 * (refreshes the active-module labels). Every action that talks to an adapter first opens an
 * Operation on the shared instrument session; when begin refuses one, the click does nothing. Each
 * coroutine keeps its Operation and hourglass alive until it returns. Whether the advanced test
 * panel is open is kept only in the Advanced button's caption, which fitHeight reads back. Loading
 * waits for the first showing, then queues a listing.
 */
#include "UsbLocatorWindow.h"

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
// Extra height, in twips, that fitHeight adds on top of the frames' own size hints.
constexpr int MarginTwips = 500;


// The active adapter's name and serial number, copied from by hand into a support request.
QLabel* makeActiveLabel(const QString& name, QWidget* parent) {
    // The label gets its object name and empty text; mouse selection lets its text be copied
    // without it being editable.
    QLabel* label = makeLabel(name, QString(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
}  // namespace

// The locator is parented to the window, so it is deleted with it; the window holds the session as
// a modal InstrumentWindow.
UsbLocatorWindow::UsbLocatorWindow(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal),
      m_ctx(ctx),
      m_locator(new UsbLocator(ctx, this)) {
    setObjectName(QStringLiteral("Form_USBLocator"));
    setWindowTitle(QStringLiteral("USB Device Detection"));

    m_frame4 = makeFrame(QStringLiteral("Frame4"), QStringLiteral("Active Module"), this);
    m_activeNameLabel = makeActiveLabel(QStringLiteral("Label_ActiveName"), m_frame4);
    m_activeSerialNumberLabel =
        makeActiveLabel(QStringLiteral("Label_ActiveSerialNumber"), m_frame4);

    m_usbFrame = makeFrame(QStringLiteral("Frame_USB"), QStringLiteral("USB"), this);
    m_usbDevicesList = new QTreeWidget(m_usbFrame);
    m_usbDevicesList->setObjectName(QStringLiteral("ListView_USBDevices"));
    m_usbDevicesList->setAccessibleName(QStringLiteral("USB Devices"));
    m_usbDevicesList->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Serial Number"), QStringLiteral("Reply")});
    m_usbDevicesList->setRootIsDecorated(false);
    m_usbDevicesList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each column as wide as what it shows, the reply too: a long reply scrolls, it is not cut.
    m_usbDevicesList->header()->setStretchLastSection(false);
    m_usbDevicesList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_locate = makeButton(QStringLiteral("Command_Locate"), QStringLiteral("List USB Devices"),
                          m_usbFrame);
    m_selectUsb = makeButton(QStringLiteral("Command_SelectUSB"), QStringLiteral("Select Device"),
                             m_usbFrame);
    m_autodetect =
        makeButton(QStringLiteral("Command_Autodetect"), QStringLiteral("Autolocate"), m_usbFrame);
    m_automaticUsb = makeButton(QStringLiteral("Command_AutomaticUSB"),
                                QStringLiteral("Automatic by Adapter ID"), m_usbFrame);
    m_advanced =
        makeButton(QStringLiteral("Command_Advanced"), QStringLiteral("Advanced >>"), m_usbFrame);
    m_exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), m_usbFrame);

    m_testFrame =
        makeFrame(QStringLiteral("Frame_Test"), QStringLiteral("Test Communication"), this);
    m_text1 = new QLineEdit(m_testFrame);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setAccessibleName(QStringLiteral("Command to Send"));
    m_text1->setAccessibleDescription(QStringLiteral("Command to send"));
    m_text2 = new CrLfTextBox(m_testFrame);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setAccessibleName(QStringLiteral("Replies"));
    m_text2->setAccessibleDescription(QStringLiteral("Replies"));
    m_text2->setReadOnly(true);
    m_testId =
        makeButton(QStringLiteral("Command_testID"), QStringLiteral("ID?"), m_testFrame);
    m_command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("Date?"), m_testFrame);
    m_clear =
        makeButton(QStringLiteral("Command_Clear"), QStringLiteral("Clear"), m_testFrame);

    auto* active = new QVBoxLayout(m_frame4);
    active->addWidget(m_activeNameLabel);
    active->addWidget(m_activeSerialNumberLabel);

    auto* usbButtons = new QVBoxLayout;
    for (QPushButton* button : {m_locate, m_selectUsb, m_autodetect,
                                m_automaticUsb, m_advanced})
        usbButtons->addWidget(button);
    usbButtons->addStretch(1);
    usbButtons->addWidget(m_exit);
    auto* usb = new QHBoxLayout(m_usbFrame);
    usb->addWidget(m_usbDevicesList, 1);
    usb->addLayout(usbButtons);

    auto* testLayout = new QGridLayout(m_testFrame);
    testLayout->addWidget(m_text1, 0, 0, 1, 3);
    testLayout->addWidget(m_text2, 1, 0, 1, 3);
    testLayout->addWidget(m_testId, 2, 0);
    testLayout->addWidget(m_command1, 2, 1);
    testLayout->addWidget(m_clear, 2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_frame4);
    layout->addWidget(m_usbFrame, 1);
    layout->addWidget(m_testFrame);
    // The window's size is bound to the layout's minimum and maximum, so hiding the test frame
    // lets the window shrink again.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // Only the width (9000 twips) is lasting here; fitHeight sets the height again on load and on
    // each Advanced toggle.
    resize(twipsToPixels(9000), sizeHint().height());

    connect(m_locate, &QPushButton::clicked, this, &UsbLocatorWindow::onLocateClicked);
    connect(m_selectUsb, &QPushButton::clicked, this,
            &UsbLocatorWindow::onSelectUsbClicked);
    connect(m_autodetect, &QPushButton::clicked, this,
            &UsbLocatorWindow::onAutodetectClicked);
    connect(m_automaticUsb, &QPushButton::clicked, this,
            &UsbLocatorWindow::onAutomaticUsbClicked);
    connect(m_advanced, &QPushButton::clicked, this,
            &UsbLocatorWindow::onAdvancedClicked);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
    connect(m_testId, &QPushButton::clicked, this, &UsbLocatorWindow::onTestIdClicked);
    connect(m_command1, &QPushButton::clicked, this, &UsbLocatorWindow::onCommand1Clicked);
    connect(m_clear, &QPushButton::clicked, this, &UsbLocatorWindow::onClearClicked);
    // Enter in the command line sends it; the two filters below feed eventFilter (Escape in the
    // command line, clicks in the reply log).
    connect(m_text1, &QLineEdit::returnPressed, this, &UsbLocatorWindow::Text1_Enter);
    m_text1->installEventFilter(this);
    m_text2->viewport()->installEventFilter(this);

    // Both signals are emitted by the locator's own steps, so the list and labels follow whatever
    // listing or selection last ran.
    connect(m_locator, &UsbLocator::rowsChanged, this, &UsbLocatorWindow::showRows);
    connect(m_locator, &UsbLocator::activeChanged, this, &UsbLocatorWindow::DisplayActiveUSBModule);

    // Everything that talks to an adapter or changes the link waits while any operation runs;
    // Exit, Clear and the log stay usable.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_locate, m_selectUsb, m_autodetect, m_automaticUsb,
             m_testId, m_command1, m_text1})
        addOperationControl(control);
}

// Loading runs once the window is first on screen, not at construction.
void UsbLocatorWindow::firstShown() { onLoad(); }

void UsbLocatorWindow::onLoad() {
    CentreForm(*this);
    // Each load starts with the test panel closed: the caption decides what fitHeight shows.
    m_advanced->setText(QStringLiteral("Advanced >>"));
    fitHeight();
    m_locator->loadSettings();
    // The listing waits for the adapters' answers: the window is on screen first.
    QMetaObject::invokeMethod(this, &UsbLocatorWindow::onLocateClicked, Qt::QueuedConnection);
}

void UsbLocatorWindow::fitHeight() {
    // Open when the caption no longer ends in '>', that is "Advanced <<". With "Advanced >>" the
    // test frame is hidden and the height is the active frame's hint plus the USB frame's hint
    // plus 500 twips.
    const bool advanced = !m_advanced->text().endsWith(QLatin1Char('>'));
    m_testFrame->setVisible(advanced);
    int height = m_frame4->sizeHint().height() + m_usbFrame->sizeHint().height() +
                 twipsToPixels(MarginTwips);
    if (advanced) height += m_testFrame->sizeHint().height();
    resize(width(), height);
}

// Read from the link itself rather than from the locator, so the labels show whatever adapter the
// link currently holds.
void UsbLocatorWindow::DisplayActiveUSBModule() {
    m_activeNameLabel->setText(m_ctx.link.CurrentUsbDevice.Description);
    m_activeSerialNumberLabel->setText(m_ctx.link.CurrentUsbDevice.SerialNumber);
}

// Rebuilt from scratch on each change, so the item order always matches the locator's rows;
// onSelectUsbClicked relies on that to pass a row index.
void UsbLocatorWindow::showRows() {
    m_usbDevicesList->clear();
    for (const UsbListRow& row : m_locator->rows()) {
        auto* item = new QTreeWidgetItem(m_usbDevicesList);
        item->setText(0, row.name);
        item->setText(1, row.serialNumber);
        item->setText(2, row.reply);
    }
}

void UsbLocatorWindow::onLocateClicked() { listDevices(); }

// The Operation and the hourglass live in the coroutine frame across the await and end on every
// return, the early stop included.
QCoro::Task<> UsbLocatorWindow::listDevices() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    const int listed = co_await m_locator->listDevices(op);
    // Closed meanwhile: nothing is said about a listing cut short.
    if (op.stopRequested()) co_return;
    // An empty list alone does not tell a listing that found nothing from one not yet run.
    showStatus(listed == 0   ? QStringLiteral("No USB devices found")
               : listed == 1 ? QStringLiteral("1 USB device listed")
                             : QStringLiteral("%1 USB devices listed").arg(listed));
}

// A synchronous action: the Operation ends when this returns. A current item that has been
// deselected counts as no selection, giving -1.
void UsbLocatorWindow::onSelectUsbClicked() {
    Operation op = m_ctx.session.begin(this);
    if (!op) return;
    QTreeWidgetItem* current = m_usbDevicesList->currentItem();
    const int row = current && current->isSelected()
                        ? m_usbDevicesList->indexOfTopLevelItem(current)
                        : -1;
    m_locator->selectDevice(op, row);
}

void UsbLocatorWindow::onAutodetectClicked() { autolocate(); }

// Same shape as listDevices, but says nothing afterwards; the locator reports its own result.
QCoro::Task<> UsbLocatorWindow::autolocate() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_locator->autolocate(op);
}

void UsbLocatorWindow::onAutomaticUsbClicked() { automaticByAdapterId(); }

// Same shape as autolocate.
QCoro::Task<> UsbLocatorWindow::automaticByAdapterId() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_locator->automaticByAdapterId(op);
}

// The caption flips between "Advanced >>" and "Advanced <<"; since fitHeight derives the panel
// from it, the caption is the only record of the state.
void UsbLocatorWindow::onAdvancedClicked() {
    m_advanced->setText(m_advanced->text().endsWith(QLatin1Char('>'))
                                  ? QStringLiteral("Advanced <<")
                                  : QStringLiteral("Advanced >>"));
    fitHeight();
}

// The command is taken by value so the coroutine frame owns it across the await. Whatever text the
// exchange returns is appended to the log.
QCoro::Task<> UsbLocatorWindow::test(QString command, PacketEnd packetEnd, bool statusText) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    const QString reply = co_await m_locator->testExchange(op, command, packetEnd, statusText);
    m_text2->appendText(reply);
}

void UsbLocatorWindow::Text1_Enter() {
    const QString text = m_text1->text();
    // Only the typed command "pa" waits for an acknowledgement; any other text waits for a first
    // line. Typed commands report a failed status in words.
    test(text, text == QLatin1String("pa") ? PacketEnd::Acknowledgement : PacketEnd::FirstLine,
         true);
}

void UsbLocatorWindow::onTestIdClicked() {
    // Waits for the first reply line; a failed status is not spelled out.
    test(QStringLiteral("*IDN?"), PacketEnd::FirstLine, false);
}

void UsbLocatorWindow::onCommand1Clicked() {
    // Waits for an acknowledgement rather than a line; a failed status is not spelled out.
    test(QStringLiteral("a"), PacketEnd::Acknowledgement, false);
}

void UsbLocatorWindow::onClearClicked() { m_text2->setText(QString()); }

// Escape is consumed, so it never reaches the dialog's own Escape handling. A mouse press on the
// reply log clears it but is still passed on, so the press keeps its usual effect.
bool UsbLocatorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape in the command line clears the log; it does not close the window.
        m_text2->setText(QString());
        return true;
    }
    if (watched == m_text2->viewport() && event->type() == QEvent::MouseButtonPress)
        m_text2->setText(QString());
    // Everything else goes to the base window's filter.
    return InstrumentWindow::eventFilter(watched, event);
}
