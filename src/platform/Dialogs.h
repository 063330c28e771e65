#pragma once

#include <QList>
#include <QString>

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

// Message boxes and file dialogs. The real implementation (WidgetDialogs) uses QMessageBox and
// QFileDialog; the tests' ScriptedDialogs answers from a script and records every box.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    MsgResult messageBox(const QString& text, const QString& title = QString(),
                         MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok,
                         MsgResult defaultButton = MsgResult::Ok);
    // Both return the chosen path, or an empty text when the user cancelled.
    virtual QString openFileName(const FileDialogRequest& request) = 0;
    virtual QString saveFileName(const FileDialogRequest& request) = 0;

protected:
    virtual MsgResult show(const MessageBoxRequest& request) = 0;
};

// "Spec Files (*.spec)|*.spec|" -> "Spec Files (*.spec)"; pairs of caption and pattern.
QString qtFileFilter(const QString& pipeFilter);
