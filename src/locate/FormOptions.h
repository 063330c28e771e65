#pragma once

#include <QDialog>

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
class FormOptions : public QDialog {
    Q_OBJECT
public:
    explicit FormOptions(Context& ctx, QWidget* parent = nullptr);

    // True while Find DMM or Change Address runs.
    bool busy() const { return m_busy; }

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
    class OperationScope;

    void Form_Load();
    void ListSerialPorts();
    void LocateOnSerialPorts();
    void LocateOnGpib();
    // Opens a device at address 1 the way the scan and the address change start, and shows
    // the board failure under the title if there is one. True when the bus can be used.
    bool gpibBoardReady(const QString& title, bool openTwice);
    // Clears the device, writes the text, and reads up to 30 characters when the write went
    // through; the result trimmed of blanks.
    QString askDevice(qint16 device, const QString& text);
    bool gpibSelected() const;

    Context& m_ctx;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_cancelRequested = false;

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
