#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include "platform/Clock.h"

#include <QCoro/QCoroTask>

#include "drivers/InstrumentSession.h"

#include <functional>
#include <optional>

class Dialogs;
class OperationButtons;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

// A window that works the instrument through the session, whatever it shows. Its operation
// buttons are off while any window's operation runs (Exit and Cancel stay usable), it is never
// deleted under an operation of its own, and it has a status line for what an operation ended
// with.
//
// A modeless window is a window of its own beside the main window: closing it hides it at once
// and it is deleted once its operation has ended. A modal window is opened by someone who deletes
// it as soon as it has closed: closed while its operation runs, it asks that operation to stop and
// stays up until it has unwound, so the operation never runs on without its window. Either kind,
// given the program's dialogs, first asks whether to stop what it is doing.
//
// At its bottom every window shows how far its operation has come, with Stop, and the status
// line: the link, the instrument's mode and how the last operation ended.
class InstrumentWindow : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Modeless, Modal };

    InstrumentWindow(InstrumentSession& session, QWidget* parent, Kind kind);

    // The line at the bottom of the window: the session's link, mode and last result.
    QLabel* statusLine() const { return m_statusLine; }
    // What the operation is doing ("Reading range 37 of 149 — 2V DC"), shown while it runs.
    QLabel* progressText() const { return m_progressText; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QPushButton* stopButton() const { return m_stop; }
    // "OUTPUT ON", shown while the program has the instrument's output on.
    QLabel* outputOnIndicator() const { return m_outputOn; }

    // The dialogs that ask before an operation is stopped by closing the window; without them
    // a close stops it at once.
    void setDialogs(Dialogs& dialogs) { m_dialogs = &dialogs; }
    void showOutputOn(bool on);

signals:
    // The window is closing, before it goes: an output it switched on goes to standby first.
    void windowClosing();
    // Shown, the first time or again before it was unloaded.
    void windowShown();

public slots:
    void done(int result) override;

protected:
    struct OperationButton {
        const char* name;
        QString caption;
        std::function<void()> click;  // none: a button without an operation of its own
    };

    InstrumentSession& session() const { return m_session; }

    // Once, when the window is first shown (not when it comes back from being minimised).
    virtual void firstShown() {}
    // After each activation has been handled, never inside it: a read started from here may
    // show a message box, which would activate the window again under the handler.
    virtual void activated() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

    // A button of one of the window's operations.
    QPushButton* makeOperationButton(const QString& name, const QString& caption);
    // An option that chooses what the instrument does, so it waits like the buttons.
    QRadioButton* makeOperationOption(const QString& name, const QString& caption,
                                      const QString& accessibleName);
    // Makes the buttons of the window's operations on parent, in order, for its layout.
    QList<QPushButton*> addOperationButtons(QWidget* parent, const QList<OperationButton>& buttons);
    // A control (button, box, option, menu action) that waits while any operation runs.
    void addOperationControl(QObject* control);
    OperationButtons& operationButtons() const { return *m_operationButtons; }

    // How the window's last operation ended: the result part of the status line.
    void showStatus(const QString& text);
    // The window has a progress bar of its own, which the operation's progress drives instead.
    void useProgressBar(QProgressBar* bar);
    // For a window without a layout: the progress row and status line, for it to place.
    QWidget* takeFooter();

private:
    void placeFooter();
    // An operation this window (or a part of it, such as its procedure) began is running.
    bool runsItsOperation() const;
    void closeOnceIdle(bool busy);
    void showProgress(QObject* owner, const OperationProgress& progress);
    void refreshStatusLine();
    void onStopClicked();
    QCoro::Task<> askToStop(int result);

    InstrumentSession& m_session;
    const Kind m_kind;
    OperationButtons* m_operationButtons;
    QWidget* m_footer;
    QWidget* m_progressRow;
    QLabel* m_progressText;
    QProgressBar* m_progressBar;
    QPointer<QProgressBar> m_ownBar;
    QPushButton* m_stop;
    QLabel* m_outputOn;
    QLabel* m_statusLine;
    Dialogs* m_dialogs = nullptr;
    // A long wait's "12 s of 120 s" moves on each second while nothing else happens.
    void tickWait();
    void stopWaitTicks();
    Clock::TimerId m_waitTick = 0;
    std::optional<OperationProgress> m_waiting;
    bool m_footerPlaced = false;
    bool m_asking = false;
    // The technician agreed to stop the operation by closing.
    bool m_stopAgreed = false;
    bool m_shown = false;
    // A modal window's result while it waits for its operation to unwind.
    std::optional<int> m_closing;
};
