#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

enum class MsgIcon { None, Exclamation, Information, Critical, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgResult { Ok, Cancel, Yes, No, Retry };

struct MessageBoxRequest {
    QString text;
    QString title;  // already resolved: a box without a title of its own shows the application's
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    MsgResult defaultButton = MsgResult::Ok;
};

struct FileDialogRequest {
    QString title;
    QString filter;         // as the windows write it: "Spec Files (*.spec)|*.spec|"
    QString defaultSuffix;  // without the dot
    QString initialPath;
    bool mustExist = false;
};

// Message boxes and file dialogs. The real implementation (WidgetDialogs) opens QMessageBox and
// QFileDialog and awaits their answer; the tests' ScriptedDialogs answers from a script and
// records every box; the tool's ConsoleDialogs writes the box to standard error.
//
// A sequence that needs the answer awaits it (ask, chooseFileToOpen, chooseFileToSave): the box
// is open while the event loop runs, and the sequence goes on once it is answered. A box whose
// only answer is OK goes up with tell, and the code that showed it goes on at once.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    QCoro::Task<MsgResult> ask(QString text, QString title = QString(),
                               MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok,
                               MsgResult defaultButton = MsgResult::Ok);
    void tell(const QString& text, const QString& title = QString(),
              MsgIcon icon = MsgIcon::None);
    // Both give the chosen path, or an empty text when the user cancelled.
    QCoro::Task<QString> chooseFileToOpen(FileDialogRequest request) {
        return openFileLater(std::move(request));
    }
    QCoro::Task<QString> chooseFileToSave(FileDialogRequest request) {
        return saveFileLater(std::move(request));
    }

protected:
    // A box without a title of its own shows the application's.
    static MessageBoxRequest request(const QString& text, const QString& title, MsgIcon icon,
                                     MsgButtons buttons, MsgResult defaultButton);
    virtual QCoro::Task<MsgResult> showLater(MessageBoxRequest request) = 0;
    virtual void showAndGoOn(const MessageBoxRequest& request) = 0;
    virtual QCoro::Task<QString> openFileLater(FileDialogRequest request) = 0;
    virtual QCoro::Task<QString> saveFileLater(FileDialogRequest request) = 0;
};

// Dialogs answered before anybody waits: a test's script, the console. Each box and file dialog
// is answered by show / openFileName / saveFileName.
class ImmediateDialogs : public Dialogs {
public:
    MsgResult messageBox(const QString& text, const QString& title = QString(),
                         MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok,
                         MsgResult defaultButton = MsgResult::Ok) {
        return show(request(text, title, icon, buttons, defaultButton));
    }
    virtual QString openFileName(const FileDialogRequest& request) = 0;
    virtual QString saveFileName(const FileDialogRequest& request) = 0;

protected:
    virtual MsgResult show(const MessageBoxRequest& request) = 0;
    QCoro::Task<MsgResult> showLater(MessageBoxRequest request) override;
    void showAndGoOn(const MessageBoxRequest& request) override { show(request); }
    QCoro::Task<QString> openFileLater(FileDialogRequest request) override;
    QCoro::Task<QString> saveFileLater(FileDialogRequest request) override;
};

// "Spec Files (*.spec)|*.spec|" -> "Spec Files (*.spec)"; pairs of caption and pattern.
QString qtFileFilter(const QString& pipeFilter);
