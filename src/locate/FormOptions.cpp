/*
 * Builds the modal "Options" window for the DVM1 link, with a family combo and RS232/GPIB radio
 * buttons that switch between a list of serial ports and a GPIB address frame. Form_Load fills
 * everything from settings on the first shown event the program asks for. Find DMM and Change
 * Address each run a LocateSearch-derived object as this window's operation and record it in
 * m_search, so reject() sends Cancel to the search instead of closing. searchEnded then closes the
 * window once that operation has ended. OK stores the choice through storeLinkOptions under an
 * operation, and on errors it reports them and leaves the window open.
 */
#include "FormOptions.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QVBoxLayout>

#include "GpibSearches.h"
#include "LinkOptions.h"
#include "PortEntries.h"
#include "PortList.h"
#include "SerialPorts.h"
#include "SerialSearches.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/WindowHelpers.h"
#include "windows/Controls.h"

namespace {
// Both address combos list 1 to 24 inclusive, 24 entries. Combo_GPIB1 is editable, so it can still
// hold a typed or stored address outside this range.
constexpr int FirstListedAddress = 1;
constexpr int LastListedAddress = 24;

// Turns a Latin-1 settings key name into the QString that settings.read takes.
QString key(const char* name) { return QString::fromLatin1(name); }

// With typing set, the combo is editable, and NoInsert keeps typed text as edit text only, so the
// list never grows from what was typed.
QComboBox* makeCombo(const QString& name, const QString& description, bool typing,
                     QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setAccessibleName(name);
    combo->setAccessibleDescription(description);
    combo->setEditable(typing);
    if (typing) combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}


// Clears first, so filling again never duplicates entries.
void fillAddresses(QComboBox& combo) {
    combo.clear();
    for (int address = FirstListedAddress; address <= LastListedAddress; ++address)
        combo.addItem(QString::number(address));
}
}  // namespace

// Builds the widgets only; settings and ports are read later in Form_Load, on first show.
FormOptions::FormOptions(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(QStringLiteral("Options"));

    Frame_DVMa =
        makeFrame(QStringLiteral("Frame_DVMa"), QStringLiteral("Communication Port Setup"), this);
    Combo_DVM1 = makeCombo(QStringLiteral("Combo_DVM1"), QStringLiteral("Instrument family"), false,
                           Frame_DVMa);

    // The group ids 0 and 1 are the indices that idClicked passes to Option_DVM1_Interface_Click:
    // 0 shows the serial frame and 1 the GPIB frame. gpibSelected reads button 1.
    auto* interfaces = new QButtonGroup(this);
    const QString interfaceCaptions[2] = {QStringLiteral("RS232"), QStringLiteral("GPIB")};
    for (int index = 0; index < 2; ++index) {
        auto* option = new QRadioButton(interfaceCaptions[index], Frame_DVMa);
        option->setObjectName(QStringLiteral("Option_DVM1_Interface_%1").arg(index));
        option->setAccessibleName(interfaceCaptions[index]);
        interfaces->addButton(option, index);
        Option_DVM1_Interface[index] = option;
    }
    // The "_0" name matches the index 0 that the click lambda passes; Command_DVM1_Locate_Click
    // ignores any other index.
    Command_DVM1_Locate =
        makeButton(QStringLiteral("Command_DVM1_Locate_0"), QStringLiteral("Find DMM"), Frame_DVMa);

    Frame_RS2321 = makeFrame(QStringLiteral("Frame_RS2321"),
                             QStringLiteral("Available RS232 Ports"), Frame_DVMa);
    List_RS2321 = new QListWidget(Frame_RS2321);
    List_RS2321->setObjectName(QStringLiteral("List_RS2321"));
    List_RS2321->setAccessibleName(QStringLiteral("List_RS2321"));
    List_RS2321->setAccessibleDescription(QStringLiteral("Available RS232 Ports"));

    Frame_GPIB1 =
        makeFrame(QStringLiteral("Frame_GPIB1"), QStringLiteral("GPIB Address"), Frame_DVMa);
    Combo_GPIB1 =
        makeCombo(QStringLiteral("Combo_GPIB1"), QStringLiteral("GPIB Address"), true, Frame_GPIB1);
    Combo_GPIB_NewAddress = makeCombo(QStringLiteral("Combo_GPIB_NewAddress"),
                                      QStringLiteral("New GPIB address"), false, Frame_GPIB1);
    Command_SetGPIB = makeButton(QStringLiteral("Command_SetGPIB"),
                                 QStringLiteral("Change Address"), Frame_GPIB1);

    Command_OK = makeButton(QStringLiteral("Command_OK"), QStringLiteral("OK"), this);
    Command_Cancel = makeButton(QStringLiteral("Command_Cancel"), QStringLiteral("Cancel"), this);

    auto* serialLayout = new QVBoxLayout(Frame_RS2321);
    serialLayout->addWidget(List_RS2321);
    auto* gpibLayout = new QGridLayout(Frame_GPIB1);
    gpibLayout->addWidget(Combo_GPIB1, 0, 0, 1, 2);
    gpibLayout->addWidget(Combo_GPIB_NewAddress, 1, 0);
    gpibLayout->addWidget(Command_SetGPIB, 1, 1);
    // The empty stretching row keeps the address controls at the top of the frame.
    gpibLayout->setRowStretch(2, 1);

    auto* choice = new QGridLayout(Frame_DVMa);
    choice->addWidget(Combo_DVM1, 0, 0, 1, 2);
    choice->addWidget(Option_DVM1_Interface[0], 1, 0);
    choice->addWidget(Option_DVM1_Interface[1], 1, 1);
    choice->addWidget(Command_DVM1_Locate, 2, 0, 1, 2);
    choice->addWidget(Frame_RS2321, 3, 0, 1, 2);
    choice->addWidget(Frame_GPIB1, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command_OK);
    buttons->addWidget(Command_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame_DVMa, 1);
    layout->addLayout(buttons);
    Command_OK->setDefault(true);

    connect(interfaces, &QButtonGroup::idClicked, this, &FormOptions::Option_DVM1_Interface_Click);
    connect(Command_DVM1_Locate, &QPushButton::clicked, this,
            [this] { Command_DVM1_Locate_Click(0); });
    connect(Command_SetGPIB, &QPushButton::clicked, this, &FormOptions::Command_SetGPIB_Click);
    connect(Command_OK, &QPushButton::clicked, this, &FormOptions::Command_OK_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &FormOptions::Command_Cancel_Click);

    // Find DMM, Change Address and OK wait while any window's operation runs: the serial
    // search lets clicks through while it waits for replies, and a second search would take
    // its ports from it. Cancel stays usable.
    for (QWidget* button : {Command_DVM1_Locate, Command_SetGPIB, Command_OK})
        addOperationControl(button);
}

// Spontaneous shows, such as un-minimising, never load. m_loaded keeps a hide and re-show from
// reloading and overwriting what the user has changed.
void FormOptions::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && !m_loaded) Form_Load();
    InstrumentWindow::showEvent(event);
}

// The family index comes from indexOf, so a stored family missing from the list gives -1 and no
// selection. The new-address combo starts at -1 so Change Address asks for a choice first. If
// another operation is running, the port list stays empty.
void FormOptions::Form_Load() {
    m_loaded = true;
    CentreForm(*this);

    Combo_DVM1->clear();
    const QStringList families = familyItems(m_ctx.settings);
    Combo_DVM1->addItems(families);
    Combo_DVM1->setCurrentIndex(families.indexOf(storedFamily(m_ctx.settings)));
    fillAddresses(*Combo_GPIB1);
    fillAddresses(*Combo_GPIB_NewAddress);
    Combo_GPIB_NewAddress->setCurrentIndex(-1);

    // Only the exact stored text "GPIB" selects GPIB; a missing or other value means RS232.
    const bool gpib = m_ctx.settings.read(key(SettingsKeys::DVM1_Interface),
                                          QStringLiteral("RS232")) == QLatin1String("GPIB");
    Option_DVM1_Interface[gpib ? 1 : 0]->setChecked(true);
    // setChecked does not emit idClicked, so the frames are switched by calling the slot directly.
    Option_DVM1_Interface_Click(gpib ? 1 : 0);

    // Listing opens and closes every port, the current driver's too: never under an exchange.
    if (Operation op = m_ctx.session.begin(this)) ListSerialPorts();

    // The default is "15". It is set as edit text after fillAddresses, so it shows even when it is
    // not in the list.
    Combo_GPIB1->setEditText(
        m_ctx.settings.read(key(SettingsKeys::DVM1_GPIBPort), QStringLiteral("15")));
}

// Selects the last listed port whose number is at most the stored one. With stored 5 and ports 1,
// 3, 7 listed, row 1 (port 3) is selected; if 5 is listed, it is selected itself.
void FormOptions::ListSerialPorts() {
    const int stored = storedPortNumber(m_ctx.settings, key(SettingsKeys::DVM1_CommPort));
    List_RS2321->clear();
    int selected = -1;
    for (const SerialPortEntry& entry : listSerialPorts(m_ctx.DVM1Comm, stored)) {
        addPortItem(*List_RS2321, entry);
        // A stored port that did not open selects the last port listed before it.
        if (entry.port <= stored) selected = List_RS2321->count() - 1;
    }
    // Nothing is selected when no listed port is at or below the stored one, or when the stored
    // number is above SerialPortTable::LastPort.
    if (selected >= 0 && stored <= SerialPortTable::LastPort) List_RS2321->setCurrentRow(selected);
}

bool FormOptions::gpibSelected() const { return Option_DVM1_Interface[1]->isChecked(); }

// Any index other than 0 or 1 hides both frames.
void FormOptions::Option_DVM1_Interface_Click(int Index) {
    Frame_RS2321->setVisible(Index == 0);
    Frame_GPIB1->setVisible(Index == 1);
}

void FormOptions::Command_DVM1_Locate_Click(int Index) {
    if (Index != 0) return;
    if (gpibSelected()) {
        locateOnGpib();
    } else {
        locateOnSerialPorts();
    }
}

// The search object lives on the coroutine frame, and the connection follows each port it reports
// in the list selection. The operation is closed in its own block so that it has ended before
// searchEnded, which may call reject(). If the operation is refused, co_return happens before
// m_search is set. The guard, declared after op, clears m_search before op ends.
QCoro::Task<> FormOptions::locateOnSerialPorts() {
    FindDmmSearch search(m_ctx);
    connect(&search, &FindDmmSearch::chosen, this,
            [this](int port) { List_RS2321->setCurrentRow(rowOfPort(*List_RS2321, port)); });
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        m_search = &search;
        const auto over = qScopeGuard([this] { m_search = nullptr; });
        const BusyCursor hourglass;
        // The ports to try are taken from the list as currently shown, and the family from the
        // combo text.
        const QList<int> ports = listedPorts(*List_RS2321);
        const QString family = Combo_DVM1->currentText();
        co_await search.run(op, ports, family);
    }
    searchEnded(search);
}

// Same pattern as the serial search, without a busy cursor; each address reported by the scan
// becomes the edit text of Combo_GPIB1.
QCoro::Task<> FormOptions::locateOnGpib() {
    GpibBusScan scan(m_ctx);
    connect(&scan, &GpibBusScan::chosen, this,
            [this](int address) { Combo_GPIB1->setEditText(QString::number(address)); });
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        m_search = &scan;
        const auto over = qScopeGuard([this] { m_search = nullptr; });
        co_await scan.run(op);
    }
    searchEnded(scan);
}

void FormOptions::Command_SetGPIB_Click() { changeGpibAddress(); }

// After the change, Combo_GPIB1 follows the instrument's new address through the changed signal.
QCoro::Task<> FormOptions::changeGpibAddress() {
    GpibAddressChange change(m_ctx);
    connect(&change, &GpibAddressChange::changed, this,
            [this](int address) { Combo_GPIB1->setEditText(QString::number(address)); });
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        m_search = &change;
        const auto over = qScopeGuard([this] { m_search = nullptr; });
        const std::optional<qint16> current = changeAddressValue(Combo_GPIB1->currentText());
        const std::optional<qint16> next = changeAddressValue(Combo_GPIB_NewAddress->currentText());
        // When either text gives no value, the message is shown and the block exits with the
        // operation ended. searchEnded is never reached, so a Cancel pressed here has no later
        // close.
        if (!current || !next) {
            m_ctx.dialogs.tell(QStringLiteral("Select a new GPIB address"), QString(),
                               MsgIcon::Information);
            co_return;
        }
        const BusyCursor hourglass;
        co_await change.run(op, *current, *next);
    }
    searchEnded(change);
}

// By now m_search is null, so reject() reaches QDialog::reject.
void FormOptions::searchEnded(const LocateSearch& search) {
    // Only now that the operation is over: the window's buttons are its own again.
    if (search.cancelRequested()) reject();
}

// errors is filled inside the block so the operation has ended before any message box or accept.
void FormOptions::Command_OK_Click() {
    QString errors;
    {
        // Storing the choice closes the main port and moves the current driver to the new
        // link: never under an exchange.
        Operation op = m_ctx.session.begin(this);
        if (!op) return;
        LinkChoice choice;
        choice.family = Combo_DVM1->currentText();
        choice.gpib = gpibSelected();
        const QListWidgetItem* port = List_RS2321->currentItem();
        // A current item that is not also selected leaves choice.port unset.
        if (port && port->isSelected()) choice.port = portOf(port);
        choice.gpibAddress = Combo_GPIB1->currentText();
        errors = storeLinkOptions(m_ctx, choice);
    }
    if (!errors.isEmpty()) {
        m_ctx.dialogs.tell(errors, QStringLiteral("Error Saving Settings"), MsgIcon::Critical);
        return;
    }
    accept();
}

void FormOptions::Command_Cancel_Click() { reject(); }

// Handles both Cancel and Escape, which QDialog routes to reject(). With a search running, it
// returns without closing; searchEnded calls reject() again afterwards, when m_search is null.
void FormOptions::reject() {
    // A search waiting for a reply lets the click through; it stops at its next step and the
    // window closes then, rather than asking about instruments for a window already gone.
    if (m_search) {
        m_search->requestCancel();
        // The serial search then sends nothing more; the address change is not cut short (it
        // talks to the bus itself), so the technician still learns where the instrument went.
        m_ctx.session.requestStop(this);
        return;
    }
    QDialog::reject();
}
