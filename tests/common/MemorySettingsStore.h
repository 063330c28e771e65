#pragma once

#include "platform/Settings.h"

#include <QMap>

// A settings store in memory, with the real store's case-insensitive keys: tests and benchmarks
// never touch the technician's own settings.
class MemorySettingsStore final : public SettingsStore {
public:
    QString read(const QString& key, const QString& defaultValue = QString()) const override;
    void write(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;

private:
    QMap<QString, QString> m_values;  // keyed by the lower-case spelling
};
