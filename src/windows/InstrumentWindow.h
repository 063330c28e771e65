#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class InstrumentSession;
class OperationButtons;
class QLabel;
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
// stays up until it has unwound, so the operation never runs on without its window.
class InstrumentWindow : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Modeless, Modal };

    InstrumentWindow(InstrumentSession& session, QWidget* parent, Kind kind);

    // The line at the bottom of a window laid out by a layout; hidden until something is
    // written to it.
    QLabel* statusLine() const { return m_statusLine; }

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

    // Writes text to the status line, shown from then on; an empty text hides it again.
    void showStatus(const QString& text);

private:
    void placeStatusLine();
    // An operation this window (or a part of it, such as its procedure) began is running.
    bool runsItsOperation() const;
    void closeOnceIdle(bool busy);

    InstrumentSession& m_session;
    const Kind m_kind;
    OperationButtons* m_operationButtons;
    QLabel* m_statusLine;
    bool m_shown = false;
    // A modal window's result while it waits for its operation to unwind.
    std::optional<int> m_closing;
};
