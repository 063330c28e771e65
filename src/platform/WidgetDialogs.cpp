/*
 * Shows message boxes and file dialogs with Qt Widgets without a nested event loop. Each dialog is
 * opened, and a coroutine waits on DialogDone until the dialog is answered or destroyed. The
 * helpers translate between the program's MsgIcon, MsgButtons and MsgResult and the QMessageBox
 * enums. Each dialog takes the active window as its parent, when there is one, and is window-modal
 * then, application-modal otherwise. The awaiting coroutines read the answer and then delete the
 * dialog with deleteLater.
 */
#include "WidgetDialogs.h"

#include "WindowHelpers.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>

#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace {
QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Critical:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    // MsgIcon::None, and any value not listed, gives no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::Ok:
        return QMessageBox::Ok;
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton qtButton(MsgResult result) {
    switch (result) {
    case MsgResult::Ok:
        return QMessageBox::Ok;
    case MsgResult::Cancel:
        return QMessageBox::Cancel;
    case MsgResult::Yes:
        return QMessageBox::Yes;
    case MsgResult::No:
        return QMessageBox::No;
    case MsgResult::Retry:
        return QMessageBox::Retry;
    }
    return QMessageBox::Ok;
}

// This may be null when no window of the application is active, and the dialog is then parentless.
QWidget* dialogParent() { return QApplication::activeWindow(); }

// co_await DialogDone(dialog): resumes when the dialog is finished, or when it is destroyed
// unanswered (its parent went), so a sequence waiting for an answer never waits forever. Its
// value: the dialog's result, or QDialog::Rejected when it went unanswered.
class DialogDone {
public:
    explicit DialogDone(QDialog* dialog) : m_dialog(dialog) {}

    // A dialog that is already gone does not suspend the coroutine and yields QDialog::Rejected.
    bool await_ready() const { return !m_dialog; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_waiting = waiting;
        // Both connections use the guard as their context. Resetting it in await_resume
        // disconnects them, so later signals cannot reach this awaiter after it is gone.
        m_guard = std::make_unique<QObject>();
        QObject::connect(m_dialog, &QDialog::finished, m_guard.get(), [this](int result) {
            m_result = result;
            resume();
        });
        // Destruction without finished resumes with m_result still QDialog::Rejected.
        QObject::connect(m_dialog, &QObject::destroyed, m_guard.get(), [this] { resume(); });
    }
    int await_resume() {
        m_guard.reset();
        return m_result;
    }

private:
    void resume() {
        // The exchange lets the coroutine resume at most once, for example when finished is
        // followed by destroyed.
        if (const std::coroutine_handle<> handle = std::exchange(m_waiting, nullptr))
            handle.resume();
    }

    QPointer<QDialog> m_dialog;
    std::unique_ptr<QObject> m_guard;
    std::coroutine_handle<> m_waiting;
    int m_result = QDialog::Rejected;
};
}  // namespace

void configureMessageBox(QMessageBox& box, const MessageBoxRequest& request) {
    box.setWindowTitle(request.title);
    // The texts carry the instrument's CR line ends; the box breaks lines only at LF.
    box.setText(displayLineBreaks(request.text));
    box.setIcon(qtIcon(request.icon));
    box.setStandardButtons(qtButtons(request.buttons));
    const QMessageBox::StandardButton preferred = qtButton(request.defaultButton);
    // The default is set only when the box shows that button. Retry asked for on a YesNo box
    // leaves Qt's own default.
    if (box.button(preferred)) box.setDefaultButton(preferred);
}

// Example: a box closed with no button (NoButton) gives No for YesNo, Ok for Ok, and Cancel for
// OkCancel, YesNoCancel and RetryCancel.
MsgResult messageBoxResult(int standardButton, MsgButtons buttons) {
    switch (standardButton) {
    case QMessageBox::Ok:
        return MsgResult::Ok;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Retry:
        return MsgResult::Retry;
    default:
        break;
    }
    // Closed without a button: the answer that does least.
    switch (buttons) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
        return MsgResult::No;
    default:
        return MsgResult::Cancel;
    }
}

QCoro::Task<MsgResult> WidgetDialogs::showLater(MessageBoxRequest request) {
    // Window-modal and opened, not executed: the event loop that runs is the application's.
    QPointer<QMessageBox> box = new QMessageBox(dialogParent());
    configureMessageBox(*box, request);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    // The QPointer goes null if the box is destroyed while waiting; button then stays NoButton and
    // the fallback answer is used.
    co_await DialogDone(box);
    int button = QMessageBox::NoButton;
    if (box) {
        button = box->standardButton(box->clickedButton());
        box->deleteLater();
    }
    co_return messageBoxResult(button, request.buttons);
}

void WidgetDialogs::showAndGoOn(const MessageBoxRequest& request) {
    auto* box = new QMessageBox(dialogParent());
    configureMessageBox(*box, request);
    // Nothing awaits this box, so it frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void configureFileDialog(QFileDialog& dialog, const FileDialogRequest& request, bool save) {
    dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    const QString filter = qtFileFilter(request.filter);
    // A combined filter string is split into separate entries at ";;".
    if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.initialPath.isEmpty()) {
        const QFileInfo initial(request.initialPath);
        // A folder becomes the starting directory. A file path opens its folder with that file
        // selected.
        if (initial.isDir()) {
            dialog.setDirectory(initial.absoluteFilePath());
        } else {
            dialog.setDirectory(initial.absolutePath());
            dialog.selectFile(initial.fileName());
        }
    }
}

QCoro::Task<QString> WidgetDialogs::chooseFile(FileDialogRequest request, bool save) {
    QPointer<QFileDialog> dialog = new QFileDialog(dialogParent());
    configureFileDialog(*dialog, request, save);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await DialogDone(dialog);
    QString chosen;
    if (dialog) {
        // Only the first selected file is returned; "" comes back when the dialog was cancelled or
        // destroyed.
        if (result == QDialog::Accepted) chosen = dialog->selectedFiles().value(0);
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<QString> WidgetDialogs::openFileLater(FileDialogRequest request) {
    return chooseFile(std::move(request), false);
}

QCoro::Task<QString> WidgetDialogs::saveFileLater(FileDialogRequest request) {
    return chooseFile(std::move(request), true);
}
