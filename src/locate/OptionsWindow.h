#pragma once

#include "windows/InstrumentWindow.h"

#include "drivers/InstrumentSession.h"

class LocateSearch;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
struct Context;

// The link options window ("Options"): serial port or GPIB address of the instrument DVM1. Lists
// the serial ports that open, finds an instrument on them or on the GPIB bus, moves an instrument
// to another GPIB address, and on OK stores the choice and applies it to the current driver.
// Modal; the main window opens it from "Configure Serial / GPIB" and the "&Options" menu.
class OptionsWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit OptionsWindow(Context& ctx, QWidget* parent = nullptr);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onDvm1InterfaceOptionClicked(int Index);
    void onDvm1LocateClicked(int Index);
    void onSetGpibClicked();
    void onOkClicked();
    void onCancelClicked();

private:
    void onLoad();
    void ListSerialPorts();
    // Each runs as this window's operation (refused, nothing done, while any operation runs).
    // Cancel meanwhile goes to the search; the window closes once the search has unwound.
    QCoro::Task<> locateOnSerialPorts();
    QCoro::Task<> locateOnGpib();
    QCoro::Task<> changeGpibAddress();
    // The search ended: the window closes now when Cancel was pressed during it.
    void searchEnded(const LocateSearch& search);
    bool gpibSelected() const;

    Context& m_ctx;
    bool m_loaded = false;
    // The search this window's operation runs, while it runs: where Cancel goes.
    LocateSearch* m_search = nullptr;

    QGroupBox* m_dvmFrame;
    QComboBox* m_dvm1Combo;
    QRadioButton* m_dvm1InterfaceOption[2];
    QPushButton* m_dvm1Locate;
    QGroupBox* m_rs2321Frame;
    QListWidget* m_rs2321List;
    QGroupBox* m_gpib1Frame;
    QComboBox* m_gpib1Combo;
    QComboBox* m_gpibNewAddressCombo;
    QPushButton* m_setGpib;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
