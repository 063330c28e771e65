/*
 * Builds message box requests with a fallback title and routes ask and tell to the subclass hooks.
 * ImmediateDialogs wraps its synchronous answers in tasks that finish at once, and qtFileFilter
 * turns pipe-separated filters into Qt's form.
 */
#include "Dialogs.h"

#include "Settings.h"

MessageBoxRequest Dialogs::request(const QString& text, const QString& title, MsgIcon icon,
                                   MsgButtons buttons, MsgResult defaultButton) {
    MessageBoxRequest request;
    request.text = text;
    request.title = title.isEmpty() ? QString::fromLatin1(SettingsKeys::ApplicationTitle) : title;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return request;
}

QCoro::Task<MsgResult> Dialogs::ask(QString text, QString title, MsgIcon icon,
                                    MsgButtons buttons, MsgResult defaultButton) {
    // The coroutine suspends here until the subclass's task yields the user's answer.
    co_return co_await showLater(request(text, title, icon, buttons, defaultButton));
}

void Dialogs::tell(const QString& text, const QString& title, MsgIcon icon) {
    // tell always offers only OK and never waits for the answer.
    showAndGoOn(request(text, title, icon, MsgButtons::Ok, MsgResult::Ok));
}

QCoro::Task<MsgResult> ImmediateDialogs::showLater(MessageBoxRequest request) {
    // No suspension happens here, so the task is already finished when the caller awaits it.
    co_return show(request);
}

QCoro::Task<QString> ImmediateDialogs::openFileLater(FileDialogRequest request) {
    co_return openFileName(request);
}

QCoro::Task<QString> ImmediateDialogs::saveFileLater(FileDialogRequest request) {
    co_return saveFileName(request);
}

QString qtFileFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    // For example, "A (*.a)|*.a|B (*.b)|*.b|" splits into five parts. The loop takes captions at 0
    // and 2 and stops at 4, since no pattern follows it, giving "A (*.a);;B (*.b)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (!parts[i].isEmpty()) filters << parts[i];
    }
    return filters.join(QStringLiteral(";;"));
}
