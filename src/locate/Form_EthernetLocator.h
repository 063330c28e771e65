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
class Form_EthernetLocator : public InstrumentWindow {
    Q_OBJECT
public:
    explicit Form_EthernetLocator(Context& ctx, QWidget* parent = nullptr);
    ~Form_EthernetLocator() override;

    EthernetModuleSetup& setup() { return *m_setup; }

protected:
    void firstShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void Form_Load();
    void Command_BroadcastFind_Click();
    void Command_Select_Click();
    void ListView_Modules_Click();
    void Command_Advanced_Click();
    void Command_SetSerial_Click();
    void Command_SetName_Click();
    void Command_Reboot_Click();
    void Command4_Click();
    void Command7_Click();
    void Command8_Click();
    void Command9_Click();
    void Command5_Click();
    void Command1_Click();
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

    QGroupBox* Frame4;
    QLabel* Label_ActiveIP;
    QLabel* Label_ActiveMAC;
    QLabel* Label_ActivePort;
    QLabel* Label_ActiveName;
    QGroupBox* Frame_Modules;
    QTreeWidget* ListView_Modules;
    QPushButton* Command_BroadcastFind;
    QPushButton* Command_Select;
    QPushButton* Command_Advanced;
    QPushButton* Command_Exit;
    QGroupBox* Frame2;
    QPlainTextEdit* Text1;
    QLineEdit* Text2;
    QLabel* Label3;
    QLineEdit* Text_Debug;
    QGroupBox* Frame_Setup;
    QPushButton* Command_SetSerial;
    QPushButton* Command_SetName;
    QPushButton* Command9;
    QPushButton* Command7;
    QPushButton* Command8;
    QPushButton* Command_Reboot;
    QPushButton* Command4;
    QLineEdit* Text_IP;
    QPushButton* Command5;
    QPushButton* Command1;
};
