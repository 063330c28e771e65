#include "FormAutoLocate.h"

#include "PortEntries.h"
#include "drivers/Communication.h"
#include "drivers/Context.h"
#include "link/Utility.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "platform/WindowHelpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const QString DesignCaption = QStringLiteral("Automatic 2600 Series Location");
constexpr int WindowWidthTwips = 6300;
constexpr int DetailsHeightTwips = 5200;
constexpr int CompactHeightTwips = 2200;

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

QListWidget* makePortList(const QString& name, const QString& description, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setAccessibleName(name);
    list->setAccessibleDescription(description);
    // Room for four ports; the log above gets the rest of the height.
    list->setMaximumHeight(list->fontMetrics().lineSpacing() * 4 + 2 * list->frameWidth() + 4);
    return list;
}
}  // namespace

// OK and Retry are off while a search runs, so that neither can start a second one; they come
// back however the search ends.
class FormAutoLocate::SearchScope {
public:
    explicit SearchScope(FormAutoLocate& form) : m_form(form) {
        m_form.m_searching = true;
        m_form.Command_OK->setEnabled(false);
        m_form.Command_Retry->setEnabled(false);
    }
    ~SearchScope() {
        m_form.Command_OK->setEnabled(true);
        m_form.Command_Retry->setEnabled(true);
        m_form.m_searching = false;
    }
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;

private:
    FormAutoLocate& m_form;
};

FormAutoLocate::FormAutoLocate(Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormAutoLocate"));
    setWindowTitle(DesignCaption);
    setModal(false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    Label_Result = new QLabel(this);
    Label_Result->setObjectName(QStringLiteral("Label_Result"));
    QFont resultFont = Label_Result->font();
    resultFont.setBold(true);
    resultFont.setPointSizeF(resultFont.pointSizeF() * 1.2);
    Label_Result->setFont(resultFont);

    Label_Progress = new CrLfLabel(this);
    Label_Progress->setObjectName(QStringLiteral("Label_Progress"));
    Label_Progress->setWordWrap(true);
    Label_Progress->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    Command_OK = makeButton(QStringLiteral("Command_OK"), QStringLiteral("OK"), this);
    Command_Retry = makeButton(QStringLiteral("Command_Retry"), QStringLiteral("Retry"), this);
    Command_Details =
        makeButton(QStringLiteral("Command_Details"), QStringLiteral("Details >>"), this);

    Text_Status = new CrLfTextBox(this);
    Text_Status->setObjectName(QStringLiteral("Text_Status"));
    Text_Status->setAccessibleName(QStringLiteral("Text_Status"));
    Text_Status->setAccessibleDescription(QStringLiteral("Search log"));
    Text_Status->setReadOnly(true);

    m_portsPanel = new QWidget(this);
    List_RS2321 = makePortList(QStringLiteral("List_RS2321"),
                               QStringLiteral("Serial ports for the calibrator"), m_portsPanel);
    List_RS232S = makePortList(QStringLiteral("List_RS232S"),
                               QStringLiteral("Serial ports for the scanner"), m_portsPanel);
    Check_Scanner = new QCheckBox(QStringLiteral("Use Scanner"), m_portsPanel);
    Check_Scanner->setObjectName(QStringLiteral("Check_Scanner"));
    Check_Scanner->setAccessibleName(QStringLiteral("Use Scanner"));
    Command_Locate4718 =
        makeButton(QStringLiteral("Command_Locate4718"), QStringLiteral("Find 4718"), m_portsPanel);
    // A scanner search is not part of this program: the button is shown and does nothing.
    Command_LocateScanner = makeButton(QStringLiteral("Command_LocateScanner"),
                                       QStringLiteral("Find Scanner"), m_portsPanel);

    auto* texts = new QVBoxLayout;
    texts->addWidget(Label_Result);
    texts->addWidget(Label_Progress, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command_OK);
    buttons->addWidget(Command_Retry);
    buttons->addWidget(Command_Details);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addLayout(texts, 1);
    top->addLayout(buttons);

    auto* ports = new QGridLayout(m_portsPanel);
    ports->setContentsMargins(0, 0, 0, 0);
    ports->addWidget(List_RS2321, 0, 0, 2, 1);
    ports->addWidget(Command_Locate4718, 2, 0);
    ports->addWidget(Check_Scanner, 0, 1);
    ports->addWidget(List_RS232S, 1, 1);
    ports->addWidget(Command_LocateScanner, 2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Text_Status, 1);
    layout->addWidget(m_portsPanel);

    QFont okFont = Command_OK->font();
    okFont.setBold(true);
    Command_OK->setFont(okFont);

    connect(Command_OK, &QPushButton::clicked, this, &FormAutoLocate::Command_OK_Click);
    connect(Command_Retry, &QPushButton::clicked, this, &FormAutoLocate::Command_Retry_Click);
    connect(Command_Details, &QPushButton::clicked, this, &FormAutoLocate::Command_Details_Click);
    connect(Command_Locate4718, &QPushButton::clicked, this,
            &FormAutoLocate::Command_Locate4718_Click);

    UpdateDetailsView();
}

void FormAutoLocate::showEvent(QShowEvent* event) {
    // Showing the window after it was closed loads it afresh, as on first use.
    if (!event->spontaneous() && !m_loaded) Form_Load();
    QDialog::showEvent(event);
}

void FormAutoLocate::done(int result) {
    // Closing unloads the window. A search running under it keeps going to its end (the
    // window is only hidden); the next showing loads the window again.
    m_loaded = false;
    QDialog::done(result);
}

void FormAutoLocate::Form_Load() {
    m_loaded = true;
    setWindowTitle(DesignCaption);
    QFont okFont = Command_OK->font();
    okFont.setBold(true);
    Command_OK->setFont(okFont);
    CentreForm(*this);
    FillPortLists();
}

void FormAutoLocate::SetShowDetails(bool Value) {
    m_showDetails = Value;
    UpdateDetailsView();
}

void FormAutoLocate::UpdateDetailsView() {
    Command_Details->setText(m_showDetails ? QStringLiteral("Details <<")
                                           : QStringLiteral("Details >>"));
    Command_Details->setAccessibleName(Command_Details->text());
    Text_Status->setVisible(m_showDetails);
    m_portsPanel->setVisible(m_showDetails);
    setFixedSize(twipsToPixels(WindowWidthTwips),
                 twipsToPixels(m_showDetails ? DetailsHeightTwips : CompactHeightTwips));
}

void FormAutoLocate::AppendStatusLine(const QString& text) {
    Label_Progress->setCaption(text);
    Text_Status->appendText(text + QStringLiteral("\r\n"));
    m_ctx.clock.processEvents();
}

void FormAutoLocate::AppendFoundLine(const QString& text) {
    m_foundSummary += text + QStringLiteral("\r\n");
}

void FormAutoLocate::FillPortLists() {
    SerialControl& comm = m_ctx.DVM1Comm;
    if (comm.PortOpen()) comm.setPortOpen(false);

    const int dvmPort =
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::DVM1_CommPort));
    const int scannerPort =
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::ScannerCommPort));

    Check_Scanner->setChecked(scannerPort != 0);
    List_RS232S->setEnabled(scannerPort != 0);

    List_RS2321->clear();
    List_RS232S->clear();
    m_ctx.link.LinkFailed = false;

    for (int port = SerialPortTable::FirstPort; port <= SerialPortTable::LastPort; ++port) {
        const bool exists = comm.setCommPort(port) && comm.setPortOpen(true);
        comm.setPortOpen(false);
        if (!exists) continue;

        const QString entry = portListEntry(port);
        const QString device = comm.deviceName();
        auto* dvmItem = new QListWidgetItem(entry, List_RS2321);
        dvmItem->setToolTip(device);
        auto* scannerItem = new QListWidgetItem(entry, List_RS232S);
        scannerItem->setToolTip(device);
        if (port == dvmPort) List_RS2321->setCurrentItem(dvmItem);
        if (port == scannerPort) List_RS232S->setCurrentItem(scannerItem);
    }

    comm.setCommPort(dvmPort);
}

bool FormAutoLocate::Locate_All() {
    if (m_searching) return false;
    bool found = false;
    {
        SearchScope search(*this);
        m_foundSummary.clear();
        Text_Status->setText(QString());
        Label_Result->setText(QStringLiteral("Searching..."));

        AppendStatusLine(QStringLiteral("Checking Serial Ports"));
        FillPortLists();
        m_ctx.clock.processEvents();
        ScanSerialPorts();

        found = !m_foundSummary.isEmpty();
        if (found) {
            Label_Result->setText(QStringLiteral("Instrument Found"));
            Label_Progress->setCaption(m_foundSummary);
        } else {
            Label_Result->setText(QStringLiteral("No Instrument Found"));
            Label_Progress->setCaption(QStringLiteral("No instruments found."));
            QFont okFont = Command_OK->font();
            okFont.setBold(false);
            Command_OK->setFont(okFont);
        }
    }
    Command_OK->setFocus();
    raise();
    return found;
}

void FormAutoLocate::ScanSerialPorts() {
    // The probe asks in the 2600 family's way whatever family the current driver is.
    const std::unique_ptr<IDVM> probe =
        Communication::CreateDriver(m_ctx.link, QStringLiteral("2600"));
    m_ctx.link.LinkFailed = false;
    const BusyCursor hourglass;
    setWindowTitle(QStringLiteral("Automatic 2600 Location"));
    Label_Progress->setCaption(QStringLiteral("Checking Serial Ports"));

    SerialControl& comm = m_ctx.DVM1Comm;
    for (int index = 0; index < List_RS2321->count(); ++index) {
        const int port = portFromListEntry(List_RS2321->item(index)->text());
        // An open port refuses a new number, and the probe would then ask the wrong port.
        if (comm.PortOpen()) comm.setPortOpen(false);
        comm.setCommPort(port);
        probe->SetCommControl(&comm);
        comm.setPortOpen(true);
        // Ends whatever half-typed command the instrument may be holding.
        comm.Output(QStringLiteral("\r"));
        AppendStatusLine(QStringLiteral("Checking Port ") + QString::number(port));
        const QString reply = trimBlanks(probe->Identify());
        comm.setPortOpen(false);

        if (probe->CheckIdentity(reply)) {
            const QString line = foundLine(reply, port);
            AppendFoundLine(line);
            AppendStatusLine(line);
            m_ctx.settings.write(QString::fromLatin1(SettingsKeys::DVM1_Interface),
                                 QStringLiteral("RS232"));
            m_ctx.settings.write(QString::fromLatin1(SettingsKeys::DVM1_CommPort),
                                 QString::number(port));
            comm.setCommPort(port);
            if (m_ctx.CurrentDriver) {
                m_ctx.CurrentDriver->SetInterfaceType(InterfaceType::RS232);
                m_ctx.CurrentDriver->SetCommControl(&comm);
            }
            return;
        }
        AppendStatusLine(reply.isEmpty() ? QStringLiteral("No Reply")
                                         : QStringLiteral("Reply: ") + reply);
    }

    comm.setCommPort(
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::DVM1_CommPort)));
    AppendStatusLine(QStringLiteral("No Meter Found on serial ports"));
}

void FormAutoLocate::Command_OK_Click() { close(); }

void FormAutoLocate::Command_Retry_Click() { Locate_All(); }

void FormAutoLocate::Command_Details_Click() { SetShowDetails(!m_showDetails); }

void FormAutoLocate::Command_Locate4718_Click() {
    if (m_searching) return;
    SearchScope search(*this);
    ScanSerialPorts();
}
