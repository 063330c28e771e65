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
// QFileDialog; ScriptedDialogs answers from a script and records every box for tests.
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

class ScriptedDialogs final : public Dialogs {
public:
    // Answers given to the next boxes in order; when the script runs dry a box answers with
    // its default button.
    void answerNext(MsgResult answer) { m_answers.append(answer); }
    // Paths given to the next file dialogs in order; "" means the user cancelled.
    void chooseNextFile(const QString& path) { m_files.append(path); }

    const QList<MessageBoxRequest>& shown() const { return m_shown; }
    const QList<FileDialogRequest>& fileDialogs() const { return m_fileRequests; }
    void clear();

    QString openFileName(const FileDialogRequest& request) override;
    QString saveFileName(const FileDialogRequest& request) override;

protected:
    MsgResult show(const MessageBoxRequest& request) override;

private:
    QString nextFile(const FileDialogRequest& request);

    QList<MsgResult> m_answers;
    QList<QString> m_files;
    QList<MessageBoxRequest> m_shown;
    QList<FileDialogRequest> m_fileRequests;
};
