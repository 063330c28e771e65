#pragma once

#include <QHash>
#include <QTextStream>

#include "platform/Dialogs.h"
#include "platform/Settings.h"

// The boxes the shared procedures show, as lines on standard error. Nobody is there to answer a
// question, so each is answered with its safe choice (No, Cancel); file dialogs are cancelled.
class ConsoleDialogs final : public ImmediateDialogs {
public:
    explicit ConsoleDialogs(QTextStream& err) : m_err(err) {}

    QString openFileName(const FileDialogRequest&) override { return QString(); }
    QString saveFileName(const FileDialogRequest&) override { return QString(); }
    // The texts shown so far, so a command can tell why a shared procedure stopped.
    const QStringList& shown() const { return m_shown; }

protected:
    MsgResult show(const MessageBoxRequest& request) override;

private:
    QTextStream& m_err;
    QStringList m_shown;
};

// The program's stored settings, read as they are; what the tool writes (the port a search
// found) stays with this run, so a script never changes what the windows start with.
class ReadOnlySettings final : public SettingsStore {
public:
    explicit ReadOnlySettings(const SettingsStore& stored) : m_stored(stored) {}
    QString read(const QString& key, const QString& defaultValue = QString()) const override;
    void write(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;

private:
    const SettingsStore& m_stored;
    QHash<QString, QString> m_written;  // by lower-case key
};
