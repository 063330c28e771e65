#include "FormAutoLocate.h"

#include "PortEntries.h"
#include "PortList.h"
#include "SerialPorts.h"
#include "SerialSearches.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/WindowHelpers.h"
#include "windows/Controls.h"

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

QListWidget* makePortList(const QString& name, const QString& description, QWidget* parent) {
    auto* list = makeControl<QListWidget>(name, name, parent);
    list->setAccessibleDescription(description);
    // Room for four ports; the log above gets the rest of the height.
    list->setMaximumHeight(list->fontMetrics().lineSpacing() * 4 + 2 * list->frameWidth() + 4);
    return list;
}
}  // namespace

FormAutoLocate::FormAutoLocate(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal), m_ctx(ctx) {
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
    // A search uses what it finds for this run only: the link of the next start changes when
    // the technician says so here.
    Command_KeepPort =
        makeButton(QStringLiteral("Command_KeepPort"), QStringLiteral("Keep This Port"), this);
    Command_KeepPort->setToolTip(QStringLiteral("Use the port found again at the next start"));
    Command_KeepPort->setEnabled(false);
    Command_KeepPort->setVisible(false);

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
    texts->addWidget(Command_KeepPort, 0, Qt::AlignLeft);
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
    connect(Command_KeepPort, &QPushButton::clicked, this,
            &FormAutoLocate::Command_KeepPort_Click);

    // OK, Retry and Find 4718 wait while any window's operation runs: a second search would
    // take the ports from the running one.
    for (QWidget* button : {Command_OK, Command_Retry, Command_Locate4718})
        addOperationControl(button);

    UpdateDetailsView();
}

void FormAutoLocate::showEvent(QShowEvent* event) {
    // Showing the window after it was closed loads it afresh, as on first use.
    if (!event->spontaneous() && !m_loaded) Form_Load();
    InstrumentWindow::showEvent(event);
}

void FormAutoLocate::done(int result) {
    // Closing unloads the window; the next showing loads it again. A search running under it
    // stops at its next port: the technician has left, and a port taken then would change
    // the link behind the technician's back. The window hides at once rather than waiting for
    // the search: the main window keeps it, so nothing runs on in a deleted window.
    m_loaded = false;
    m_ctx.session.requestStop(this);
    QDialog::done(result);
}

void FormAutoLocate::Form_Load() {
    m_loaded = true;
    setWindowTitle(DesignCaption);
    QFont okFont = Command_OK->font();
    okFont.setBold(true);
    Command_OK->setFont(okFont);
    CentreForm(*this);
    // Listing opens and closes every port, the current driver's too: never under an exchange.
    if (Operation op = m_ctx.session.begin(this)) FillPortLists();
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
}

void FormAutoLocate::AppendFoundLine(const QString& text) {
    m_foundSummary += text + QStringLiteral("\r\n");
}

void FormAutoLocate::FillPortLists() {
    const int dvmPort =
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::DVM1_CommPort));
    const int scannerPort =
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::ScannerCommPort));

    Check_Scanner->setChecked(scannerPort != 0);
    List_RS232S->setEnabled(scannerPort != 0);

    List_RS2321->clear();
    List_RS232S->clear();
    m_ctx.link.LinkFailed = false;

    for (const SerialPortEntry& entry : listSerialPorts(m_ctx.DVM1Comm, dvmPort)) {
        QListWidgetItem* dvmItem = addPortItem(*List_RS2321, entry);
        QListWidgetItem* scannerItem = addPortItem(*List_RS232S, entry);
        if (entry.port == dvmPort) List_RS2321->setCurrentItem(dvmItem);
        if (entry.port == scannerPort) List_RS232S->setCurrentItem(scannerItem);
    }
}

QCoro::Task<bool> FormAutoLocate::locateAll() {
    bool found = false;
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return false;
        m_foundSummary.clear();
        m_foundPort.reset();
        updateKeepPort();
        Text_Status->setText(QString());
        Label_Result->setText(QStringLiteral("Searching..."));

        AppendStatusLine(QStringLiteral("Checking Serial Ports"));
        FillPortLists();
        co_await ScanSerialPorts(op);

        if (op.stopRequested()) {
            // No verdict for a search the technician walked away from.
            Label_Result->clear();
            Label_Progress->setCaption(QString());
            co_return false;
        }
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
    // Only now that the operation is over is OK enabled again and able to take the focus.
    Command_OK->setFocus();
    raise();
    co_return found;
}

QCoro::Task<> FormAutoLocate::ScanSerialPorts(Operation& op) {
    AutoLocateSearch search(m_ctx);
    connect(&search, &AutoLocateSearch::found, this, &FormAutoLocate::AppendFoundLine);
    connect(&search, &AutoLocateSearch::progress, this, &FormAutoLocate::AppendStatusLine);
    const BusyCursor hourglass;
    setWindowTitle(QStringLiteral("Automatic 2600 Location"));
    Label_Progress->setCaption(QStringLiteral("Checking Serial Ports"));
    // The ports as listed now: showing the window again lists them afresh, and the search
    // keeps to what it started with.
    const QList<int> ports = listedPorts(*List_RS2321);
    const std::optional<int> port = co_await search.run(op, ports);
    if (port) m_foundPort = port;
    updateKeepPort();
}

void FormAutoLocate::updateKeepPort() {
    // Shown only while there is something to keep: a port found that is not the stored one.
    const bool offered = m_foundPort && !AutoLocateSearch::isStoredPort(m_ctx, *m_foundPort);
    Command_KeepPort->setEnabled(offered);
    Command_KeepPort->setVisible(offered);
}

void FormAutoLocate::Command_KeepPort_Click() {
    if (!m_foundPort) return;
    AutoLocateSearch::storeFoundPort(m_ctx, *m_foundPort);
    updateKeepPort();
}

void FormAutoLocate::Command_OK_Click() { close(); }

void FormAutoLocate::Command_Retry_Click() { locateAll(); }

void FormAutoLocate::Command_Details_Click() { SetShowDetails(!m_showDetails); }

void FormAutoLocate::Command_Locate4718_Click() { locate4718(); }

QCoro::Task<> FormAutoLocate::locate4718() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await ScanSerialPorts(op);
}
