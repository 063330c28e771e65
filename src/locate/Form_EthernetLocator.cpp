/*
 * Builds the modal "Ethernet-Serial Setup" window around an EthernetModuleSetup owned as m_setup,
 * which does the module work. The module list and the active-module labels are redrawn from
 * m_setup's modulesListed and activeChanged signals rather than by the buttons. Each button that
 * talks to a module starts a coroutine that opens an operation of the session, awaits the matching
 * m_setup call, and returns without doing anything if refused. Advanced toggles the Test
 * Communication and Setup Commands frames, which start hidden. After the first show, Form_Load
 * loads the active module from settings, displays it and starts a module search.
 */
#include "Form_EthernetLocator.h"

#include "EthernetModules.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {



// An empty tip leaves the button without a tooltip.
QPushButton* makeTipButton(const QString& name, const QString& caption, const QString& tip,
                           QWidget* parent) {
    QPushButton* button = makeButton(name, caption, parent);
    if (!tip.isEmpty()) button->setToolTip(tip);
    return button;
}
}  // namespace

// m_setup is created in the initializer with this window as parent, so it exists before the signal
// connections below and is deleted with the window.
Form_EthernetLocator::Form_EthernetLocator(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal),
      m_ctx(ctx),
      m_setup(new EthernetModuleSetup(ctx, this)) {
    setObjectName(QStringLiteral("Form_EthernetLocator"));
    setWindowTitle(QStringLiteral("Ethernet-Serial Setup"));

    Frame4 = makeFrame(QStringLiteral("Frame4"), QStringLiteral("Active Module"), this);
    Label_ActiveIP = makeLabel(QStringLiteral("Label_ActiveIP"), QString(), Frame4);
    Label_ActiveMAC = makeLabel(QStringLiteral("Label_ActiveMAC"), QString(), Frame4);
    Label_ActivePort = makeLabel(QStringLiteral("Label_ActivePort"), QString(), Frame4);
    Label_ActiveName = makeLabel(QStringLiteral("Label_ActiveName"), QString(), Frame4);
    auto* active = new QGridLayout(Frame4);
    active->addWidget(Label_ActiveIP, 0, 0);
    active->addWidget(Label_ActiveMAC, 0, 1);
    active->addWidget(Label_ActivePort, 0, 2);
    active->addWidget(Label_ActiveName, 1, 0, 1, 3);

    Frame_Modules =
        makeFrame(QStringLiteral("Frame_Modules"), QStringLiteral("Ethernet Modules"), this);
    ListView_Modules = makeControl<QTreeWidget>(QStringLiteral("ListView_Modules"),
                                                QStringLiteral("Ethernet Modules"), Frame_Modules);
    // Without decoration the tree shows as a flat list of modules.
    ListView_Modules->setRootIsDecorated(false);
    ListView_Modules->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_Modules->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("MAC"),
                                       QStringLiteral("Port"), QStringLiteral("DHCP"),
                                       QStringLiteral("Owner"), QStringLiteral("Device"),
                                       QStringLiteral("Reply")});
    Command_BroadcastFind = makeButton(QStringLiteral("Command_BroadcastFind"),
                                       QStringLiteral("Find Modules"), Frame_Modules);
    Command_Select = makeButton(QStringLiteral("Command_Select"), QStringLiteral("Select"),
                                Frame_Modules);
    Command_Advanced = makeButton(QStringLiteral("Command_Advanced"),
                                  QStringLiteral("Advanced >>"), Frame_Modules);
    Command_Exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), Frame_Modules);
    auto* modules = new QGridLayout(Frame_Modules);
    modules->addWidget(ListView_Modules, 0, 0, 1, 4);
    modules->addWidget(Command_BroadcastFind, 1, 0);
    modules->addWidget(Command_Select, 1, 1);
    modules->addWidget(Command_Advanced, 1, 2);
    modules->addWidget(Command_Exit, 1, 3);

    Frame2 = makeFrame(QStringLiteral("Frame2"), QStringLiteral("Test Communication"), this);
    Text1 = makeControl<QPlainTextEdit>(QStringLiteral("Text1"),
                                        QStringLiteral("Test Communication"), Frame2);
    // Read-only log of replies; testCommunication appends to it, and a click clears it.
    Text1->setReadOnly(true);
    Text2 = makeBox(QStringLiteral("Text2"), QStringLiteral("Send Data"), Frame2);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("Send Data"), Frame2);
    Label3->setBuddy(Text2);
    Text_Debug = makeBox(QStringLiteral("Text_Debug"), QStringLiteral("Text_Debug"), Frame2);
    auto* test = new QGridLayout(Frame2);
    test->addWidget(Text1, 0, 0, 1, 2);
    test->addWidget(Label3, 1, 0);
    test->addWidget(Text2, 1, 1);
    test->addWidget(Text_Debug, 2, 0, 1, 2);

    Frame_Setup = makeFrame(QStringLiteral("Frame_Setup"), QStringLiteral("Setup Commands"), this);
    Command_SetSerial = makeTipButton(QStringLiteral("Command_SetSerial"),
                                      QStringLiteral("Initialise Module"),
                                      QStringLiteral("Set communication parameters and identity "
                                                     "to default"),
                                      Frame_Setup);
    Command_SetName = makeButton(QStringLiteral("Command_SetName"),
                                 QStringLiteral("Setup Device Name"), Frame_Setup);
    Command9 = makeTipButton(QStringLiteral("Command9"), QStringLiteral("Generate"),
                             QStringLiteral("Generate a random IP address based on that of this "
                                            "machine"),
                             Frame_Setup);
    Command7 = makeTipButton(QStringLiteral("Command7"), QStringLiteral("DHCP on"),
                             QStringLiteral("Automatically Set IP Address of Module"), Frame_Setup);
    Command8 = makeTipButton(QStringLiteral("Command8"), QStringLiteral("DHCP Off"),
                             QStringLiteral("Manual IP Address - set above"), Frame_Setup);
    Command_Reboot = makeTipButton(QStringLiteral("Command_Reboot"), QStringLiteral("Reboot"),
                                   QStringLiteral("Reboot Module - Wait 5 seconds before "
                                                  "reconnecting"),
                                   Frame_Setup);
    Command4 = makeTipButton(QStringLiteral("Command4"), QStringLiteral("Set IP"),
                             QStringLiteral("Set IP address of module"), Frame_Setup);
    Text_IP = makeBox(QStringLiteral("Text_IP"), QStringLiteral("Text_IP"), Frame_Setup);
    // Set IP sends whatever this box holds, including this prefilled address if it is left
    // unchanged.
    Text_IP->setText(QStringLiteral("192.168.1.123"));
    Command5 = makeButton(QStringLiteral("Command5"), QStringLiteral("Get IP"), Frame_Setup);
    Command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("Flash Status LEDs"),
                          Frame_Setup);
    auto* setupGrid = new QGridLayout(Frame_Setup);
    setupGrid->addWidget(Command_SetSerial, 0, 0);
    setupGrid->addWidget(Command_SetName, 0, 1);
    setupGrid->addWidget(Command_Reboot, 0, 2);
    setupGrid->addWidget(Command1, 0, 3);
    setupGrid->addWidget(Text_IP, 1, 0);
    setupGrid->addWidget(Command9, 1, 1);
    setupGrid->addWidget(Command4, 1, 2);
    setupGrid->addWidget(Command5, 1, 3);
    setupGrid->addWidget(Command7, 2, 2);
    setupGrid->addWidget(Command8, 2, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame4);
    layout->addWidget(Frame_Modules, 1);
    layout->addWidget(Frame2);
    layout->addWidget(Frame_Setup);
    // Holds the window to the size the layout asks for, so showing or hiding the advanced frames
    // grows and shrinks it.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // Both frames start hidden, matching the ">>" caption that Command_Advanced_Click reads as
    // closed.
    Frame2->setVisible(false);
    Frame_Setup->setVisible(false);

    connect(Command_BroadcastFind, &QPushButton::clicked, this,
            &Form_EthernetLocator::Command_BroadcastFind_Click);
    connect(Command_Select, &QPushButton::clicked, this,
            &Form_EthernetLocator::Command_Select_Click);
    connect(ListView_Modules, &QTreeWidget::itemClicked, this,
            &Form_EthernetLocator::ListView_Modules_Click);
    connect(Command_Advanced, &QPushButton::clicked, this,
            &Form_EthernetLocator::Command_Advanced_Click);
    // Exit is not an operation control, so the window can be left while an operation runs.
    connect(Command_Exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command_SetSerial, &QPushButton::clicked, this,
            &Form_EthernetLocator::Command_SetSerial_Click);
    connect(Command_SetName, &QPushButton::clicked, this,
            &Form_EthernetLocator::Command_SetName_Click);
    connect(Command_Reboot, &QPushButton::clicked, this,
            &Form_EthernetLocator::Command_Reboot_Click);
    connect(Command4, &QPushButton::clicked, this, &Form_EthernetLocator::Command4_Click);
    connect(Command7, &QPushButton::clicked, this, &Form_EthernetLocator::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &Form_EthernetLocator::Command8_Click);
    connect(Command9, &QPushButton::clicked, this, &Form_EthernetLocator::Command9_Click);
    connect(Command5, &QPushButton::clicked, this, &Form_EthernetLocator::Command5_Click);
    connect(Command1, &QPushButton::clicked, this, &Form_EthernetLocator::Command1_Click);
    // Return in the send box sends its text; the filters on Text2 and on Text1's viewport handle
    // Escape and clearing the log.
    connect(Text2, &QLineEdit::returnPressed, this, &Form_EthernetLocator::Text2_Enter);
    Text2->installEventFilter(this);
    Text1->viewport()->installEventFilter(this);

    // The window redraws from these signals, so a list or active module changed by any m_setup
    // call shows here.
    connect(m_setup, &EthernetModuleSetup::modulesListed, this,
            &Form_EthernetLocator::listModules);
    connect(m_setup, &EthernetModuleSetup::activeChanged, this,
            &Form_EthernetLocator::DisplayActiveEthernetModule);

    // Every button that talks to a module or the instrument waits while an operation runs;
    // Exit, Advanced and Generate stay usable.
    for (QWidget* control :
         {static_cast<QWidget*>(Command_BroadcastFind), static_cast<QWidget*>(Command_Select),
          static_cast<QWidget*>(Command_SetSerial), static_cast<QWidget*>(Command_SetName),
          static_cast<QWidget*>(Command_Reboot), static_cast<QWidget*>(Command4),
          static_cast<QWidget*>(Command7), static_cast<QWidget*>(Command8),
          static_cast<QWidget*>(Command5), static_cast<QWidget*>(Command1),
          static_cast<QWidget*>(Text2)})
        addOperationControl(control);
}

Form_EthernetLocator::~Form_EthernetLocator() = default;

// Queued, Form_Load runs from the event loop after the show has finished, so the window is up
// while the search waits for replies.
void Form_EthernetLocator::firstShown() {
    // After the window is up: the search waits for replies.
    QMetaObject::invokeMethod(this, &Form_EthernetLocator::Form_Load, Qt::QueuedConnection);
}

// Escape in Text2 clears it and is consumed, so the dialog never sees it and does not close. A
// press on Text1 clears the log and returns false, so the viewport still receives the press.
bool Form_EthernetLocator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text2 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Text2->clear();
        return true;
    }
    if (watched == Text1->viewport() && event->type() == QEvent::MouseButtonPress) {
        Text1->clear();
        return false;
    }
    return InstrumentWindow::eventFilter(watched, event);
}

// If m_setup has no port, no settings are loaded and the labels show an empty record. The search
// starts last so the active module is already displayed.
void Form_EthernetLocator::Form_Load() {
    CentreForm(*this);
    Command_Advanced->setText(QStringLiteral("Advanced >>"));
    if (EthernetPort* ethernet = m_setup->port())
        Communication::LoadEthernetSettings(m_ctx.settings, ethernet->CurrentEthernetModule);
    DisplayActiveEthernetModule();
    Command_BroadcastFind_Click();
}

// Without a port, a default record is shown. The name label puts owner and device name on one line
// and the identity below.
void Form_EthernetLocator::DisplayActiveEthernetModule() {
    const EthernetPort* ethernet = m_setup->port();
    const EthernetModuleRecord module =
        ethernet ? ethernet->CurrentEthernetModule : EthernetModuleRecord();
    Label_ActiveIP->setText(module.IPAddress);
    Label_ActiveMAC->setText(module.MACAddress);
    Label_ActivePort->setText(QString::number(module.Port));
    Label_ActiveName->setText(module.OwnerName + QLatin1Char(' ') + module.DeviceName +
                              QLatin1Char('\n') + module.Identity);
}

// Records with an empty IP, or one that begins with a NUL character, get no row.
void Form_EthernetLocator::listModules() {
    ListView_Modules->clear();
    const QList<EthernetModuleRecord>& modules = m_setup->modules();
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const EthernetModuleRecord& module = modules.at(i);
        if (module.IPAddress.isEmpty() || module.IPAddress.startsWith(QChar(0))) continue;
        auto* row = new QTreeWidgetItem(
            ListView_Modules,
            {module.IPAddress, module.MACAddress, QString::number(module.Port),
             dhcpColumn(module.DHCPState), module.OwnerName, module.DeviceName,
             module.Identity.trimmed()});
        // UserRole holds i + 1, a 1-based index into m_setup->modules() that still counts skipped
        // records. For records [A, empty, B], the rows are A with 1 and B with 3, and that number
        // is what select passes on.
        row->setData(0, Qt::UserRole, int(i) + 1);
    }
}

void Form_EthernetLocator::Command_BroadcastFind_Click() { findModules(); }

// The operation is held for the whole search; if it is refused, nothing is sent.
QCoro::Task<> Form_EthernetLocator::findModules() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_setup->findModules(op);
}

// Synchronous: the operation covers only the switch of module.
void Form_EthernetLocator::select(int index) {
    // Moving the driver to another link: never under an exchange.
    Operation op = m_ctx.session.begin(this);
    if (!op) return;
    m_setup->selectEthernetModule(index);
}

void Form_EthernetLocator::Command_Select_Click() {
    const QTreeWidgetItem* row = ListView_Modules->currentItem();
    // Both a current row and its selection are needed; a single click on a row runs this through
    // ListView_Modules_Click.
    if (row && row->isSelected()) select(row->data(0, Qt::UserRole).toInt());
}

void Form_EthernetLocator::ListView_Modules_Click() { Command_Select_Click(); }

// The caption is the state: a trailing '>' means the frames are hidden and are about to be shown.
void Form_EthernetLocator::Command_Advanced_Click() {
    const bool opening = Command_Advanced->text().endsWith(QLatin1Char('>'));
    Command_Advanced->setText(opening ? QStringLiteral("Advanced <<")
                                      : QStringLiteral("Advanced >>"));
    Frame2->setVisible(opening);
    Frame_Setup->setVisible(opening);
    // Needed with the SetMinAndMaxSize constraint so the window shrinks back when the frames are
    // hidden again.
    adjustSize();
}

void Form_EthernetLocator::Command_SetSerial_Click() { initialiseModule(); }

QCoro::Task<> Form_EthernetLocator::initialiseModule() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_setup->initialiseModule(op);
}

void Form_EthernetLocator::Command_SetName_Click() { setupDeviceName(); }

QCoro::Task<> Form_EthernetLocator::setupDeviceName() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await m_setup->setupDeviceName(op);
}

void Form_EthernetLocator::Command_Reboot_Click() { reboot(); }

QCoro::Task<> Form_EthernetLocator::reboot() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // The status shows only when m_setup->reboot returns true.
    const bool rebooting = co_await m_setup->reboot(op);
    // Nothing else shows that the module took the reboot: a reconnect in the next seconds
    // would otherwise look like a dead module.
    if (rebooting)
        showStatus(QStringLiteral("Module rebooting: wait 5 seconds before reconnecting"));
}

void Form_EthernetLocator::Command4_Click() { setIp(); }

QCoro::Task<> Form_EthernetLocator::setIp() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    // The address is read only after the operation has started, so a refused click reads nothing.
    const QString address = Text_IP->text();
    co_await m_setup->setIp(op, address);
}

void Form_EthernetLocator::Command7_Click() { setDhcp(true); }

void Form_EthernetLocator::Command8_Click() { setDhcp(false); }

QCoro::Task<> Form_EthernetLocator::setDhcp(bool on) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_setup->setDhcp(op, on);
}

// Not an operation control, so it works while an operation runs. generateIp gets a random value
// from 0 to 9, and the box changes only when it returns a proposal.
void Form_EthernetLocator::Command9_Click() {
    const BusyCursor hourglass;
    if (const auto proposal = m_setup->generateIp(QRandomGenerator::global()->bounded(10)))
        Text_IP->setText(*proposal);
}

void Form_EthernetLocator::Command5_Click() { getIp(); }

QCoro::Task<> Form_EthernetLocator::getIp() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // Text_IP is replaced only when a value comes back; otherwise it keeps what it held.
    const std::optional<QString> address = co_await m_setup->getIp(op);
    if (address) Text_IP->setText(*address);
}

void Form_EthernetLocator::Command1_Click() { flashStatusLeds(); }

QCoro::Task<> Form_EthernetLocator::flashStatusLeds() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await m_setup->flashStatusLeds(op);
}

void Form_EthernetLocator::Text2_Enter() { testCommunication(); }

QCoro::Task<> Form_EthernetLocator::testCommunication() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    const QString text = Text2->text();
    // The reply is appended at the end of the log, with its line breaks converted for display,
    // wherever the cursor was; Text2 keeps the sent text.
    const QString reply = co_await m_setup->testCommunication(op, text);
    Text1->moveCursor(QTextCursor::End);
    Text1->insertPlainText(displayLineBreaks(reply));
}
