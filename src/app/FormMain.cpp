#include "FormMain.h"

#include "FormProgress.h"
#include "MainExchanges.h"
#include "MainText.h"
#include "SetupTasks.h"
#include "StartForm.h"
#include "caldata/FormCalFactors.h"
#include "caldata/FormSpecifications.h"
#include "caldata/FormUncertainties.h"
#include "caldata/Form_Thermocouple.h"
#include "caldata/Form_CalHistory.h"
#include "drivers/Context.h"
#include "drivers/StartUp.h"
#include "link/EthernetLink.h"
#include "locate/FormAutoLocate.h"
#include "locate/FormOptions.h"
#include "locate/Form_USBLocator.h"
#include "locate/Form_EthernetLocator.h"
#include "platform/BusyCursor.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"
#include "platform/Settings.h"
#include "platform/WindowHelpers.h"
#include "procedures/FormDate.h"
#include "procedures/Form_CalibratorOutput.h"
#include "procedures/Form_PowerCal.h"
#include "procedures/Form_OutputCorrection.h"
#include "procedures/Form_kVAmp.h"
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
constexpr int ClockPanelRefreshMs = 1000;

template <typename Form>
QWidget* makeWindow(Context& ctx, QWidget* owner) {
    return new Form(ctx, owner);
}

class ProgressWindowAdapter final : public ProgressWindow {
public:
    explicit ProgressWindowAdapter(FormProgress& form) : m_form(form) {}
    void Show() override {
        m_form.show();
        m_form.raise();
    }
    void SetMaxLines(qint16 NewMax) override { m_form.SetMaxLines(NewMax); }
    void SetMaxCharacters(qint16 NewMax) override { m_form.SetMaxCharacters(NewMax); }
    // The one progress window lives as long as the main window; unloading hides it.
    void Unload() override { m_form.hide(); }

private:
    FormProgress& m_form;
};
}  // namespace

FormMain::FormMain(Context& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QString::fromLatin1(SettingsKeys::ApplicationTitle));

    buildControls();
    buildMenus();
    buildStatusBar();
    connectControls();
    registerWindows();

    m_progress = new FormProgress(this);
    m_progressWindow = std::make_unique<ProgressWindowAdapter>(*m_progress);
    m_ctx.progress = m_progressWindow.get();

    m_ctx.link.activity = this;
    m_ctx.ShowMainStatus = [this](const QString& text) { showMainStatus(text); };
    // A refused GPIB registration ends the program the way closing the main window does:
    // every window closed and the settings kept.
    m_ctx.gpib.setProgramEnd([this] { close(); });

    connect(&m_ctx.DVM1Comm, &SerialControl::openChanged, this, &FormMain::refreshPortPanel);
    connect(&m_ctx.DVM1Comm, &SerialControl::portLost, this, &FormMain::reportPortLost);
    // A USB adapter, Ethernet module or GPIB device that went away or cannot be reached says so
    // where the serial port's loss is told.
    for (LinkStatus* status : {&m_ctx.link.usbStatus, &m_ctx.gpib.linkStatus(),
                               m_ctx.link.ethernet ? &m_ctx.link.ethernet->linkStatus() : nullptr}) {
        if (status) connect(status, &LinkStatus::errorOccurred, this, &FormMain::reportLinkProblem);
    }

    // Everything that talks to the instrument or changes its link waits while an operation
    // runs, in this window as in every other.
    m_operationButtons = new OperationButtons(m_ctx.session, this);
    for (QObject* control : std::initializer_list<QObject*>{
             Command_Autolocate, Command_GetInfo, Command_SetupPassword, Command_SendPassword,
             Command_SendExitPassword, Command_Reboot, Command_CloseComm, Command_WipeEEPROM,
             Command_SetupTasks})
        m_operationButtons->add(control);
    for (const WindowEntry& entry : m_windows) {
        if (!(entry.needs & WindowEntry::IdleSession)) continue;
        for (QObject* opener : entry.openers) m_operationButtons->add(opener);
    }

    connect(&m_clockTimer, &QTimer::timeout, this, &FormMain::refreshClockPanels);
    m_clockTimer.start(ClockPanelRefreshMs);
    refreshClockPanels();
}

FormMain::~FormMain() {
    if (m_ctx.link.activity == this) m_ctx.link.activity = nullptr;
    m_ctx.ShowMainStatus = nullptr;
    m_ctx.gpib.setProgramEnd(nullptr);
    if (m_ctx.progress == m_progressWindow.get()) m_ctx.progress = nullptr;
}

void FormMain::connectControls() {
    const auto onClick = [this](QPushButton* button, void (FormMain::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(Command_Autolocate, &FormMain::Command_Autolocate_Click);
    onClick(Command_GetInfo, &FormMain::Command_GetInfo_Click);
    onClick(Command_SetupPassword, &FormMain::Command_SetupPassword_Click);
    onClick(Command_SendPassword, &FormMain::Command_SendPassword_Click);
    onClick(Command_SendExitPassword, &FormMain::Command_SendExitPassword_Click);
    onClick(Command_Reboot, &FormMain::Command_Reboot_Click);
    onClick(Command_CloseComm, &FormMain::Command_CloseComm_Click);
    onClick(Command_Exit, &FormMain::Command_Exit_Click);
    onClick(Command_WipeEEPROM, &FormMain::Command_WipeEEPROM_Click);
    onClick(Command_SetupTasks, &FormMain::Command_SetupTasks_Click);
    onClick(Command_SetDefaultSpec, &FormMain::Command_SetDefaultSpec_Click);
    onClick(Command_SetDefaultUncert, &FormMain::Command_SetDefaultUncert_Click);

    connect(MenuFileExit, &QAction::triggered, this, &FormMain::MenuFileExit_Click);
}

void FormMain::registerWindows() {
    using Entry = WindowEntry;
    const auto about = [](Context&, QWidget* owner) -> QWidget* {
        auto* form = new StartForm(owner);
        form->showOKButton();
        return form;
    };
    // The link windows open modal over this one; the function windows modeless.
    m_windows = {
        {{Command_SetupSerial}, &makeWindow<FormOptions>, true,
         Entry::IdleSession | Entry::RefreshAfter},
        {{MenuOptionsOptions}, &makeWindow<FormOptions>, true,
         Entry::IdleSession | Entry::RefreshBefore},
        {{Command_SetupEthernet}, &makeWindow<Form_EthernetLocator>, true,
         Entry::IdleSession | Entry::RefreshAfter},
        {{Command_SetupUSB}, &makeWindow<Form_USBLocator>, true,
         Entry::IdleSession | Entry::RefreshAfter},
        {{AboutMenu}, about, true, 0},
        {{Command_CalFactors, MenuSetupCal}, &makeWindow<FormCalFactors>, false, 0},
        {{Command_Specifications, MenuSetupSpecifications}, &makeWindow<FormSpecifications>,
         false, 0},
        {{MenuSetupUncertainties}, &makeWindow<FormUncertainties>, false, 0},
        {{MenuSetupThermocouple}, &makeWindow<Form_Thermocouple>, false, 0},
        {{Command_ViewCalHistory}, &makeWindow<Form_CalHistory>, false, 0},
        {{Command_KVAMP}, &makeWindow<Form_kVAmp>, false, 0},
        {{Command_PowerCal}, &makeWindow<Form_PowerCal>, false, 0},
        {{Command_CorrectionFactors}, &makeWindow<Form_OutputCorrection>, false, 0},
        {{Command_SetOutput}, &makeWindow<Form_CalibratorOutput>, false, 0},
        {{Command_Adapters}, &makeWindow<Form_AdapterSetup>, false, 0},
        {{Command_Date}, &makeWindow<FormDate>, false, 0},
    };
    for (std::size_t index = 0; index < m_windows.size(); ++index) {
        const auto open = [this, index] { openWindow(m_windows[index]); };
        for (QObject* opener : m_windows[index].openers) {
            if (auto* button = qobject_cast<QAbstractButton*>(opener))
                connect(button, &QAbstractButton::clicked, this, open);
            else if (auto* action = qobject_cast<QAction*>(opener))
                connect(action, &QAction::triggered, this, open);
        }
    }
}

void FormMain::openWindow(WindowEntry& entry) {
    if (entry.needs & WindowEntry::RefreshBefore) UpdateStatusBar();
    if (!entry.modal) {
        // A function window exists once: opening it again brings the open one forward.
        if (!entry.window) {
            entry.window = entry.make(m_ctx, this);
            CentreForm(*entry.window);
        }
        entry.window->show();
        entry.window->raise();
        entry.window->activateWindow();
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(entry.make(m_ctx, this));
    if (!dialog) return;
    const bool refreshAfter = entry.needs & WindowEntry::RefreshAfter;
    connect(dialog, &QDialog::finished, this, [this, dialog, refreshAfter] {
        if (refreshAfter) UpdateStatusBar();
        // A link window closed while its own search runs goes once the search has ended.
        m_ctx.session.deleteWhenIdle(dialog);
    });
    dialog->open();
}

void FormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || m_load != Load::NotStarted) return;
    m_load = Load::Running;
    CentreForm(*this);
    // The location runs once the window is on screen, so the technician sees the program
    // start before the search holds it up.
    QMetaObject::invokeMethod(this, &FormMain::Form_Load, Qt::QueuedConnection);
}

void FormMain::Form_Load() { load(); }

QCoro::Task<> FormMain::load() {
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
        FormAutoLocate& locate = locateWindow();
        locate.show();
        locate.SetShowDetails(false);
        co_await locate.locateAll();
    }

    UpdateStatusBar();
    m_load = Load::Done;
}

FormAutoLocate& FormMain::locateWindow() {
    if (!m_locate) m_locate = new FormAutoLocate(m_ctx, this);
    return *m_locate;
}

void FormMain::UpdateStatusBar() {
    if (!m_ctx.CurrentDriver) return;
    Text_ConnectionStatus->setText(m_ctx.CurrentDriver->description());
    refreshPortPanel();
}

void FormMain::refreshPortPanel() {
    const SerialControl& comm = m_ctx.DVM1Comm;
    m_panels[0]->setText(portPanelText(comm.PortOpen(), comm.CommPort()));
    if (comm.PortOpen()) statusBar()->clearMessage();
}

void FormMain::reportPortLost(int port, const QString& reason) {
    refreshPortPanel();
    statusBar()->showMessage(portLostText(port, reason));
}

void FormMain::refreshClockPanels() {
    const QDateTime now = m_ctx.clock.currentDateTime();
    const QLocale locale;
    m_panels[2]->setText(locale.toString(now.time(), QLocale::ShortFormat));
    m_panels[3]->setText(locale.toString(now.date(), QLocale::ShortFormat));
}

QString FormMain::panelText(int panel) const {
    if (panel < 1 || panel > 4) return QString();
    return m_panels[panel - 1]->text();
}

void FormMain::ShowActivity(const QString& replySoFar) {
    if (m_progress->isVisible()) m_progress->ProgressText(replySoFar);
    m_panels[1]->setText(nextActivityStrokes(m_panels[1]->text()));
}

void FormMain::showMainStatus(const QString& text) {
    Text_Status->setText(text);
    // The status box stays hidden outside a task run; the bar shows the technician the result.
    statusBar()->showMessage(displayLineBreaks(text).trimmed());
}

void FormMain::Command_Autolocate_Click() { autolocate(); }

QCoro::Task<> FormMain::autolocate() {
    FormAutoLocate& locate = locateWindow();
    locate.show();
    locate.SetShowDetails(false);
    const bool found = co_await locate.locateAll();
    // Nothing more is asked once the program is ending.
    if (found && isVisible()) co_await getInfo();
    UpdateStatusBar();
}

void FormMain::Command_GetInfo_Click() { getInfo(); }

QCoro::Task<> FormMain::getInfo() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const BusyCursor hourglass;
    Text_Info->setText(QString());
    const std::optional<QString> information =
        co_await MainExchanges::readInformation(op, m_ctx.clock);
    if (information) Text_Info->setText(instrumentInfoText(*information));
}

void FormMain::Command_SetupPassword_Click() { enterProtectedMode(false); }

void FormMain::Command_SendPassword_Click() { enterProtectedMode(true); }

QCoro::Task<> FormMain::enterProtectedMode(bool calibration) {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    if (calibration) {
        co_await MainExchanges::enterCalibration(op);
    } else {
        co_await MainExchanges::enterSetup(op);
    }
}

void FormMain::Command_SendExitPassword_Click() { sendExitPassword(); }

QCoro::Task<> FormMain::sendExitPassword() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await MainExchanges::leaveSetup(op);
}

void FormMain::Command_Reboot_Click() { reboot(); }

QCoro::Task<> FormMain::reboot() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    co_await MainExchanges::reboot(op);
}

void FormMain::Command_CloseComm_Click() {
    // Never under a running exchange: the port is the operation's.
    if (Operation op = m_ctx.session.begin(this)) {
        if (m_ctx.DVM1Comm.PortOpen()) m_ctx.DVM1Comm.setPortOpen(false);
    }
}

void FormMain::Command_Exit_Click() { close(); }

void FormMain::MenuFileExit_Click() { close(); }

void FormMain::reportLinkProblem(LinkStatus::Error, const QString& text) {
    refreshPortPanel();
    statusBar()->showMessage(text);
}

void FormMain::closeEvent(QCloseEvent* event) {
    // An adapter open under a running exchange is closed first: the program ends with no
    // handle left to the USB device.
    UsbDeviceRecord& usb = m_ctx.link.CurrentUsbDevice;
    if (usb.InUse && usb.Handle != 0 && m_ctx.link.usb) {
        m_ctx.link.usb->close(usb.Handle);
        usb.Handle = 0;
    }
    closeOtherWindows();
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
    if (m_closeWhenIdle) return;
    m_closeWhenIdle = connect(&m_ctx.session, &InstrumentSession::busyChanged, this,
                              [this](bool busy) {
                                  if (busy) return;
                                  disconnect(std::exchange(m_closeWhenIdle, {}));
                                  emit closed();
                              });
}

void FormMain::closeOtherWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible()) window->close();
    }
}

void FormMain::Command_WipeEEPROM_Click() { wipeEeprom(); }

QCoro::Task<> FormMain::wipeEeprom() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    const std::function<void(bool)> busy = showHourglass;
    co_await SetupTasks::wipeEeprom(op, m_ctx.dialogs, busy);
}

void FormMain::Command_SetupTasks_Click() { performSetupTasks(); }

QCoro::Task<> FormMain::performSetupTasks() {
    Operation op = m_ctx.session.begin(this);
    if (!op) co_return;
    SetupTaskChoice choice;
    choice.date = Check_Date->isChecked();
    choice.calPassword = Check_CalPassword->isChecked();
    choice.clearCal = Check_ClearCal->isChecked();
    choice.specs = Check_Specs->isChecked();
    choice.uncerts = Check_Uncerts->isChecked();
    choice.thermocouple = Check_Thermocouple->isChecked();
    choice.userPassword = Text_UserPassword->text();
    SetupTasks tasks(m_ctx.clock, m_ctx.dialogs, m_ctx.settings,
                     SnapshotStore::in(m_ctx.snapshotFolder));
    tasks.showStatusBox = [this](bool visible) { Text_Status->setVisible(visible); };
    tasks.showStatus = [this](const QString& text) { Text_Status->setText(text); };
    tasks.showBusy = showHourglass;
    co_await tasks.run(op, choice);
}

void FormMain::Command_SetDefaultSpec_Click() {
    SetupTasks::chooseDefaultSpecifications(m_ctx.dialogs, m_ctx.settings);
}

void FormMain::Command_SetDefaultUncert_Click() {
    SetupTasks::chooseDefaultUncertainties(m_ctx.dialogs, m_ctx.settings);
}
