/*
 * Builds the main window and wires its buttons and menu actions to coroutines, each of which
 * begins an operation on the shared instrument session. It also opens the other windows from a
 * table of entries. The Context is the shared state: the constructor installs this window as the
 * link's activity sink, the status callback, the GPIB program-end hook and the progress window,
 * and the destructor clears them again. Status-bar panels 1 to 4 show the port, activity strokes,
 * time and date. Loading runs once after the first show, and closing emits closed only when the
 * session is idle.
 */
#include "MainWindow.h"

#include "CommunicationLogWindow.h"
#include "ProgressDialog.h"
#include "MainExchanges.h"
#include "MainText.h"
#include "SetupTasks.h"
#include "StartDialog.h"
#include "caldata/CalFactorsWindow.h"
#include "caldata/SpecificationsWindow.h"
#include "caldata/UncertaintiesWindow.h"
#include "caldata/ThermocoupleWindow.h"
#include "caldata/CalHistoryWindow.h"
#include "caldata/GridWindow.h"
#include "caldata/DriftWindow.h"
#include "drivers/Context.h"
#include "drivers/StartUp.h"
#include "link/EthernetLink.h"
#include "locate/AutoLocateWindow.h"
#include "locate/OptionsWindow.h"
#include "locate/UsbLocatorWindow.h"
#include "locate/EthernetLocatorWindow.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/Settings.h"
#include "platform/WindowHelpers.h"
#include "procedures/DateWindow.h"
#include "procedures/CalibratorOutputWindow.h"
#include "procedures/PowerCalWindow.h"
#include "procedures/OutputCorrectionWindow.h"
#include "procedures/KvAmpWindow.h"
#include "windows/OperationButtons.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>

#include <optional>
#include <utility>

namespace {
// Interval of the clock panels' timer in milliseconds, so time and date are redrawn every second.
constexpr int ClockPanelRefreshMs = 1000;

// Factory for a table entry: every window built this way takes the shared Context and this window
// as owner.
template <typename Form>
QWidget* makeWindow(Context& ctx, QWidget* owner) {
    return new Form(ctx, owner);
}

// Lets the Context drive the main window's own ProgressDialog through the ProgressWindow
// interface. Show also raises the dialog so it comes in front of the window that asked.
class ProgressWindowAdapter final : public ProgressWindow {
public:
    explicit ProgressWindowAdapter(ProgressDialog& form) : m_form(form) {}
    void Show() override {
        m_form.show();
        m_form.raise();
    }
    void SetMaxLines(qint16 NewMax) override { m_form.SetMaxLines(NewMax); }
    void SetMaxCharacters(qint16 NewMax) override { m_form.SetMaxCharacters(NewMax); }
    // The one progress window lives as long as the main window; unloading hides it.
    void Unload() override { m_form.hide(); }

private:
    // A reference, so the dialog must outlive the adapter; both are owned by the main window.
    ProgressDialog& m_form;
};
}  // namespace

// The build order matters: registerWindows needs the controls and actions made by the earlier
// build calls, and the openers it collects are added to the operation buttons below.
MainWindow::MainWindow(Context& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QString::fromLatin1(SettingsKeys::ApplicationTitle));

    buildControls();
    buildMenus();
    buildStatusBar();
    connectControls();
    registerWindows();

    // The adapter is handed to the Context as a raw pointer; the destructor removes it again
    // before the unique_ptr frees it.
    m_progress = new ProgressDialog(this);
    m_progressWindow = std::make_unique<ProgressWindowAdapter>(*m_progress);
    m_ctx.progress = m_progressWindow.get();

    // Replies in progress reach ShowActivity through link.activity, and other windows report to
    // the status box through ShowMainStatus.
    m_ctx.link.activity = this;
    m_ctx.ShowMainStatus = [this](const QString& text) { showMainStatus(text); };
    // A refused GPIB registration ends the program the way closing the main window does:
    // every window closed and the settings kept.
    m_ctx.gpib.setProgramEnd([this] { close(); });

    connect(&m_ctx.DVM1Comm, &SerialControl::openChanged, this, &MainWindow::refreshPortPanel);
    connect(&m_ctx.DVM1Comm, &SerialControl::portLost, this, &MainWindow::reportPortLost);
    // A USB adapter, Ethernet module or GPIB device that went away or cannot be reached says so
    // where the serial port's loss is told.
    LinkStatus* ethernet = m_ctx.link.ethernet ? &m_ctx.link.ethernet->linkStatus() : nullptr;
    // The Ethernet entry is null when there is no Ethernet link, and the loop skips it; the USB
    // and GPIB statuses are always connected.
    for (LinkStatus* status : {&m_ctx.link.usbStatus, &m_ctx.gpib.linkStatus(), ethernet}) {
        if (!status) continue;
        connect(status, &LinkStatus::errorOccurred, this, &MainWindow::reportLinkProblem);
    }

    // Everything that talks to the instrument or changes its link waits while an operation
    // runs, in this window as in every other.
    m_operationButtons = new OperationButtons(m_ctx.session, this);
    // The buttons that begin an operation or change the link are disabled by OperationButtons
    // while the session is busy. Exit, Stop Tasks and the two default buttons are not in this
    // list.
    for (QObject* control : std::initializer_list<QObject*>{
             m_autolocate, m_getInfo, m_setupPassword, m_sendPassword,
             m_sendExitPassword, m_reboot, m_closeComm, m_wipeEeprom,
             m_setupTasks})
        m_operationButtons->add(control);
    // Only windows flagged IdleSession wait for the session; the function windows open at any
    // time.
    for (const WindowEntry& entry : m_windows) {
        if (!(entry.needs & WindowEntry::IdleSession)) continue;
        for (QObject* opener : entry.openers) m_operationButtons->add(opener);
    }

    connect(&m_clockTimer, &QTimer::timeout, this, &MainWindow::refreshClockPanels);
    m_clockTimer.start(ClockPanelRefreshMs);
    // Called once here so the panels are filled before the first tick a second later.
    refreshClockPanels();

    InstrumentSession& session = m_ctx.session;
    connect(&session.status(), &SessionStatus::changed, this, &MainWindow::refreshSessionStatus);
    // A start or end of an operation clears the progress text of the previous one before the label
    // is redrawn.
    connect(&session, &InstrumentSession::busyChanged, this, [this] {
        m_operationProgress.clear();
        refreshSessionStatus();
    });
    connect(&session, &InstrumentSession::progressed, this,
            [this](QObject*, const OperationProgress& progress) {
                m_operationProgress = progress.text;
                refreshSessionStatus();
            });
    // Asks the session for the current link's state so the status label is right from the first
    // show.
    session.refreshLink();
    refreshSessionStatus();
}

// Shows the session's own status text when idle, or when this window runs without any progress
// text yet. Otherwise it shows the progress text, or "working", prefixed with the title of the
// owning window when another window holds the session. For example, a window titled Date reporting
// "Sending" gives "Date: Sending".
void MainWindow::refreshSessionStatus() {
    const InstrumentSession& session = m_ctx.session;
    auto* owner = qobject_cast<QWidget*>(session.owner());
    const bool otherWindow = owner && owner != this;
    if (!session.busy() || (!otherWindow && m_operationProgress.isEmpty())) {
        m_sessionStatus->setText(m_ctx.session.status().text());
        return;
    }
    const QString doing =
        m_operationProgress.isEmpty() ? QStringLiteral("working") : m_operationProgress;
    m_sessionStatus->setText(otherWindow ? owner->windowTitle() + QStringLiteral(": ") + doing
                                         : doing);
}

// The activity sink and progress window are cleared only while they still point at this window.
// The lambdas capturing this are always dropped, so nothing calls into a destroyed window.
MainWindow::~MainWindow() {
    if (m_ctx.link.activity == this) m_ctx.link.activity = nullptr;
    m_ctx.ShowMainStatus = nullptr;
    m_ctx.gpib.setProgramEnd(nullptr);
    if (m_ctx.progress == m_progressWindow.get()) m_ctx.progress = nullptr;
}

void MainWindow::connectControls() {
    // Each button is tied to a handler taking no arguments, so clicked's checked flag is dropped.
    const auto onClick = [this](QPushButton* button, void (MainWindow::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(m_autolocate, &MainWindow::onAutolocateClicked);
    onClick(m_getInfo, &MainWindow::onGetInfoClicked);
    onClick(m_setupPassword, &MainWindow::onSetupPasswordClicked);
    onClick(m_sendPassword, &MainWindow::onSendPasswordClicked);
    onClick(m_sendExitPassword, &MainWindow::onSendExitPasswordClicked);
    onClick(m_reboot, &MainWindow::onRebootClicked);
    onClick(m_closeComm, &MainWindow::onCloseCommClicked);
    onClick(m_exit, &MainWindow::onExitClicked);
    onClick(m_wipeEeprom, &MainWindow::onWipeEepromClicked);
    onClick(m_setupTasks, &MainWindow::onSetupTasksClicked);
    onClick(m_stopTasks, &MainWindow::onStopTasksClicked);
    onClick(m_setDefaultSpec, &MainWindow::onSetDefaultSpecClicked);
    onClick(m_setDefaultUncert, &MainWindow::onSetDefaultUncertClicked);

    connect(m_fileExitAction, &QAction::triggered, this, &MainWindow::onFileExitTriggered);
}

// Each entry lists its openers, its factory, whether it is modal and its
// IdleSession/RefreshBefore/RefreshAfter flags. The About entry builds a StartDialog with its OK
// button shown rather than going through makeWindow.
void MainWindow::registerWindows() {
    using Entry = WindowEntry;
    const auto about = [](Context&, QWidget* owner) -> QWidget* {
        auto* form = new StartDialog(owner);
        form->showOKButton();
        return form;
    };
    // The link windows open modal over this one; the function windows modeless.
    m_windows = {
        {{m_setupSerial}, &makeWindow<OptionsWindow>, true,
         Entry::IdleSession | Entry::RefreshAfter},
        {{m_optionsAction}, &makeWindow<OptionsWindow>, true,
         Entry::IdleSession | Entry::RefreshBefore},
        {{m_setupEthernet}, &makeWindow<EthernetLocatorWindow>, true,
         Entry::IdleSession | Entry::RefreshAfter},
        {{m_setupUsb}, &makeWindow<UsbLocatorWindow>, true,
         Entry::IdleSession | Entry::RefreshAfter},
        {{m_aboutAction}, about, true, 0},
        {{m_calFactors, m_setupCalAction}, &makeWindow<CalFactorsWindow>, false, 0},
        {{m_specifications, m_setupSpecificationsAction}, &makeWindow<SpecificationsWindow>,
         false, 0},
        {{m_setupUncertaintiesAction}, &makeWindow<UncertaintiesWindow>, false, 0},
        {{m_setupThermocoupleAction}, &makeWindow<ThermocoupleWindow>, false, 0},
        {{m_viewCalHistory}, &makeWindow<CalHistoryWindow>, false, 0},
        {{m_viewDriftAction}, &makeWindow<DriftWindow>, false, 0},
        {{m_kvamp}, &makeWindow<KvAmpWindow>, false, 0},
        {{m_powerCal}, &makeWindow<PowerCalWindow>, false, 0},
        {{m_correctionFactors}, &makeWindow<OutputCorrectionWindow>, false, 0},
        {{m_setOutput}, &makeWindow<CalibratorOutputWindow>, false, 0},
        {{m_adapters}, &makeWindow<AdapterSetupWindow>, false, 0},
        {{m_date}, &makeWindow<DateWindow>, false, 0},
        {{m_communicationLogAction}, &makeWindow<CommunicationLogWindow>, false, 0},
    };
    // The lambda captures the index rather than a reference, and openWindow receives
    // m_windows[index] itself, so the window it stores there is kept for the next opening.
    for (std::size_t index = 0; index < m_windows.size(); ++index) {
        const auto open = [this, index] { openWindow(m_windows[index]); };
        for (QObject* opener : m_windows[index].openers) {
            // Openers that are neither buttons nor actions are connected to nothing.
            if (auto* button = qobject_cast<QAbstractButton*>(opener))
                connect(button, &QAbstractButton::clicked, this, open);
            else if (auto* action = qobject_cast<QAction*>(opener))
                connect(action, &QAction::triggered, this, open);
        }
    }
}

// Returns one opener per entry, the first listed; it relies on every entry having at least one
// opener.
QList<QObject*> MainWindow::windowOpeners() const {
    QList<QObject*> openers;
    for (const WindowEntry& entry : m_windows) openers << entry.openers.first();
    return openers;
}

// RefreshBefore updates the status bar before the window is made, so the window reads the current
// driver and port.
void MainWindow::openWindow(WindowEntry& entry) {
    if (entry.needs & WindowEntry::RefreshBefore) UpdateStatusBar();
    if (!entry.modal) {
        // A function window exists once: opening it again brings the open one forward.
        if (!entry.window) {
            // Made only when entry.window holds none. Instrument windows get the shared dialogs
            // before they are centred and shown.
            entry.window = entry.make(m_ctx, this);
            if (auto* window = qobject_cast<InstrumentWindow*>(entry.window.data()))
                window->setDialogs(m_ctx.dialogs);
            CentreForm(*entry.window);
        }
        entry.window->show();
        entry.window->raise();
        entry.window->activateWindow();
        return;
    }
    // A modal entry builds a new dialog on every opening; a factory result that is not a QDialog
    // is not shown.
    auto* dialog = qobject_cast<QDialog*>(entry.make(m_ctx, this));
    if (!dialog) return;
    if (auto* window = qobject_cast<InstrumentWindow*>(dialog)) window->setDialogs(m_ctx.dialogs);
    const bool refreshAfter = entry.needs & WindowEntry::RefreshAfter;
    // RefreshAfter shows a link the dialog may have changed. The dialog is not deleted at once but
    // handed to the session, which deletes it once idle.
    connect(dialog, &QDialog::finished, this, [this, dialog, refreshAfter] {
        if (refreshAfter) UpdateStatusBar();
        // A link window closed while its own search runs goes once the search has ended.
        m_ctx.session.deleteWhenIdle(dialog);
    });
    // open() is window-modal and returns at once, so this handler does not block.
    dialog->open();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, and any show after the first never
    // start the load again.
    if (event->spontaneous() || m_load != Load::NotStarted) return;
    m_load = Load::Running;
    CentreForm(*this);
    // The location runs once the window is on screen, so the technician sees the program
    // start before the search holds it up.
    QMetaObject::invokeMethod(this, &MainWindow::onLoad, Qt::QueuedConnection);
}

void MainWindow::onLoad() { load(); }

// The braces end op before the search runs, so the search does not start under this window's
// operation. When no operation could be begun, answered stays false and the search runs.
QCoro::Task<> MainWindow::load() {
    // The link stored last, whichever it is, is used again when the instrument answers on it.
    // Only when it does not does the serial search run; what it finds serves this run, and the
    // search window asks the technician before it becomes the stored link.
    bool answered = false;
    {
        Operation op = m_ctx.session.begin(this);
        if (op && ApplyStoredLink(m_ctx)) answered = co_await StoredLinkAnswers(op);
        // Closed while the instrument was asked: the program is ending, nothing is searched.
        if (op.stopRequested()) co_return;
    }
    if (!answered) {
        AutoLocateWindow& locate = locateWindow();
        locate.show();
        locate.SetShowDetails(false);
        // The window is made and shown before the search, with its details hidden.
        co_await locate.locateAll();
    }

    UpdateStatusBar();
    m_load = Load::Done;
}

// Created once on first use and kept for the rest of the run, so load and autolocate share one
// search window.
AutoLocateWindow& MainWindow::locateWindow() {
    if (!m_locate) {
        m_locate = new AutoLocateWindow(m_ctx, this);
        m_locate->setDialogs(m_ctx.dialogs);
    }
    return *m_locate;
}

void MainWindow::UpdateStatusBar() {
    // With no driver chosen, neither the connection text, the port panel nor the session's link
    // are refreshed.
    if (!m_ctx.CurrentDriver) return;
    m_connectionStatusText->setText(m_ctx.CurrentDriver->description());
    refreshPortPanel();
    m_ctx.session.refreshLink();
}

void MainWindow::refreshPortPanel() {
    const SerialControl& comm = m_ctx.DVM1Comm;
    m_panels[0]->setText(portPanelText(comm.PortOpen(), comm.CommPort()));
    // An open port clears the bar's message, so a report of an earlier loss goes away once the
    // port is reopened.
    if (comm.PortOpen()) statusBar()->clearMessage();
}

void MainWindow::reportPortLost(int port, const QString& reason) {
    refreshPortPanel();
    statusBar()->showMessage(portLostText(port, reason));
}

// Panel 3 takes the short time and panel 4 the short date in the default locale, read from the
// context's clock.
void MainWindow::refreshClockPanels() {
    const QDateTime now = m_ctx.clock.currentDateTime();
    const QLocale locale;
    m_panels[2]->setText(locale.toString(now.time(), QLocale::ShortFormat));
    m_panels[3]->setText(locale.toString(now.date(), QLocale::ShortFormat));
}

// Panels are numbered from 1: panel 2 reads m_panels[1]. Numbers outside 1 to 4 give an empty
// string.
QString MainWindow::panelText(int panel) const {
    if (panel < 1 || panel > 4) return QString();
    return m_panels[panel - 1]->text();
}

void MainWindow::ShowActivity(const QString& replySoFar) {
    // The reply so far reaches the progress dialog only while it is shown; the stroke panel grows
    // on every call.
    if (m_progress->isVisible()) m_progress->ProgressText(replySoFar);
    m_panels[1]->setText(nextActivityStrokes(m_panels[1]->text()));
}

void MainWindow::showMainStatus(const QString& text) {
    m_statusText->setText(text);
    // The status box stays hidden outside a task run; the bar shows the technician the result.
    statusBar()->showMessage(displayLineBreaks(text).trimmed());
}

void MainWindow::onAutolocateClicked() { autolocate(); }

// Any click runs a fresh search. The information is read only when something was found.
QCoro::Task<> MainWindow::autolocate() {
    AutoLocateWindow& locate = locateWindow();
    locate.show();
    locate.SetShowDetails(false);
    const bool found = co_await locate.locateAll();
    // Nothing more is asked once the program is ending.
    if (found && isVisible()) co_await getInfo();
    UpdateStatusBar();
}

void MainWindow::onGetInfoClicked() { getInfo(); }

// The box is emptied before asking, so a failed or stopped read leaves it empty rather than
// showing the last instrument's text.
QCoro::Task<> MainWindow::getInfo() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    m_infoText->setText(QString());
    const std::optional<QString> information =
        co_await MainExchanges::readInformation(op, m_ctx.clock);
    if (information) m_infoText->setText(instrumentInfoText(*information));
}

void MainWindow::onSetupPasswordClicked() { enterProtectedMode(false); }

void MainWindow::onSendPasswordClicked() { enterProtectedMode(true); }

// Refusal messages come from MainExchanges; this coroutine only begins the operation and picks the
// mode.
QCoro::Task<> MainWindow::enterProtectedMode(bool calibration) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    if (calibration) {
        co_await MainExchanges::enterCalibration(op);
    } else {
        co_await MainExchanges::enterSetup(op);
    }
}

void MainWindow::onSendExitPasswordClicked() { sendExitPassword(); }

QCoro::Task<> MainWindow::sendExitPassword() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await MainExchanges::leaveSetup(op);
}

void MainWindow::onRebootClicked() { reboot(); }

QCoro::Task<> MainWindow::reboot() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await MainExchanges::reboot(op);
}

void MainWindow::onCloseCommClicked() {
    // Never under a running exchange: the port is the operation's.
    if (Operation op = m_ctx.session.begin(this)) {
        if (m_ctx.DVM1Comm.PortOpen()) m_ctx.DVM1Comm.setPortOpen(false);
    }
}

void MainWindow::onExitClicked() { close(); }

void MainWindow::onFileExitTriggered() { close(); }

void MainWindow::reportLinkProblem(LinkStatus::Error, const QString& text) {
    refreshPortPanel();
    statusBar()->showMessage(text);
}

// Closing is refused while any visible grid declines its own close.
void MainWindow::closeEvent(QCloseEvent* event) {
    // A grid with edits not yet written asks before it goes; the program ends only once every
    // such window has gone, so no answer is cut off by the program's end.
    bool gridKept = false;
    for (GridWindow* grid : findChildren<GridWindow*>()) {
        if (grid->isVisible() && !grid->close()) gridKept = true;
    }
    if (gridKept) {
        event->ignore();
        return;
    }
    // An adapter open under a running exchange is closed first: the program ends with no
    // handle left to the USB device.
    UsbDeviceRecord& usb = m_ctx.link.CurrentUsbDevice;
    // The handle is closed only when the device is marked in use, has a handle and a USB driver
    // exists. The handle is then zeroed, so it is not closed twice.
    if (usb.InUse && usb.Handle != 0 && m_ctx.link.usb) {
        m_ctx.link.usb->close(usb.Handle);
        usb.Handle = 0;
    }
    closeOtherWindows();
    // The position is saved only while not minimised; a minimised window keeps the last stored
    // position.
    if (!isMinimized()) {
        m_ctx.settings.write(QString::fromLatin1(SettingsKeys::MainLeft), QString::number(x()));
        m_ctx.settings.write(QString::fromLatin1(SettingsKeys::MainTop), QString::number(y()));
    }
    event->accept();
    // An operation of this window stops at its next exchange, leaving any protected mode on
    // its way out; the program ends once nothing holds the session any more, so no window's
    // run is cut off with the instrument in setup mode.
    m_ctx.session.requestStop(this);
    if (!m_ctx.session.busy()) {
        emit closed();
        return;
    }
    // A second close while waiting connects no second handler. std::exchange empties the handle
    // before disconnecting, so a later close can connect again.
    if (m_closeWhenIdle) return;
    m_closeWhenIdle = connect(&m_ctx.session, &InstrumentSession::busyChanged, this,
                              [this](bool busy) {
                                  if (busy) return;
                                  disconnect(std::exchange(m_closeWhenIdle, {}));
                                  emit closed();
                              });
}

// The list is copied before the loop, so windows closing or going away during it do not disturb
// the iteration. Hidden windows are left as they are.
void MainWindow::closeOtherWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible()) window->close();
    }
}

void MainWindow::onWipeEepromClicked() { wipeEeprom(); }

// The hourglass function is passed to SetupTasks, which turns the busy cursor on and off itself.
QCoro::Task<> MainWindow::wipeEeprom() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const std::function<void(bool)> busy = showHourglass;
    co_await SetupTasks::wipeEeprom(op, m_ctx.dialogs, busy);
}

void MainWindow::onSetupTasksClicked() { performSetupTasks(); }

// The ticked boxes and the user password are read once at the start; changing them during the run
// has no effect on it.
QCoro::Task<> MainWindow::performSetupTasks() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    SetupTaskChoice choice;
    choice.date = m_dateCheck->isChecked();
    choice.calPassword = m_calPasswordCheck->isChecked();
    choice.clearCal = m_clearCalCheck->isChecked();
    choice.specs = m_specsCheck->isChecked();
    choice.uncerts = m_uncertsCheck->isChecked();
    choice.thermocouple = m_thermocoupleCheck->isChecked();
    choice.userPassword = m_userPasswordText->text();
    SetupTasks tasks(m_ctx.clock, m_ctx.dialogs, m_ctx.settings,
                     SnapshotStore::in(m_ctx.snapshotFolder));
    tasks.showStatusBox = [this](bool visible) { m_statusText->setVisible(visible); };
    tasks.showStatus = [this](const QString& text) { m_statusText->setText(text); };
    tasks.showBusy = showHourglass;
    // Stop Tasks is enabled again for each run, since a previous stop left it disabled. It is
    // hidden once the run ends, stopped or not.
    m_stopTasks->setEnabled(true);
    m_stopTasks->setVisible(true);
    co_await tasks.run(op, choice);
    m_stopTasks->setVisible(false);
}

// Asks this window's operation to stop at its next exchange. The button is disabled, so further
// clicks send no more requests.
void MainWindow::onStopTasksClicked() {
    m_ctx.session.requestStop(this);
    m_stopTasks->setEnabled(false);
}

// The two default buttons only store a choice in the settings and begin no operation, so they stay
// usable while the session is busy.
void MainWindow::onSetDefaultSpecClicked() {
    SetupTasks::chooseDefaultSpecifications(m_ctx.dialogs, m_ctx.settings);
}

void MainWindow::onSetDefaultUncertClicked() {
    SetupTasks::chooseDefaultUncertainties(m_ctx.dialogs, m_ctx.settings);
}
