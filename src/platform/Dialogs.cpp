#include "Dialogs.h"

#include "Settings.h"

MsgResult Dialogs::messageBox(const QString& text, const QString& title, MsgIcon icon,
                              MsgButtons buttons, MsgResult defaultButton) {
    MessageBoxRequest request;
    request.text = text;
    request.title = title.isEmpty() ? QString::fromLatin1(SettingsKeys::ApplicationTitle) : title;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return show(request);
}

QString qtFileFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (!parts[i].isEmpty()) filters << parts[i];
    }
    return filters.join(QStringLiteral(";;"));
}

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

QString ScriptedDialogs::openFileName(const FileDialogRequest& request) { return nextFile(request); }

QString ScriptedDialogs::saveFileName(const FileDialogRequest& request) { return nextFile(request); }
