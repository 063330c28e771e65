/*
 * Builds the link options dialog: instrument family, an RS232 or GPIB choice with its port list or
 * address combos, Find DMM, Change Address, OK and Cancel. The first programmatic showing fills
 * the controls from the settings and lists the serial ports under an operation. Each search
 * (serial Find DMM, GPIB bus scan, address change) is a local object in its coroutine's frame,
 * recorded in m_search only while its operation runs, so that reject() can ask it to cancel
 * instead of closing; searchEnded then closes the window after the operation has ended. OK gathers
 * the controls into a LinkChoice and stores it through storeLinkOptions, also under an operation.
 */
#include "OptionsWindow.h"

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
// The same 1 to 24 range that changeAddressValue accepts.
constexpr int FirstListedAddress = 1;
constexpr int LastListedAddress = 24;

QString key(const char* name) { return QString::fromLatin1(name); }

// An editable combo uses NoInsert so that typed text is never added to the list as a new item.
QComboBox* makeCombo(const QString& name, const QString& description, bool typing,
                     QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setAccessibleName(description);
    combo->setEditable(typing);
    if (typing) combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}


void fillAddresses(QComboBox& combo) {
    // Cleared first, so a repeated fill never duplicates the addresses.
    combo.clear();
    for (int address = FirstListedAddress; address <= LastListedAddress; ++address)
        combo.addItem(QString::number(address));
}
}  // namespace

OptionsWindow::OptionsWindow(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(QStringLiteral("Options"));

    m_dvmFrame =
        makeFrame(QStringLiteral("Frame_DVMa"), QStringLiteral("Communication Port Setup"), this);
    m_dvm1Combo = makeCombo(QStringLiteral("Combo_DVM1"), QStringLiteral("Instrument family"),
                            false, m_dvmFrame);

    // Button id 0 is RS232 and id 1 is GPIB; gpibSelected and onDvm1InterfaceOptionClicked depend
    // on that numbering.
    auto* interfaces = new QButtonGroup(this);
    const QString interfaceCaptions[2] = {QStringLiteral("RS232"), QStringLiteral("GPIB")};
    for (int index = 0; index < 2; ++index) {
        auto* option = new QRadioButton(interfaceCaptions[index], m_dvmFrame);
        option->setObjectName(QStringLiteral("Option_DVM1_Interface_%1").arg(index));
        option->setAccessibleName(interfaceCaptions[index]);
        interfaces->addButton(option, index);
        m_dvm1InterfaceOption[index] = option;
    }
    m_dvm1Locate =
        makeButton(QStringLiteral("Command_DVM1_Locate_0"), QStringLiteral("Find DMM"), m_dvmFrame);

    m_rs2321Frame = makeFrame(QStringLiteral("Frame_RS2321"),
                              QStringLiteral("Available RS232 Ports"), m_dvmFrame);
    m_rs2321List = new QListWidget(m_rs2321Frame);
    m_rs2321List->setObjectName(QStringLiteral("List_RS2321"));
    m_rs2321List->setAccessibleName(QStringLiteral("Available RS232 Ports"));
    m_rs2321List->setAccessibleDescription(QStringLiteral("Available RS232 Ports"));

    m_gpib1Frame =
        makeFrame(QStringLiteral("Frame_GPIB1"), QStringLiteral("GPIB Address"), m_dvmFrame);
    m_gpib1Combo = makeCombo(QStringLiteral("Combo_GPIB1"), QStringLiteral("GPIB Address"), true,
                             m_gpib1Frame);
    m_gpibNewAddressCombo = makeCombo(QStringLiteral("Combo_GPIB_NewAddress"),
                                      QStringLiteral("New GPIB address"), false, m_gpib1Frame);
    m_setGpib = makeButton(QStringLiteral("Command_SetGPIB"),
                           QStringLiteral("Change Address"), m_gpib1Frame);

    m_ok = makeButton(QStringLiteral("Command_OK"), QStringLiteral("OK"), this);
    m_cancel = makeButton(QStringLiteral("Command_Cancel"), QStringLiteral("Cancel"), this);

    auto* serialLayout = new QVBoxLayout(m_rs2321Frame);
    serialLayout->addWidget(m_rs2321List);
    auto* gpibLayout = new QGridLayout(m_gpib1Frame);
    gpibLayout->addWidget(m_gpib1Combo, 0, 0, 1, 2);
    gpibLayout->addWidget(m_gpibNewAddressCombo, 1, 0);
    gpibLayout->addWidget(m_setGpib, 1, 1);
    gpibLayout->setRowStretch(2, 1);

    auto* choice = new QGridLayout(m_dvmFrame);
    choice->addWidget(m_dvm1Combo, 0, 0, 1, 2);
    choice->addWidget(m_dvm1InterfaceOption[0], 1, 0);
    choice->addWidget(m_dvm1InterfaceOption[1], 1, 1);
    choice->addWidget(m_dvm1Locate, 2, 0, 1, 2);
    choice->addWidget(m_rs2321Frame, 3, 0, 1, 2);
    choice->addWidget(m_gpib1Frame, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_dvmFrame, 1);
    layout->addLayout(buttons);
    m_ok->setDefault(true);

    // Toggled, not clicked: an interface chosen by a screen reader shows its panel too.
    connect(interfaces, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) onDvm1InterfaceOptionClicked(id);
    });
    connect(m_dvm1Locate, &QPushButton::clicked, this,
            [this] { onDvm1LocateClicked(0); });
    connect(m_setGpib, &QPushButton::clicked, this, &OptionsWindow::onSetGpibClicked);
    connect(m_ok, &QPushButton::clicked, this, &OptionsWindow::onOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &OptionsWindow::onCancelClicked);

    // Find DMM, Change Address and OK wait while any window's operation runs: the serial
    // search lets clicks through while it waits for replies, and a second search would take
    // its ports from it. Cancel stays usable.
    for (QWidget* button : {m_dvm1Locate, m_setGpib, m_ok})
        addOperationControl(button);
}

void OptionsWindow::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when the window is restored
    // after being minimized; m_loaded keeps the loading to the first programmatic show.
    if (!event->spontaneous() && !m_loaded) onLoad();
    InstrumentWindow::showEvent(event);
}

void OptionsWindow::onLoad() {
    m_loaded = true;
    CentreForm(*this);

    m_dvm1Combo->clear();
    const QStringList families = familyItems(m_ctx.settings);
    m_dvm1Combo->addItems(families);
    // The stored family is always among the items, so this index is never -1.
    m_dvm1Combo->setCurrentIndex(families.indexOf(storedFamily(m_ctx.settings)));
    fillAddresses(*m_gpib1Combo);
    fillAddresses(*m_gpibNewAddressCombo);
    // No new address is preselected, so Change Address needs an explicit pick.
    m_gpibNewAddressCombo->setCurrentIndex(-1);

    // Any stored interface other than "GPIB", or none, means RS232.
    const bool gpib = m_ctx.settings.read(key(SettingsKeys::DVM1_Interface),
                                          QStringLiteral("RS232")) == QLatin1String("GPIB");
    m_dvm1InterfaceOption[gpib ? 1 : 0]->setChecked(true);
    // Called directly as well, because setChecked on a button that is already checked emits no
    // toggle and the panels would stay as they were.
    onDvm1InterfaceOptionClicked(gpib ? 1 : 0);

    // Listing opens and closes every port, the current driver's too: never under an exchange.
    if (Operation op = m_ctx.session.begin(this)) ListSerialPorts();

    // Set after fillAddresses so the refill cannot overwrite it; "15" is used when no address is
    // stored.
    m_gpib1Combo->setEditText(
        m_ctx.settings.read(key(SettingsKeys::DVM1_GPIBPort), QStringLiteral("15")));
}

void OptionsWindow::ListSerialPorts() {
    const int stored = storedPortNumber(m_ctx.settings, key(SettingsKeys::DVM1_CommPort));
    m_rs2321List->clear();
    int selected = -1;
    for (const SerialPortEntry& entry : listSerialPorts(m_ctx.DVM1Comm, stored)) {
        addPortItem(*m_rs2321List, entry);
        // A stored port that did not open selects the last port listed before it.
        if (entry.port <= stored) selected = m_rs2321List->count() - 1;
    }
    // Nothing is selected when no listed port is at or below the stored one, or when the stored
    // number lies beyond the port table.
    if (selected >= 0 && stored <= SerialPortTable::LastPort) m_rs2321List->setCurrentRow(selected);
}

bool OptionsWindow::gpibSelected() const { return m_dvm1InterfaceOption[1]->isChecked(); }

void OptionsWindow::onDvm1InterfaceOptionClicked(int Index) {
    m_rs2321Frame->setVisible(Index == 0);
    m_gpib1Frame->setVisible(Index == 1);
}

void OptionsWindow::onDvm1LocateClicked(int Index) {
    if (Index != 0) return;
    if (gpibSelected()) {
        locateOnGpib();
    } else {
        locateOnSerialPorts();
    }
}

QCoro::Task<> OptionsWindow::locateOnSerialPorts() {
    // A local object: the coroutine frame keeps it alive across the awaits, and its signal
    // connection ends with it.
    FindDmmSearch search(m_ctx);
    connect(&search, &FindDmmSearch::chosen, this,
            [this](int port) { m_rs2321List->setCurrentRow(rowOfPort(*m_rs2321List, port)); });
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        m_search = &search;
        // Clears m_search on every way out of the block, including the early co_return.
        const auto over = qScopeGuard([this] { m_search = nullptr; });
        const BusyCursor hourglass;
        // The ports and the family are read once, before the search starts; later edits to the
        // window do not affect the running search.
        const QList<int> ports = listedPorts(*m_rs2321List);
        const QString family = m_dvm1Combo->currentText();
        co_await search.run(op, ports, family);
    }
    searchEnded(search);
}

QCoro::Task<> OptionsWindow::locateOnGpib() {
    GpibBusScan scan(m_ctx);
    connect(&scan, &GpibBusScan::chosen, this,
            [this](int address) { m_gpib1Combo->setEditText(QString::number(address)); });
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        m_search = &scan;
        const auto over = qScopeGuard([this] { m_search = nullptr; });
        co_await scan.run(op);
    }
    searchEnded(scan);
}

void OptionsWindow::onSetGpibClicked() { changeGpibAddress(); }

QCoro::Task<> OptionsWindow::changeGpibAddress() {
    GpibAddressChange change(m_ctx);
    connect(&change, &GpibAddressChange::changed, this,
            [this](int address) { m_gpib1Combo->setEditText(QString::number(address)); });
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return;
        m_search = &change;
        const auto over = qScopeGuard([this] { m_search = nullptr; });
        // Both addresses must read as 1 to 24; if either does not, the message is shown and no
        // command is sent.
        const std::optional<qint16> current = changeAddressValue(m_gpib1Combo->currentText());
        const std::optional<qint16> next = changeAddressValue(m_gpibNewAddressCombo->currentText());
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

void OptionsWindow::searchEnded(const LocateSearch& search) {
    // Only now that the operation is over: the window's buttons are its own again.
    if (search.cancelRequested()) reject();
}

void OptionsWindow::onOkClicked() {
    QString errors;
    {
        // Storing the choice closes the main port and moves the current driver to the new
        // link: never under an exchange.
        Operation op = m_ctx.session.begin(this);
        if (!op) return;
        LinkChoice choice;
        choice.family = m_dvm1Combo->currentText();
        choice.gpib = gpibSelected();
        const QListWidgetItem* port = m_rs2321List->currentItem();
        // Without a selected row the port stays 0, which storeLinkOptions reports as an invalid
        // serial port.
        if (port && port->isSelected()) choice.port = portOf(port);
        choice.gpibAddress = m_gpib1Combo->currentText();
        errors = storeLinkOptions(m_ctx, choice);
    }
    // On an error the window stays open so the choice can be corrected.
    if (!errors.isEmpty()) {
        m_ctx.dialogs.tell(errors, QStringLiteral("Error Saving Settings"), MsgIcon::Critical);
        return;
    }
    accept();
}

void OptionsWindow::onCancelClicked() { reject(); }

// Cancel and the dialog's Escape handling both land here, so neither can close the window under a
// running search.
void OptionsWindow::reject() {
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
