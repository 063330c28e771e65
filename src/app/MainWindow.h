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
class AutoLocateWindow;
class ProgressDialog;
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
class MainWindow : public QMainWindow, public ActivitySink {
    Q_OBJECT
public:
    explicit MainWindow(Context& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Refreshes the connection text and the port panel; called after every link change.
    void UpdateStatusBar();

    void ShowActivity(const QString& replySoFar) override;

    // The progress window that the windows expecting a long reply show.
    ProgressDialog& progressWindow() { return *m_progress; }
    // Created on first use.
    AutoLocateWindow& locateWindow();

    // Panels 1 to 4 of StatusBar1: port state, activity strokes, time, date.
    QString panelText(int panel) const;
    // True once the load (the start-up location) has run to its end.
    bool loaded() const { return m_load == Load::Done; }
    // One button or menu entry for each window this one opens, in the order they are listed.
    QList<QObject*> windowOpeners() const;

signals:
    // The main window closed: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onLoad();

    void onAutolocateClicked();
    void onGetInfoClicked();
    void onSetupPasswordClicked();
    void onSendPasswordClicked();
    void onSendExitPasswordClicked();
    void onRebootClicked();
    void onCloseCommClicked();
    void onExitClicked();
    void onFileExitTriggered();

    void onWipeEepromClicked();
    void onSetupTasksClicked();
    void onStopTasksClicked();
    void onSetDefaultSpecClicked();
    void onSetDefaultUncertClicked();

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
    ProgressDialog* m_progress;
    // The progress window as the windows below the application drive it (Context::progress).
    std::unique_ptr<ProgressWindow> m_progressWindow;
    QPointer<AutoLocateWindow> m_locate;
    std::vector<WindowEntry> m_windows;
    QTimer m_clockTimer;
    OperationButtons* m_operationButtons = nullptr;
    // The load runs once, after the window is first shown.
    enum class Load { NotStarted, Running, Done };
    Load m_load = Load::NotStarted;
    // The window closed while an operation ran: closed() follows once the session is idle.
    QMetaObject::Connection m_closeWhenIdle;

    QGroupBox* m_connectionStatusFrame;
    CrLfTextBox* m_connectionStatusText;
    QPushButton* m_setupSerial;
    QPushButton* m_setupEthernet;
    QPushButton* m_setupUsb;
    QPushButton* m_autolocate;

    QGroupBox* m_infoFrame;
    CrLfTextBox* m_infoText;
    QPushButton* m_getInfo;

    QGroupBox* m_frame2;
    QPushButton* m_adapters;
    QPushButton* m_kvamp;
    QPushButton* m_powerCal;
    QPushButton* m_setOutput;
    QPushButton* m_specifications;

    QGroupBox* FrameAdvSetup;
    QPushButton* m_calFactors;
    QPushButton* m_correctionFactors;
    QPushButton* m_date;

    QGroupBox* FrameExtra;
    QPushButton* m_viewCalHistory;
    QPushButton* m_setupPassword;
    QPushButton* m_sendPassword;
    QPushButton* m_sendExitPassword;
    QPushButton* m_reboot;
    QPushButton* m_closeComm;
    QPushButton* m_wipeEeprom;

    QGroupBox* FrameQuickSetup;
    QCheckBox* m_dateCheck;
    QCheckBox* m_calPasswordCheck;
    QLineEdit* m_userPasswordText;
    QCheckBox* m_clearCalCheck;
    QCheckBox* m_specsCheck;
    QCheckBox* m_uncertsCheck;
    QCheckBox* m_thermocoupleCheck;
    QCheckBox* m_backupCalCheck;
    QPushButton* m_setupTasks;
    QPushButton* m_stopTasks = nullptr;
    QPushButton* m_setDefaultSpec;
    QPushButton* m_setDefaultUncert;
    CrLfTextBox* m_statusText;

    QPushButton* m_exit;

    QAction* m_fileExitAction;
    QAction* m_optionsAction;
    QAction* m_setupCalAction;
    QAction* m_setupSpecificationsAction;
    QAction* m_setupThermocoupleAction;
    QAction* m_setupUncertaintiesAction;
    QAction* m_setupPrtAction;
    QAction* m_viewDriftAction;
    QAction* m_aboutAction;
    QAction* m_communicationLogAction;

    QLabel* m_panels[4];
    QLabel* m_sessionStatus = nullptr;
    // What the running operation last said it was doing; "" when it said nothing yet.
    QString m_operationProgress;
    void refreshSessionStatus();
};
