#include "FormOptions.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "LinkOptions.h"
#include "PortEntries.h"
#include "drivers/Communication.h"
#include "drivers/Context.h"
#include "link/GpibLink.h"
#include "link/Utility.h"
#include "link/Vbib32.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/WindowHelpers.h"

namespace {
const QString IdentificationTitle = QStringLiteral("Instrument Identification");
const QString AddressChangeTitle = QStringLiteral("GPIB Address Change");
constexpr int FirstScanAddress = 1;
constexpr int LastScanAddress = 30;
constexpr int LastListedAddress = 24;
constexpr int IdentificationLength = 30;
// The board is opened twice before a scan; the first open may find it still settling.
constexpr int BoardSettleMs = 300;
// The instrument needs a moment on its new address before it answers there.
constexpr int AddressSettleMs = 250;

QString key(const char* name) { return QString::fromLatin1(name); }

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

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

QGroupBox* makeFrame(const QString& name, const QString& caption, QWidget* parent) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    frame->setAccessibleName(caption);
    return frame;
}

void fillAddresses(QComboBox& combo) {
    combo.clear();
    for (int address = FirstScanAddress; address <= LastListedAddress; ++address)
        combo.addItem(QString::number(address));
}
}  // namespace

// Find DMM, Change Address and OK stay off while an operation runs: the serial search lets
// clicks through while it waits for replies, and a second search would take its ports from it.
class FormOptions::OperationScope {
public:
    explicit OperationScope(FormOptions& form) : m_form(form) {
        m_form.m_busy = true;
        setEnabled(false);
    }
    ~OperationScope() {
        setEnabled(true);
        m_form.m_busy = false;
        // Cancel pressed while the operation ran: the window closes now that it has unwound.
        if (m_form.m_cancelRequested) {
            m_form.m_cancelRequested = false;
            m_form.reject();
        }
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    void setEnabled(bool enabled) {
        m_form.Command_DVM1_Locate->setEnabled(enabled);
        m_form.Command_SetGPIB->setEnabled(enabled);
        m_form.Command_OK->setEnabled(enabled);
    }
    FormOptions& m_form;
};

FormOptions::FormOptions(Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);

    Frame_DVMa =
        makeFrame(QStringLiteral("Frame_DVMa"), QStringLiteral("Communication Port Setup"), this);
    Combo_DVM1 = makeCombo(QStringLiteral("Combo_DVM1"), QStringLiteral("Instrument family"), false,
                           Frame_DVMa);

    auto* interfaces = new QButtonGroup(this);
    const QString interfaceCaptions[2] = {QStringLiteral("RS232"), QStringLiteral("GPIB")};
    for (int index = 0; index < 2; ++index) {
        auto* option = new QRadioButton(interfaceCaptions[index], Frame_DVMa);
        option->setObjectName(QStringLiteral("Option_DVM1_Interface_%1").arg(index));
        option->setAccessibleName(interfaceCaptions[index]);
        interfaces->addButton(option, index);
        Option_DVM1_Interface[index] = option;
    }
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
}

void FormOptions::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && !m_loaded) Form_Load();
    QDialog::showEvent(event);
}

void FormOptions::Form_Load() {
    m_loaded = true;
    CentreForm(*this);

    Combo_DVM1->clear();
    Combo_DVM1->addItem(QStringLiteral("2600"));
    fillAddresses(*Combo_GPIB1);
    fillAddresses(*Combo_GPIB_NewAddress);
    Combo_GPIB_NewAddress->setCurrentIndex(-1);

    const int family =
        Combo_DVM1->findText(m_ctx.settings.read(key(SettingsKeys::DVM1), QStringLiteral("4718")));
    Combo_DVM1->setCurrentIndex(family >= 0 ? family
                                            : Combo_DVM1->findText(QStringLiteral("2600")));

    const bool gpib = m_ctx.settings.read(key(SettingsKeys::DVM1_Interface),
                                          QStringLiteral("RS232")) == QLatin1String("GPIB");
    Option_DVM1_Interface[gpib ? 1 : 0]->setChecked(true);
    Option_DVM1_Interface_Click(gpib ? 1 : 0);

    ListSerialPorts();

    Combo_GPIB1->setEditText(
        m_ctx.settings.read(key(SettingsKeys::DVM1_GPIBPort), QStringLiteral("15")));
}

void FormOptions::ListSerialPorts() {
    SerialControl& comm = m_ctx.DVM1Comm;
    if (comm.PortOpen()) comm.setPortOpen(false);
    const int stored = storedPortNumber(m_ctx.settings, key(SettingsKeys::DVM1_CommPort));

    List_RS2321->clear();
    for (int port = SerialPortTable::FirstPort; port <= SerialPortTable::LastPort; ++port) {
        const bool opens = comm.setCommPort(port) && comm.setPortOpen(true);
        comm.setPortOpen(false);
        if (opens) {
            auto* item = new QListWidgetItem(portListEntry(port), List_RS2321);
            item->setToolTip(comm.deviceName());
        }
        if (port == stored && List_RS2321->count() > 0)
            List_RS2321->setCurrentRow(List_RS2321->count() - 1);
    }
    comm.setCommPort(stored);
}

bool FormOptions::gpibSelected() const { return Option_DVM1_Interface[1]->isChecked(); }

void FormOptions::Option_DVM1_Interface_Click(int Index) {
    Frame_RS2321->setVisible(Index == 0);
    Frame_GPIB1->setVisible(Index == 1);
}

void FormOptions::Command_DVM1_Locate_Click(int Index) {
    if (Index != 0 || m_busy) return;
    if (gpibSelected()) {
        LocateOnGpib();
    } else {
        LocateOnSerialPorts();
    }
}

void FormOptions::LocateOnSerialPorts() {
    const OperationScope operation(*this);
    const std::unique_ptr<IDVM> probe =
        Communication::CreateDriver(m_ctx.link, Combo_DVM1->currentText());
    const BusyCursor hourglass;

    SerialControl& comm = m_ctx.DVM1Comm;
    // The search borrows the main port control. The current driver keeps talking through it,
    // so it must point at its own port again afterwards, whatever the technician answers and
    // even when the window is cancelled.
    const int portBefore = comm.CommPort();
    for (int index = 0; index < List_RS2321->count(); ++index) {
        const QString item = List_RS2321->item(index)->text();
        // An open port refuses a new number, and the probe would then ask the wrong port.
        if (comm.PortOpen()) comm.setPortOpen(false);
        comm.setCommPort(portFromListEntry(item));
        probe->SetCommControl(&comm);
        comm.setPortOpen(true);
        // Ends whatever half-typed command the instrument may be holding.
        comm.Output(QStringLiteral("\r"));
        const QString identification = probe->Identify();
        comm.setPortOpen(false);
        if (m_cancelRequested) break;

        if (!isIdentification(identification)) {
            m_ctx.dialogs.messageBox(item + QStringLiteral(": No response"));
            continue;
        }
        const MsgResult answer = m_ctx.dialogs.messageBox(
            useInstrumentQuestion(item + QStringLiteral(": ") + identification),
            IdentificationTitle, MsgIcon::Question, MsgButtons::YesNo, MsgResult::Yes);
        if (answer == MsgResult::Yes) {
            List_RS2321->setCurrentRow(index);
            break;
        }
    }
    if (comm.PortOpen()) comm.setPortOpen(false);
    comm.setCommPort(portBefore);
}

bool FormOptions::gpibBoardReady(const QString& title, bool openTwice) {
    VBIB32& gpib = m_ctx.gpib;
    qint16 device = Communication::openGpibDevice(gpib, FirstScanAddress);
    if (gpib.ended()) return false;
    if (openTwice) {
        // Every descriptor is freed once used: the library has only so many, and a scan
        // repeated through a long session would otherwise run out of them.
        if (device != -1) gpib.ibonl(device, 0);
        m_ctx.clock.sleep(BoardSettleMs);
        device = Communication::openGpibDevice(gpib, FirstScanAddress);
    }
    const QString failure = gpibBoardMessage(gpib.iberr(), device);
    if (device != -1) gpib.ibonl(device, 0);
    if (failure.isEmpty()) return true;
    m_ctx.dialogs.messageBox(failure, title, MsgIcon::Critical);
    return false;
}

QString FormOptions::askDevice(qint16 device, const QString& text) {
    VBIB32& gpib = m_ctx.gpib;
    gpib.ibclr(device);
    gpib.ibwrt(device, text);
    if (gpib.iberr() != 0) return QString();
    return trimBlanks(gpib.ibrd(device, QString(IdentificationLength, QLatin1Char(' '))));
}

void FormOptions::LocateOnGpib() {
    const OperationScope operation(*this);
    if (!gpibBoardReady(IdentificationTitle, true)) return;

    VBIB32& gpib = m_ctx.gpib;
    QString findings;
    for (int address = FirstScanAddress; address <= LastScanAddress; ++address) {
        const bool listens =
            gpib.ibln(Communication::GpibBoard, qint16(address), Communication::GpibSecondary) != 0;
        if (gpib.iberr() == Gpib::EBUS) {
            m_ctx.dialogs.messageBox(QStringLiteral("No GPIB Devices on Bus"), IdentificationTitle,
                                     MsgIcon::Critical);
            return;
        }
        if (!listens) continue;

        const qint16 device = Communication::openGpibDevice(gpib, qint16(address));
        const QString identification = askDevice(device, QStringLiteral("*IDN?\n"));
        if (device != -1) gpib.ibonl(device, 0);
        if (m_cancelRequested) return;
        findings += scanFinding(address, identification);

        const MsgResult answer =
            m_ctx.dialogs.messageBox(useInstrumentQuestion(findings), IdentificationTitle,
                                     MsgIcon::Question, MsgButtons::YesNo, MsgResult::Yes);
        if (answer == MsgResult::Yes) {
            Combo_GPIB1->setEditText(QString::number(address));
            return;
        }
    }
    m_ctx.dialogs.messageBox(
        findings.isEmpty() ? QStringLiteral("No GPIB Devices Found") : findings, QString(),
        MsgIcon::Information);
}

void FormOptions::Command_SetGPIB_Click() {
    if (m_busy) return;
    const std::optional<qint16> current = changeAddressValue(Combo_GPIB1->currentText());
    const std::optional<qint16> next = changeAddressValue(Combo_GPIB_NewAddress->currentText());
    if (!current || !next) {
        m_ctx.dialogs.messageBox(QStringLiteral("Select a new GPIB address"), QString(),
                                 MsgIcon::Information);
        return;
    }

    const OperationScope operation(*this);
    const BusyCursor hourglass;
    if (!gpibBoardReady(AddressChangeTitle, false)) return;

    VBIB32& gpib = m_ctx.gpib;
    gpib.ibln(Communication::GpibBoard, *current, Communication::GpibSecondary);
    if (gpib.iberr() == Gpib::EBUS) {
        m_ctx.dialogs.messageBox(QStringLiteral("No GPIB Devices on Bus"), AddressChangeTitle,
                                 MsgIcon::Critical);
        return;
    }

    qint16 device = Communication::openGpibDevice(gpib, *current);
    askDevice(device, gpibAddressCommand(*next));
    if (device != -1) gpib.ibonl(device, 0);
    m_ctx.clock.sleep(AddressSettleMs);

    const bool listens =
        gpib.ibln(Communication::GpibBoard, *next, Communication::GpibSecondary) != 0;
    if (gpib.iberr() == Gpib::EBUS) {
        m_ctx.dialogs.messageBox(QStringLiteral("No GPIB Devices on Bus"), IdentificationTitle,
                                 MsgIcon::Critical);
        return;
    }
    if (!listens) {
        m_ctx.dialogs.messageBox(QStringLiteral("No GPIB Devices Listening"));
        return;
    }

    device = Communication::openGpibDevice(gpib, *next);
    const QString identification = askDevice(device, QStringLiteral("*IDN?\n"));
    if (device != -1) gpib.ibonl(device, 0);
    if (identification.isEmpty()) {
        m_ctx.dialogs.messageBox(QStringLiteral("GPIB Address change failed"));
        return;
    }
    Combo_GPIB1->setEditText(QString::number(*next));
    m_ctx.dialogs.messageBox(QStringLiteral("GPIB Address changed to ") + QString::number(*next));
}

void FormOptions::Command_OK_Click() {
    if (m_busy) return;
    LinkChoice choice;
    choice.family = Combo_DVM1->currentText();
    choice.gpib = gpibSelected();
    const QListWidgetItem* port = List_RS2321->currentItem();
    if (port && port->isSelected()) choice.portEntry = port->text();
    choice.gpibAddress = Combo_GPIB1->currentText();

    const QString errors = storeLinkOptions(m_ctx, choice);
    if (!errors.isEmpty()) {
        m_ctx.dialogs.messageBox(errors, QStringLiteral("Error Saving Settings"),
                                 MsgIcon::Critical);
        return;
    }
    accept();
}

void FormOptions::Command_Cancel_Click() { reject(); }

void FormOptions::reject() {
    // A search waiting for a reply lets the click through; it stops at its next step and the
    // window closes then, rather than asking about instruments for a window already gone.
    if (m_busy) {
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}
