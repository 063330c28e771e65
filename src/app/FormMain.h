#pragma once

#include "link/LinkState.h"

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class CrLfTextBox;
class FormAutoLocate;
class FormProgress;
class OperationButtons;
class ProgressWindow;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct Context;

// The hub of the program: shows which instrument and link are in use, opens every function
// window, and shows exchange activity in its status bar. Its load runs the automatic location.
class FormMain : public QMainWindow, public ActivitySink {
    Q_OBJECT
public:
    explicit FormMain(Context& ctx, QWidget* parent = nullptr);
    ~FormMain() override;

    // Refreshes the connection text and the port panel; called after every link change.
    void UpdateStatusBar();

    void ShowActivity(const QString& replySoFar) override;

    // The progress window that the windows expecting a long reply show.
    FormProgress& progressWindow() { return *m_progress; }
    // Created on first use.
    FormAutoLocate& locateWindow();

    // Panels 1 to 4 of StatusBar1: port state, activity strokes, time, date.
    QString panelText(int panel) const;
    // True once the load (the start-up location) has run to its end.
    bool loaded() const { return m_load == Load::Done; }

signals:
    // The main window closed: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void Form_Load();

    void Command_Autolocate_Click();
    void Command_GetInfo_Click();
    void Command_SetupPassword_Click();
    void Command_SendPassword_Click();
    void Command_SendExitPassword_Click();
    void Command_Reboot_Click();
    void Command_CloseComm_Click();
    void Command_Exit_Click();
    void MenuFileExit_Click();

    void Command_WipeEEPROM_Click();
    void Command_SetupTasks_Click();
    void Command_SetDefaultSpec_Click();
    void Command_SetDefaultUncert_Click();

    void refreshPortPanel();
    void reportPortLost(int port, const QString& reason);
    void reportLinkProblem(LinkStatus::Error error, const QString& text);
    void refreshClockPanels();

private:
    // The work behind the buttons that talk to the instrument, each one operation.
    QCoro::Task<> load();
    QCoro::Task<> autolocate();
    QCoro::Task<> getInfo();
    QCoro::Task<> enterProtectedMode(bool calibration);
    QCoro::Task<> sendExitPassword();
    QCoro::Task<> reboot();
    QCoro::Task<> wipeEeprom();
    QCoro::Task<> performSetupTasks();

    // The windows this one opens, one entry each: the buttons and menu entries that open it,
    // how it is made, and what opening it needs.
    struct WindowEntry {
        enum Need {
            // Opened only while no operation runs (a link window moves the driver).
            IdleSession = 1,
            // The status bar is brought up to date before the window opens, or after it closes.
            RefreshBefore = 2,
            RefreshAfter = 4,
        };
        QList<QObject*> openers;
        std::function<QWidget*(Context&, QWidget* owner)> make;
        // Modal: a new dialog over this window each time, deleted once closed (and once the
        // operation it may still run has unwound). Modeless: made once, brought forward when
        // opened again.
        bool modal = false;
        int needs = 0;
        QPointer<QWidget> window;
    };
    void registerWindows();
    void openWindow(WindowEntry& entry);
    void buildControls();
    void buildMenus();
    void buildStatusBar();
    void connectControls();
    void showMainStatus(const QString& text);
    void closeOtherWindows();

    Context& m_ctx;
    FormProgress* m_progress;
    // The progress window as the windows below the application drive it (Context::progress).
    std::unique_ptr<ProgressWindow> m_progressWindow;
    QPointer<FormAutoLocate> m_locate;
    std::vector<WindowEntry> m_windows;
    QTimer m_clockTimer;
    OperationButtons* m_operationButtons = nullptr;
    // The load runs once, after the window is first shown.
    enum class Load { NotStarted, Running, Done };
    Load m_load = Load::NotStarted;
    // The window closed while an operation ran: closed() follows once the session is idle.
    QMetaObject::Connection m_closeWhenIdle;

    QGroupBox* Frame_ConnectionStatus;
    CrLfTextBox* Text_ConnectionStatus;
    QPushButton* Command_SetupSerial;
    QPushButton* Command_SetupEthernet;
    QPushButton* Command_SetupUSB;
    QPushButton* Command_Autolocate;

    QGroupBox* Frame_Info;
    CrLfTextBox* Text_Info;
    QPushButton* Command_GetInfo;

    QGroupBox* Frame2;
    QPushButton* Command_Adapters;
    QPushButton* Command_KVAMP;
    QPushButton* Command_PowerCal;
    QPushButton* Command_SetOutput;
    QPushButton* Command_Specifications;

    QGroupBox* FrameAdvSetup;
    QPushButton* Command_CalFactors;
    QPushButton* Command_CorrectionFactors;
    QPushButton* Command_Date;

    QGroupBox* FrameExtra;
    QPushButton* Command_ViewCalHistory;
    QPushButton* Command_SetupPassword;
    QPushButton* Command_SendPassword;
    QPushButton* Command_SendExitPassword;
    QPushButton* Command_Reboot;
    QPushButton* Command_CloseComm;
    QPushButton* Command_WipeEEPROM;

    QGroupBox* FrameQuickSetup;
    QCheckBox* Check_Date;
    QCheckBox* Check_CalPassword;
    QLineEdit* Text_UserPassword;
    QCheckBox* Check_ClearCal;
    QCheckBox* Check_Specs;
    QCheckBox* Check_Uncerts;
    QCheckBox* Check_Thermocouple;
    QCheckBox* Check_BackupCal;
    QPushButton* Command_SetupTasks;
    QPushButton* Command_SetDefaultSpec;
    QPushButton* Command_SetDefaultUncert;
    CrLfTextBox* Text_Status;

    QPushButton* Command_Exit;

    QAction* MenuFileExit;
    QAction* MenuOptionsOptions;
    QAction* MenuSetupCal;
    QAction* MenuSetupSpecifications;
    QAction* MenuSetupThermocouple;
    QAction* MenuSetupUncertainties;
    QAction* MenuSetupPRT;
    QAction* AboutMenu;

    QLabel* m_panels[4];
};
