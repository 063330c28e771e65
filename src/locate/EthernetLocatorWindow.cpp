/*
 * Builds a dialog with four group boxes: the active module, the list of modules found, and two
 * advanced panels (a test-communication log and the setup commands), which stay hidden until
 * "Advanced >>" opens them. Most button slots only start a coroutine. That coroutine opens a
 * session operation, returns at once if begin refuses it, and otherwise awaits the matching
 * EthernetModuleSetup call with that operation. The setup object answers through two signals:
 * modulesListed rebuilds the list, and activeChanged refreshes the active-module labels. On first
 * show, a queued onLoad centres the window, passes the stored settings and the port's current
 * module to Communication::LoadEthernetSettings, shows that module and starts a search.
 */
#include "EthernetLocatorWindow.h"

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



// Wraps makeButton and sets a tool tip only when tip is non-empty, so an empty tip leaves the
// button's tool tip as makeButton left it.
QPushButton* makeTipButton(const QString& name, const QString& caption, const QString& tip,
                           QWidget* parent) {
    QPushButton* button = makeButton(name, caption, parent);
    if (!tip.isEmpty()) button->setToolTip(tip);
    return button;
}
}  // namespace

// The setup object is a QObject child of the window, so Qt deletes it with the window; the window
// itself is a modal InstrumentWindow over the context's session.
EthernetLocatorWindow::EthernetLocatorWindow(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal),
      m_ctx(ctx),
      m_setup(new EthernetModuleSetup(ctx, this)) {
    setObjectName(QStringLiteral("Form_EthernetLocator"));
    setWindowTitle(QStringLiteral("Ethernet-Serial Setup"));

    m_frame4 = makeFrame(QStringLiteral("Frame4"), QStringLiteral("Active Module"), this);
    m_activeIpLabel = makeLabel(QStringLiteral("Label_ActiveIP"), QString(), m_frame4);
    m_activeMacLabel = makeLabel(QStringLiteral("Label_ActiveMAC"), QString(), m_frame4);
    m_activePortLabel = makeLabel(QStringLiteral("Label_ActivePort"), QString(), m_frame4);
    m_activeNameLabel = makeLabel(QStringLiteral("Label_ActiveName"), QString(), m_frame4);
    auto* active = new QGridLayout(m_frame4);
    active->addWidget(m_activeIpLabel, 0, 0);
    active->addWidget(m_activeMacLabel, 0, 1);
    active->addWidget(m_activePortLabel, 0, 2);
    // The name label spans all three columns of row 1 because DisplayActiveEthernetModule puts
    // owner, device and identity into it on two lines.
    active->addWidget(m_activeNameLabel, 1, 0, 1, 3);

    m_modulesFrame =
        makeFrame(QStringLiteral("Frame_Modules"), QStringLiteral("Ethernet Modules"), this);
    m_modulesList = makeControl<QTreeWidget>(QStringLiteral("ListView_Modules"),
                                             QStringLiteral("Ethernet Modules"), m_modulesFrame);
    // A flat list with one selection at most, because onSelectClicked acts on the current item
    // alone.
    m_modulesList->setRootIsDecorated(false);
    m_modulesList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each column as wide as what it shows: a long reply scrolls, it is not cut.
    m_modulesList->header()->setStretchLastSection(false);
    m_modulesList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Seven columns, in the same order listModules fills each row.
    m_modulesList->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("MAC"),
                                       QStringLiteral("Port"), QStringLiteral("DHCP"),
                                       QStringLiteral("Owner"), QStringLiteral("Device"),
                                       QStringLiteral("Reply")});
    m_broadcastFind = makeButton(QStringLiteral("Command_BroadcastFind"),
                                 QStringLiteral("Find Modules"), m_modulesFrame);
    m_select = makeButton(QStringLiteral("Command_Select"), QStringLiteral("Select"),
                          m_modulesFrame);
    m_advanced = makeButton(QStringLiteral("Command_Advanced"),
                            QStringLiteral("Advanced >>"), m_modulesFrame);
    m_exit =
        makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), m_modulesFrame);
    auto* modules = new QGridLayout(m_modulesFrame);
    modules->addWidget(m_modulesList, 0, 0, 1, 4);
    modules->addWidget(m_broadcastFind, 1, 0);
    modules->addWidget(m_select, 1, 1);
    modules->addWidget(m_advanced, 1, 2);
    modules->addWidget(m_exit, 1, 3);

    m_frame2 = makeFrame(QStringLiteral("Frame2"), QStringLiteral("Test Communication"), this);
    m_text1 = makeControl<QPlainTextEdit>(QStringLiteral("Text1"),
                                          QStringLiteral("Test Communication"), m_frame2);
    m_text1->setReadOnly(true);
    m_text2 = makeBox(QStringLiteral("Text2"), QStringLiteral("Send Data"), m_frame2);
    m_label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("Send Data"), m_frame2);
    m_label3->setBuddy(m_text2);
    m_debugText = makeBox(QStringLiteral("Text_Debug"), QStringLiteral("Debug"), m_frame2);
    auto* test = new QGridLayout(m_frame2);
    test->addWidget(m_text1, 0, 0, 1, 2);
    test->addWidget(m_label3, 1, 0);
    test->addWidget(m_text2, 1, 1);
    test->addWidget(m_debugText, 2, 0, 1, 2);

    m_setupFrame = makeFrame(QStringLiteral("Frame_Setup"), QStringLiteral("Setup Commands"), this);
    m_setSerial = makeTipButton(QStringLiteral("Command_SetSerial"),
                                QStringLiteral("Initialise Module"),
                                QStringLiteral("Set communication parameters and identity "
                                                     "to default"),
                                m_setupFrame);
    m_setName = makeButton(QStringLiteral("Command_SetName"),
                           QStringLiteral("Setup Device Name"), m_setupFrame);
    m_command9 = makeTipButton(QStringLiteral("Command9"), QStringLiteral("Generate"),
                               QStringLiteral("Generate a random IP address based on that of this "
                                            "machine"),
                               m_setupFrame);
    m_command7 = makeTipButton(QStringLiteral("Command7"), QStringLiteral("DHCP on"),
                               QStringLiteral("Automatically Set IP Address of Module"),
                               m_setupFrame);
    m_command8 = makeTipButton(QStringLiteral("Command8"), QStringLiteral("DHCP Off"),
                               QStringLiteral("Manual IP Address - set above"), m_setupFrame);
    m_reboot = makeTipButton(QStringLiteral("Command_Reboot"), QStringLiteral("Reboot"),
                             QStringLiteral("Reboot Module - Wait 5 seconds before "
                                                  "reconnecting"),
                             m_setupFrame);
    m_command4 = makeTipButton(QStringLiteral("Command4"), QStringLiteral("Set IP"),
                               QStringLiteral("Set IP address of module"), m_setupFrame);
    m_ipText = makeBox(QStringLiteral("Text_IP"), QStringLiteral("IP Address"), m_setupFrame);
    // The address shown until Get IP or Generate replaces it; Set IP sends whatever the box holds
    // when it is clicked.
    m_ipText->setText(QStringLiteral("192.168.1.123"));
    m_command5 = makeButton(QStringLiteral("Command5"), QStringLiteral("Get IP"), m_setupFrame);
    m_command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("Flash Status LEDs"),
                            m_setupFrame);
    auto* setupGrid = new QGridLayout(m_setupFrame);
    setupGrid->addWidget(m_setSerial, 0, 0);
    setupGrid->addWidget(m_setName, 0, 1);
    setupGrid->addWidget(m_reboot, 0, 2);
    setupGrid->addWidget(m_command1, 0, 3);
    setupGrid->addWidget(m_ipText, 1, 0);
    setupGrid->addWidget(m_command9, 1, 1);
    setupGrid->addWidget(m_command4, 1, 2);
    setupGrid->addWidget(m_command5, 1, 3);
    setupGrid->addWidget(m_command7, 2, 2);
    setupGrid->addWidget(m_command8, 2, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_frame4);
    layout->addWidget(m_modulesFrame, 1);
    // Side by side, so that the advanced part still fits a 768-pixel screen.
    auto* advanced = new QHBoxLayout;
    advanced->addWidget(m_frame2, 1);
    advanced->addWidget(m_setupFrame);
    layout->addLayout(advanced);
    // With SetMinAndMaxSize the window follows its layout's size hint, so hiding the advanced
    // frames lets adjustSize in onAdvancedClicked shrink it back.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The advanced panels start hidden, which matches the "Advanced >>" caption that
    // onAdvancedClicked reads as the closed state.
    m_frame2->setVisible(false);
    m_setupFrame->setVisible(false);

    connect(m_broadcastFind, &QPushButton::clicked, this,
            &EthernetLocatorWindow::onBroadcastFindClicked);
    connect(m_select, &QPushButton::clicked, this,
            &EthernetLocatorWindow::onSelectClicked);
    connect(m_modulesList, &QTreeWidget::itemClicked, this,
            &EthernetLocatorWindow::onModulesListClicked);
    connect(m_advanced, &QPushButton::clicked, this,
            &EthernetLocatorWindow::onAdvancedClicked);
    // Exit accepts the dialog directly and is not an operation control, so it can be clicked while
    // an operation runs.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_setSerial, &QPushButton::clicked, this,
            &EthernetLocatorWindow::onSetSerialClicked);
    connect(m_setName, &QPushButton::clicked, this,
            &EthernetLocatorWindow::onSetNameClicked);
    connect(m_reboot, &QPushButton::clicked, this,
            &EthernetLocatorWindow::onRebootClicked);
    connect(m_command4, &QPushButton::clicked, this, &EthernetLocatorWindow::onCommand4Clicked);
    connect(m_command7, &QPushButton::clicked, this, &EthernetLocatorWindow::onCommand7Clicked);
    connect(m_command8, &QPushButton::clicked, this, &EthernetLocatorWindow::onCommand8Clicked);
    connect(m_command9, &QPushButton::clicked, this, &EthernetLocatorWindow::onCommand9Clicked);
    connect(m_command5, &QPushButton::clicked, this, &EthernetLocatorWindow::onCommand5Clicked);
    connect(m_command1, &QPushButton::clicked, this, &EthernetLocatorWindow::onCommand1Clicked);
    // Return in the send box starts testCommunication; the two event filters installed next handle
    // Escape in that box and clicks on the log.
    connect(m_text2, &QLineEdit::returnPressed, this, &EthernetLocatorWindow::Text2_Enter);
    m_text2->installEventFilter(this);
    m_text1->viewport()->installEventFilter(this);

    // modulesListed is emitted after every finished search, including one that found nothing (with
    // an empty list), so the rows are always rebuilt from the setup's current list.
    connect(m_setup, &EthernetModuleSetup::modulesListed, this,
            &EthernetLocatorWindow::listModules);
    connect(m_setup, &EthernetModuleSetup::activeChanged, this,
            &EthernetLocatorWindow::DisplayActiveEthernetModule);

    // Every button that talks to a module or the instrument waits while an operation runs;
    // Exit, Advanced and Generate stay usable.
    for (QWidget* control :
         {static_cast<QWidget*>(m_broadcastFind), static_cast<QWidget*>(m_select),
          static_cast<QWidget*>(m_setSerial), static_cast<QWidget*>(m_setName),
          static_cast<QWidget*>(m_reboot), static_cast<QWidget*>(m_command4),
          static_cast<QWidget*>(m_command7), static_cast<QWidget*>(m_command8),
          static_cast<QWidget*>(m_command5), static_cast<QWidget*>(m_command1),
          static_cast<QWidget*>(m_text2)})
        addOperationControl(control);
}

EthernetLocatorWindow::~EthernetLocatorWindow() = default;

// The queued call makes onLoad run from the event loop after firstShown has returned.
void EthernetLocatorWindow::firstShown() {
    // After the window is up: the search waits for replies.
    QMetaObject::invokeMethod(this, &EthernetLocatorWindow::onLoad, Qt::QueuedConnection);
}

// Escape in the send box clears it and is consumed by returning true, so it does not also reach
// the dialog's own Escape handling and close the window. A mouse press on the log clears the log
// but returns false, so the press still reaches the text edit.
bool EthernetLocatorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text2 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_text2->clear();
        return true;
    }
    if (watched == m_text1->viewport() && event->type() == QEvent::MouseButtonPress) {
        m_text1->clear();
        return false;
    }
    return InstrumentWindow::eventFilter(watched, event);
}

void EthernetLocatorWindow::onLoad() {
    CentreForm(*this);
    m_advanced->setText(QStringLiteral("Advanced >>"));
    // The stored module is loaded before DisplayActiveEthernetModule runs, so the labels show it
    // before the search replaces anything.
    if (EthernetPort* ethernet = m_setup->port())
        Communication::LoadEthernetSettings(m_ctx.settings, ethernet->CurrentEthernetModule);
    DisplayActiveEthernetModule();
    // The search goes through the same operation check as the button: if another operation is
    // running at load, no search starts.
    onBroadcastFindClicked();
}

// With no Ethernet port a default-constructed record is shown, so the port label shows that
// record's default Port number.
void EthernetLocatorWindow::DisplayActiveEthernetModule() {
    const EthernetPort* ethernet = m_setup->port();
    const EthernetModuleRecord module =
        ethernet ? ethernet->CurrentEthernetModule : EthernetModuleRecord();
    m_activeIpLabel->setText(module.IPAddress);
    m_activeMacLabel->setText(module.MACAddress);
    m_activePortLabel->setText(QString::number(module.Port));
    m_activeNameLabel->setText(module.OwnerName + QLatin1Char(' ') + module.DeviceName +
                              QLatin1Char('\n') + module.Identity);
}

void EthernetLocatorWindow::listModules() {
    m_modulesList->clear();
    const QList<EthernetModuleRecord>& modules = m_setup->modules();
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const EthernetModuleRecord& module = modules.at(i);
        // Records with an empty address, or one starting with a NUL character, get no row.
        if (module.IPAddress.isEmpty() || module.IPAddress.startsWith(QChar(0))) continue;
        auto* row = new QTreeWidgetItem(
            m_modulesList,
            {module.IPAddress, module.MACAddress, QString::number(module.Port),
             dhcpColumn(module.DHCPState), module.OwnerName, module.DeviceName,
             module.Identity.trimmed()});
        // Each row stores its 1-based index in the setup's module list, not its row number, so
        // skipped records do not shift what select receives: for modules [A, blank, C], the rows
        // carry 1 and 3.
        row->setData(0, Qt::UserRole, int(i) + 1);
    }
}

void EthernetLocatorWindow::onBroadcastFindClicked() { findModules(); }

// The operation object lives for the whole coroutine, so the session counts the search as running
// until it returns; the busy cursor lasts as long.
QCoro::Task<> EthernetLocatorWindow::findModules() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_setup->findModules(op);
}

// The operation is held only across the synchronous selectEthernetModule call, which ignores an
// index outside 1 to the number of modules.
void EthernetLocatorWindow::select(int index) {
    // Moving the driver to another link: never under an exchange.
    Operation op = m_ctx.session.begin(this);
    if (!op) return;
    m_setup->selectEthernetModule(index);
}

void EthernetLocatorWindow::onSelectClicked() {
    const QTreeWidgetItem* row = m_modulesList->currentItem();
    // The current item can outlast its selection, so both must hold before the stored index is
    // used; clicking a row goes the same way through onModulesListClicked.
    if (row && row->isSelected()) select(row->data(0, Qt::UserRole).toInt());
}

void EthernetLocatorWindow::onModulesListClicked() { onSelectClicked(); }

void EthernetLocatorWindow::onAdvancedClicked() {
    // The caption is the only record of the state: a trailing '>' means the panels are closed and
    // this click opens them.
    const bool opening = m_advanced->text().endsWith(QLatin1Char('>'));
    m_advanced->setText(opening ? QStringLiteral("Advanced <<")
                                      : QStringLiteral("Advanced >>"));
    m_frame2->setVisible(opening);
    m_setupFrame->setVisible(opening);
    adjustSize();
}

void EthernetLocatorWindow::onSetSerialClicked() { initialiseModule(); }

QCoro::Task<> EthernetLocatorWindow::initialiseModule() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_setup->initialiseModule(op);
}

void EthernetLocatorWindow::onSetNameClicked() { setupDeviceName(); }

QCoro::Task<> EthernetLocatorWindow::setupDeviceName() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await m_setup->setupDeviceName(op);
}

void EthernetLocatorWindow::onRebootClicked() { reboot(); }

QCoro::Task<> EthernetLocatorWindow::reboot() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // False comes back when no module is selected, a stop is requested or the login fails; only a
    // true reply gets the status message.
    const bool rebooting = co_await m_setup->reboot(op);
    // Nothing else shows that the module took the reboot: a reconnect in the next seconds
    // would otherwise look like a dead module.
    if (rebooting)
        showStatus(QStringLiteral("Module rebooting: wait 5 seconds before reconnecting"));
}

void EthernetLocatorWindow::onCommand4Clicked() { setIp(); }

QCoro::Task<> EthernetLocatorWindow::setIp() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    // The text is read once, before the await; setIp trims it and refuses anything that is not an
    // IPv4 address.
    const QString address = m_ipText->text();
    co_await m_setup->setIp(op, address);
}

void EthernetLocatorWindow::onCommand7Clicked() { setDhcp(true); }

void EthernetLocatorWindow::onCommand8Clicked() { setDhcp(false); }

QCoro::Task<> EthernetLocatorWindow::setDhcp(bool on) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    co_await m_setup->setDhcp(op, on);
}

void EthernetLocatorWindow::onCommand9Clicked() {
    const BusyCursor hourglass;
    if (const auto proposal = m_setup->generateIp(QRandomGenerator::global()->bounded(10)))
        m_ipText->setText(*proposal);
}

void EthernetLocatorWindow::onCommand5Clicked() { getIp(); }

QCoro::Task<> EthernetLocatorWindow::getIp() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // The box changes only when the module answered with a valid IPv4 address; on any failure the
    // old text stays.
    const std::optional<QString> address = co_await m_setup->getIp(op);
    if (address) m_ipText->setText(*address);
}

void EthernetLocatorWindow::onCommand1Clicked() { flashStatusLeds(); }

QCoro::Task<> EthernetLocatorWindow::flashStatusLeds() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    // Whatever the module replies, or whether it replies at all, is not shown.
    co_await m_setup->flashStatusLeds(op);
}

void EthernetLocatorWindow::Text2_Enter() { testCommunication(); }

QCoro::Task<> EthernetLocatorWindow::testCommunication() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    const QString text = m_text2->text();
    const QString reply = co_await m_setup->testCommunication(op, text);
    // The reply always goes to the end of the log, wherever the user last placed the cursor, after
    // it has passed through displayLineBreaks.
    m_text1->moveCursor(QTextCursor::End);
    m_text1->insertPlainText(displayLineBreaks(reply));
}
