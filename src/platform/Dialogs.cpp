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
