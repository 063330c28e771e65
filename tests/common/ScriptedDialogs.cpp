/*
 * Each message box and file dialog is logged before it is answered, then answered from its queue
 * in order; an empty queue gives the box's default button or an empty path.
 */
#include "ScriptedDialogs.h"

void ScriptedDialogs::clear() {
    m_answers.clear();
    m_files.clear();
    m_shown.clear();
    m_fileRequests.clear();
}

MsgResult ScriptedDialogs::show(const MessageBoxRequest& request) {
    m_shown.append(request);
    if (m_answers.isEmpty()) return request.defaultButton;
    return m_answers.takeFirst();
}

QString ScriptedDialogs::nextFile(const FileDialogRequest& request) {
    m_fileRequests.append(request);
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}

// Open and save dialogs take paths from the same queue.
QString ScriptedDialogs::openFileName(const FileDialogRequest& request) { return nextFile(request); }

QString ScriptedDialogs::saveFileName(const FileDialogRequest& request) { return nextFile(request); }
