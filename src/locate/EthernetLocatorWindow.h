#pragma once

#include <QCoro/QCoroTask>

#include "windows/InstrumentWindow.h"

class EthernetModuleSetup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
struct Context;

// "Ethernet-Serial Setup": finds the instrument's Ethernet modules, chooses one as the link and
// configures it. A view over EthernetModuleSetup; every action runs as a session operation.
// Closed while one runs, the window asks it to stop and closes once it has unwound: the
// window may be deleted as soon as it has closed, and the action must not run on without it.
class EthernetLocatorWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit EthernetLocatorWindow(Context& ctx, QWidget* parent = nullptr);
    ~EthernetLocatorWindow() override;

    EthernetModuleSetup& setup() { return *m_setup; }

protected:
    void firstShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onLoad();
    void onBroadcastFindClicked();
    void onSelectClicked();
    void onModulesListClicked();
    void onAdvancedClicked();
    void onSetSerialClicked();
    void onSetNameClicked();
    void onRebootClicked();
    void onCommand4Clicked();
    void onCommand7Clicked();
    void onCommand8Clicked();
    void onCommand9Clicked();
    void onCommand5Clicked();
    void onCommand1Clicked();
    void Text2_Enter();

private:
    void DisplayActiveEthernetModule();
    void listModules();
    void select(int index);
    QCoro::Task<> findModules();
    QCoro::Task<> initialiseModule();
    QCoro::Task<> setupDeviceName();
    QCoro::Task<> reboot();
    QCoro::Task<> setIp();
    QCoro::Task<> setDhcp(bool on);
    QCoro::Task<> getIp();
    QCoro::Task<> flashStatusLeds();
    QCoro::Task<> testCommunication();

    Context& m_ctx;
    EthernetModuleSetup* m_setup;

    QGroupBox* m_frame4;
    QLabel* m_activeIpLabel;
    QLabel* m_activeMacLabel;
    QLabel* m_activePortLabel;
    QLabel* m_activeNameLabel;
    QGroupBox* m_modulesFrame;
    QTreeWidget* m_modulesList;
    QPushButton* m_broadcastFind;
    QPushButton* m_select;
    QPushButton* m_advanced;
    QPushButton* m_exit;
    QGroupBox* m_frame2;
    QPlainTextEdit* m_text1;
    QLineEdit* m_text2;
    QLabel* m_label3;
    QLineEdit* m_debugText;
    QGroupBox* m_setupFrame;
    QPushButton* m_setSerial;
    QPushButton* m_setName;
    QPushButton* m_command9;
    QPushButton* m_command7;
    QPushButton* m_command8;
    QPushButton* m_reboot;
    QPushButton* m_command4;
    QLineEdit* m_ipText;
    QPushButton* m_command5;
    QPushButton* m_command1;
};
