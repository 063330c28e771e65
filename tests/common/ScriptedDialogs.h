#pragma once

#include "platform/Dialogs.h"

// Dialogs for tests: answers from a script and records every box, so a test asserts the words,
// title, icon and buttons a window shows.
class ScriptedDialogs final : public ImmediateDialogs {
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
