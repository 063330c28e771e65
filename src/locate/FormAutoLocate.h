#pragma once

#include "windows/InstrumentWindow.h"

#include <optional>

#include "drivers/InstrumentSession.h"

class CrLfLabel;
class CrLfTextBox;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
struct Context;

// Finds a 2600-series calibrator on the serial ports and makes its port the link of the current
// driver for this run; "Keep This Port" stores it as the link of the next start. Modeless; the
// main window opens it at start-up (when the stored link does not answer) and from its
// "Autolocate Calibrator" button.
class FormAutoLocate : public InstrumentWindow {
    Q_OBJECT
public:
    explicit FormAutoLocate(Context& ctx, QWidget* parent = nullptr);

    void SetShowDetails(bool Value);
    bool ShowDetails() const { return m_showDetails; }
    // The whole serial search, as an operation of the instrument session; true when an
    // instrument was found. Refused with false, nothing sent, while any operation runs (other
    // windows have operations of their own, and clicks are handled while one is awaited). Closing
    // the window stops it at its next port: false then, and the link is left as it was.
    QCoro::Task<bool> locateAll();

    QString FoundSummary() const { return m_foundSummary; }
    // The port the last search found, used for this run; stored only by "Keep This Port".
    std::optional<int> foundPort() const { return m_foundPort; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private slots:
    void Command_OK_Click();
    void Command_Retry_Click();
    void Command_Details_Click();
    void Command_Locate4718_Click();
    void Command_KeepPort_Click();

private:
    void Form_Load();
    void AppendStatusLine(const QString& text);
    void AppendFoundLine(const QString& text);
    void FillPortLists();
    QCoro::Task<> ScanSerialPorts(Operation& op);
    QCoro::Task<> locate4718();
    void UpdateDetailsView();
    void updateKeepPort();

    Context& m_ctx;
    QString m_foundSummary;
    std::optional<int> m_foundPort;
    bool m_showDetails = false;
    bool m_loaded = false;

    QLabel* Image1;
    QLabel* Label_Result;
    CrLfLabel* Label_Progress;
    QPushButton* Command_OK;
    QPushButton* Command_Retry;
    QPushButton* Command_Details;
    QPushButton* Command_KeepPort;
    CrLfTextBox* Text_Status;
    QListWidget* List_RS2321;
    QListWidget* List_RS232S;
    QCheckBox* Check_Scanner;
    QPushButton* Command_Locate4718;
    QPushButton* Command_LocateScanner;
    QWidget* m_portsPanel;
};
