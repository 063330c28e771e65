#include "AutoLocateWindow.h"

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

QListWidget* makePortList(const QString& name, const QString& caption, const QString& description,
                          QWidget* parent) {
    auto* list = makeControl<QListWidget>(name, caption, parent);
    list->setAccessibleDescription(description);
    // Room for four ports; the log above gets the rest of the height.
    list->setMaximumHeight(list->fontMetrics().lineSpacing() * 4 + 2 * list->frameWidth() + 4);
    return list;
}
}  // namespace

AutoLocateWindow::AutoLocateWindow(Context& ctx, QWidget* parent)
    : InstrumentWindow(ctx.session, parent, Kind::Modal), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormAutoLocate"));
    setWindowTitle(DesignCaption);
    setModal(false);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setAccessibleName(QStringLiteral("Computer"));
    m_image->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    m_image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_resultLabel = new QLabel(this);
    m_resultLabel->setObjectName(QStringLiteral("Label_Result"));
    QFont resultFont = m_resultLabel->font();
    resultFont.setBold(true);
    resultFont.setPointSizeF(resultFont.pointSizeF() * 1.2);
    m_resultLabel->setFont(resultFont);

    m_progressLabel = new CrLfLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("Label_Progress"));
    m_progressLabel->setWordWrap(true);
    m_progressLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_ok = makeButton(QStringLiteral("Command_OK"), QStringLiteral("OK"), this);
    m_retry = makeButton(QStringLiteral("Command_Retry"), QStringLiteral("Retry"), this);
    m_details =
        makeButton(QStringLiteral("Command_Details"), QStringLiteral("Details >>"), this);
    // A search uses what it finds for this run only: the link of the next start changes when
    // the technician says so here.
    m_keepPort =
        makeButton(QStringLiteral("Command_KeepPort"), QStringLiteral("Keep This Port"), this);
    m_keepPort->setToolTip(QStringLiteral("Use the port found again at the next start"));
    m_keepPort->setEnabled(false);
    m_keepPort->setVisible(false);

    m_statusText = new CrLfTextBox(this);
    m_statusText->setObjectName(QStringLiteral("Text_Status"));
    m_statusText->setAccessibleName(QStringLiteral("Search Log"));
    m_statusText->setAccessibleDescription(QStringLiteral("Search log"));
    m_statusText->setReadOnly(true);

    m_portsPanel = new QWidget(this);
    m_rs2321List = makePortList(QStringLiteral("List_RS2321"), QStringLiteral("Calibrator Ports"),
                                QStringLiteral("Serial ports for the calibrator"), m_portsPanel);
    m_rs232sList = makePortList(QStringLiteral("List_RS232S"), QStringLiteral("Scanner Ports"),
                                QStringLiteral("Serial ports for the scanner"), m_portsPanel);
    m_scannerCheck = new QCheckBox(QStringLiteral("Use Scanner"), m_portsPanel);
    m_scannerCheck->setObjectName(QStringLiteral("Check_Scanner"));
    m_scannerCheck->setAccessibleName(QStringLiteral("Use Scanner"));
    m_locate4718 =
        makeButton(QStringLiteral("Command_Locate4718"), QStringLiteral("Find 4718"), m_portsPanel);
    // A scanner search is not part of this program: the button is shown and does nothing.
    m_locateScanner = makeButton(QStringLiteral("Command_LocateScanner"),
                                 QStringLiteral("Find Scanner"), m_portsPanel);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_resultLabel);
    texts->addWidget(m_progressLabel, 1);
    texts->addWidget(m_keepPort, 0, Qt::AlignLeft);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_details);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_image);
    top->addLayout(texts, 1);
    top->addLayout(buttons);

    auto* ports = new QGridLayout(m_portsPanel);
    ports->setContentsMargins(0, 0, 0, 0);
    ports->addWidget(m_rs2321List, 0, 0, 2, 1);
    ports->addWidget(m_locate4718, 2, 0);
    ports->addWidget(m_scannerCheck, 0, 1);
    ports->addWidget(m_rs232sList, 1, 1);
    ports->addWidget(m_locateScanner, 2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_statusText, 1);
    layout->addWidget(m_portsPanel);

    // Enter reads the result and closes, as OK does; OK waits while a search runs, and so does
    // Enter.
    m_ok->setDefault(true);
    QFont okFont = m_ok->font();
    okFont.setBold(true);
    m_ok->setFont(okFont);

    connect(m_ok, &QPushButton::clicked, this, &AutoLocateWindow::onOkClicked);
    connect(m_retry, &QPushButton::clicked, this, &AutoLocateWindow::onRetryClicked);
    connect(m_details, &QPushButton::clicked, this, &AutoLocateWindow::onDetailsClicked);
    connect(m_locate4718, &QPushButton::clicked, this,
            &AutoLocateWindow::onLocate4718Clicked);
    connect(m_keepPort, &QPushButton::clicked, this,
            &AutoLocateWindow::onKeepPortClicked);

    // OK, Retry and Find 4718 wait while any window's operation runs: a second search would
    // take the ports from the running one.
    for (QWidget* button : {m_ok, m_retry, m_locate4718})
        addOperationControl(button);

    UpdateDetailsView();
}

void AutoLocateWindow::showEvent(QShowEvent* event) {
    // Showing the window after it was closed loads it afresh, as on first use.
    if (!event->spontaneous() && !m_loaded) onLoad();
    InstrumentWindow::showEvent(event);
}

void AutoLocateWindow::done(int result) {
    // Closing unloads the window; the next showing loads it again. A search running under it
    // stops at its next port: the technician has left, and a port taken then would change
    // the link behind the technician's back. The window hides at once rather than waiting for
    // the search: the main window keeps it, so nothing runs on in a deleted window.
    m_loaded = false;
    m_ctx.session.requestStop(this);
    QDialog::done(result);
}

void AutoLocateWindow::onLoad() {
    m_loaded = true;
    setWindowTitle(DesignCaption);
    QFont okFont = m_ok->font();
    okFont.setBold(true);
    m_ok->setFont(okFont);
    CentreForm(*this);
    // Listing opens and closes every port, the current driver's too: never under an exchange.
    if (Operation op = m_ctx.session.begin(this)) FillPortLists();
}

void AutoLocateWindow::SetShowDetails(bool Value) {
    m_showDetails = Value;
    UpdateDetailsView();
}

void AutoLocateWindow::UpdateDetailsView() {
    m_details->setText(m_showDetails ? QStringLiteral("Details <<")
                                           : QStringLiteral("Details >>"));
    m_details->setAccessibleName(m_details->text());
    m_statusText->setVisible(m_showDetails);
    m_portsPanel->setVisible(m_showDetails);
    setFixedSize(twipsToPixels(WindowWidthTwips),
                 twipsToPixels(m_showDetails ? DetailsHeightTwips : CompactHeightTwips));
}

void AutoLocateWindow::AppendStatusLine(const QString& text) {
    m_progressLabel->setCaption(text);
    m_statusText->appendText(text + QStringLiteral("\r\n"));
}

void AutoLocateWindow::AppendFoundLine(const QString& text) {
    m_foundSummary += text + QStringLiteral("\r\n");
}

void AutoLocateWindow::FillPortLists() {
    const int dvmPort =
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::DVM1_CommPort));
    const int scannerPort =
        storedPortNumber(m_ctx.settings, QString::fromLatin1(SettingsKeys::ScannerCommPort));

    m_scannerCheck->setChecked(scannerPort != 0);
    m_rs232sList->setEnabled(scannerPort != 0);

    m_rs2321List->clear();
    m_rs232sList->clear();
    m_ctx.link.LinkFailed = false;

    for (const SerialPortEntry& entry : listSerialPorts(m_ctx.DVM1Comm, dvmPort)) {
        QListWidgetItem* dvmItem = addPortItem(*m_rs2321List, entry);
        QListWidgetItem* scannerItem = addPortItem(*m_rs232sList, entry);
        if (entry.port == dvmPort) m_rs2321List->setCurrentItem(dvmItem);
        if (entry.port == scannerPort) m_rs232sList->setCurrentItem(scannerItem);
    }
}

QCoro::Task<bool> AutoLocateWindow::locateAll() {
    bool found = false;
    {
        Operation op = m_ctx.session.begin(this);
        if (!op) co_return false;
        m_foundSummary.clear();
        m_foundPort.reset();
        updateKeepPort();
        m_statusText->setText(QString());
        m_resultLabel->setText(QStringLiteral("Searching..."));

        AppendStatusLine(QStringLiteral("Checking Serial Ports"));
        FillPortLists();
        co_await ScanSerialPorts(op);

        if (op.stopRequested()) {
            // No verdict for a search the technician walked away from.
            m_resultLabel->clear();
            m_progressLabel->setCaption(QString());
            co_return false;
        }
        found = !m_foundSummary.isEmpty();
        if (found) {
            m_resultLabel->setText(QStringLiteral("Instrument Found"));
            m_progressLabel->setCaption(m_foundSummary);
        } else {
            m_resultLabel->setText(QStringLiteral("No Instrument Found"));
            m_progressLabel->setCaption(QStringLiteral("No instruments found."));
            QFont okFont = m_ok->font();
            okFont.setBold(false);
            m_ok->setFont(okFont);
        }
    }
    // Only now that the operation is over is OK enabled again and able to take the focus.
    m_ok->setFocus();
    raise();
    co_return found;
}

QCoro::Task<> AutoLocateWindow::ScanSerialPorts(Operation& op) {
    AutoLocateSearch search(m_ctx);
    connect(&search, &AutoLocateSearch::found, this, &AutoLocateWindow::AppendFoundLine);
    connect(&search, &AutoLocateSearch::progress, this, &AutoLocateWindow::AppendStatusLine);
    const BusyCursor hourglass;
    setWindowTitle(QStringLiteral("Automatic 2600 Location"));
    m_progressLabel->setCaption(QStringLiteral("Checking Serial Ports"));
    // The ports as listed now: showing the window again lists them afresh, and the search
    // keeps to what it started with.
    const QList<int> ports = listedPorts(*m_rs2321List);
    const std::optional<int> port = co_await search.run(op, ports);
    if (port) m_foundPort = port;
    updateKeepPort();
}

void AutoLocateWindow::updateKeepPort() {
    // Shown only while there is something to keep: a port found that is not the stored one.
    const bool offered = m_foundPort && !AutoLocateSearch::isStoredPort(m_ctx, *m_foundPort);
    m_keepPort->setEnabled(offered);
    m_keepPort->setVisible(offered);
}

void AutoLocateWindow::onKeepPortClicked() {
    if (!m_foundPort) return;
    AutoLocateSearch::storeFoundPort(m_ctx, *m_foundPort);
    updateKeepPort();
}

void AutoLocateWindow::onOkClicked() { close(); }

void AutoLocateWindow::onRetryClicked() { locateAll(); }

void AutoLocateWindow::onDetailsClicked() { SetShowDetails(!m_showDetails); }

void AutoLocateWindow::onLocate4718Clicked() { locate4718(); }

QCoro::Task<> AutoLocateWindow::locate4718() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await ScanSerialPorts(op);
}
