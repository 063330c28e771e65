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
class FormOptions : public InstrumentWindow {
    Q_OBJECT
public:
    explicit FormOptions(Context& ctx, QWidget* parent = nullptr);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void Option_DVM1_Interface_Click(int Index);
    void Command_DVM1_Locate_Click(int Index);
    void Command_SetGPIB_Click();
    void Command_OK_Click();
    void Command_Cancel_Click();

private:
    void Form_Load();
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

    QGroupBox* Frame_DVMa;
    QComboBox* Combo_DVM1;
    QRadioButton* Option_DVM1_Interface[2];
    QPushButton* Command_DVM1_Locate;
    QGroupBox* Frame_RS2321;
    QListWidget* List_RS2321;
    QGroupBox* Frame_GPIB1;
    QComboBox* Combo_GPIB1;
    QComboBox* Combo_GPIB_NewAddress;
    QPushButton* Command_SetGPIB;
    QPushButton* Command_OK;
    QPushButton* Command_Cancel;
};
