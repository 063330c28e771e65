#include "Settings.h"

#include <QSettings>

#include <memory>

namespace {
std::unique_ptr<QSettings> openStore() {
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                SettingsKeys::ApplicationTitle,
                                                SettingsKeys::ApplicationTitle);
    settings->beginGroup(SettingsKeys::Section);
    return settings;
}
}  // namespace

QString SettingsKeys::serialPortKey(int port) {
    return QStringLiteral("SerialPort%1").arg(port);
}

QString QtSettingsStore::storedSpelling(const QString& key) const {
    const QStringList keys = openStore()->childKeys();
    for (const QString& stored : keys) {
        if (stored.compare(key, Qt::CaseInsensitive) == 0) return stored;
    }
    return QString();
}

QtSettingsStore::QtSettingsStore() = default;

QString QtSettingsStore::read(const QString& key, const QString& defaultValue) const {
    const QString stored = storedSpelling(key);
    if (stored.isEmpty()) return defaultValue;
    return openStore()->value(stored, defaultValue).toString();
}

void QtSettingsStore::write(const QString& key, const QString& value) {
    const QString stored = storedSpelling(key);
    openStore()->setValue(stored.isEmpty() ? key : stored, value);
}

bool QtSettingsStore::contains(const QString& key) const { return !storedSpelling(key).isEmpty(); }
