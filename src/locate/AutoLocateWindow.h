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
class AutoLocateWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit AutoLocateWindow(Context& ctx, QWidget* parent = nullptr);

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
    void onOkClicked();
    void onRetryClicked();
    void onDetailsClicked();
    void onLocate4718Clicked();
    void onKeepPortClicked();

private:
    void onLoad();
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

    QLabel* m_image;
    QLabel* m_resultLabel;
    CrLfLabel* m_progressLabel;
    QPushButton* m_ok;
    QPushButton* m_retry;
    QPushButton* m_details;
    QPushButton* m_keepPort;
    CrLfTextBox* m_statusText;
    QListWidget* m_rs2321List;
    QListWidget* m_rs232sList;
    QCheckBox* m_scannerCheck;
    QPushButton* m_locate4718;
    QPushButton* m_locateScanner;
    QWidget* m_portsPanel;
};
