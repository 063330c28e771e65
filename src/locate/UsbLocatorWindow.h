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
class UsbLocatorWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit UsbLocatorWindow(Context& ctx, QWidget* parent = nullptr);

    UsbLocator& locator() { return *m_locator; }

protected:
    void firstShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onLocateClicked();
    void onSelectUsbClicked();
    void onAutodetectClicked();
    void onAutomaticUsbClicked();
    void onAdvancedClicked();
    void onTestIdClicked();
    void onCommand1Clicked();
    void onClearClicked();
    void Text1_Enter();

private:
    void onLoad();
    void DisplayActiveUSBModule();
    void showRows();
    void fitHeight();
    QCoro::Task<> listDevices();
    QCoro::Task<> autolocate();
    QCoro::Task<> automaticByAdapterId();
    QCoro::Task<> test(QString command, PacketEnd packetEnd, bool statusText);

    Context& m_ctx;
    UsbLocator* m_locator;

    QGroupBox* m_frame4;
    QLabel* m_activeNameLabel;
    QLabel* m_activeSerialNumberLabel;
    QGroupBox* m_usbFrame;
    QTreeWidget* m_usbDevicesList;
    QPushButton* m_locate;
    QPushButton* m_selectUsb;
    QPushButton* m_autodetect;
    QPushButton* m_automaticUsb;
    QPushButton* m_advanced;
    QPushButton* m_exit;
    QGroupBox* m_testFrame;
    QLineEdit* m_text1;
    CrLfTextBox* m_text2;
    QPushButton* m_testId;
    QPushButton* m_command1;
    QPushButton* m_clear;
};
