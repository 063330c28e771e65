#pragma once

#include <QCoro/QCoroTask>

#include "link/Exchange.h"
#include "windows/InstrumentWindow.h"

class CrLfTextBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class UsbLocator;
struct Context;

// "USB Device Detection": lists the FTDI USB adapters with what answers behind each, and makes
// one of them the instrument's link; an advanced panel holds a small test terminal. Modal; the
// main window opens it from "Configure USB". What it does lives in UsbLocator. Closed while one
// of its operations runs, the window asks it to stop and closes once it has unwound: the window
// may be deleted as soon as it has closed, and the operation must not run on without it.
class Form_USBLocator : public InstrumentWindow {
    Q_OBJECT
public:
    explicit Form_USBLocator(Context& ctx, QWidget* parent = nullptr);

    UsbLocator& locator() { return *m_locator; }

protected:
    void firstShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void Command_Locate_Click();
    void Command_SelectUSB_Click();
    void Command_Autodetect_Click();
    void Command_AutomaticUSB_Click();
    void Command_Advanced_Click();
    void Command_testID_Click();
    void Command1_Click();
    void Command_Clear_Click();
    void Text1_Enter();

private:
    void Form_Load();
    void DisplayActiveUSBModule();
    void showRows();
    void fitHeight();
    QCoro::Task<> listDevices();
    QCoro::Task<> autolocate();
    QCoro::Task<> automaticByAdapterId();
    QCoro::Task<> test(QString command, PacketEnd packetEnd, bool statusText);

    Context& m_ctx;
    UsbLocator* m_locator;

    QGroupBox* Frame4;
    QLabel* Label_ActiveName;
    QLabel* Label_ActiveSerialNumber;
    QGroupBox* Frame_USB;
    QTreeWidget* ListView_USBDevices;
    QPushButton* Command_Locate;
    QPushButton* Command_SelectUSB;
    QPushButton* Command_Autodetect;
    QPushButton* Command_AutomaticUSB;
    QPushButton* Command_Advanced;
    QPushButton* Command_Exit;
    QGroupBox* Frame_Test;
    QLineEdit* Text1;
    CrLfTextBox* Text2;
    QPushButton* Command_testID;
    QPushButton* Command1;
    QPushButton* Command_Clear;
};
