/*
 * Answers message boxes for a run with nobody at the keyboard, and keeps settings written during
 * the run in memory. show turns a box into one line on standard error, keeps its raw text for
 * shown(), and returns the cautious answer for its buttons. ReadOnlySettings looks a key up first
 * among this run's writes and only then in the stored settings.
 */
#include "ConsoleDialogs.h"

#include "caldata/TableWriter.h"

MsgResult ConsoleDialogs::show(const MessageBoxRequest& request) {
    QString text = request.text;
    // Carriage returns and line feeds become spaces so each box stays a single line; m_shown still
    // gets the text as given.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_shown << request.text;
    // A box may quote the instrument or a file: nothing of it may act on the terminal.
    m_err << "calsetup: "
          << (request.title.isEmpty() ? QString() : printableText(request.title) + QStringLiteral(": "))
          << printableText(text) << Qt::endl;
    switch (request.buttons) {
        case MsgButtons::Ok:
            return MsgResult::Ok;
        case MsgButtons::OkCancel:
        case MsgButtons::RetryCancel:
        case MsgButtons::YesNoCancel:
            return MsgResult::Cancel;
        case MsgButtons::YesNo:
            return MsgResult::No;
    }
    // Reached only for a buttons value outside the enum.
    return MsgResult::Cancel;
}

QString ReadOnlySettings::read(const QString& key, const QString& defaultValue) const {
    // Writes are keyed in lower case, so "Port" and "port" find the same written value.
    const auto written = m_written.constFind(key.toLower());
    if (written != m_written.constEnd()) return *written;
    return m_stored.read(key, defaultValue);
}

void ReadOnlySettings::write(const QString& key, const QString& value) {
    m_written.insert(key.toLower(), value);
}

bool ReadOnlySettings::contains(const QString& key) const {
    return m_written.contains(key.toLower()) || m_stored.contains(key);
}
