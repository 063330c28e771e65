/*
 * Keeps string settings in the per-user native QSettings store, inside the section group, and
 * matches keys without regard to case by finding the spelling already stored. Every operation
 * opens a fresh QSettings, so nothing is cached between calls. PinnedSettingsStore puts an
 * in-memory table, keyed by the lower-cased key, in front of another store: pinned keys are
 * answered and overwritten in memory, and every other key passes through.
 */
#include "Settings.h"

#include <QSettings>

#include <memory>

namespace {
// Entering the section group makes childKeys, value and setValue all relative to that section.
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

// Linear scan of the section's keys; the first case-insensitive match wins, and "" means the key
// is absent.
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

// Writing under the existing spelling keeps "Defaultuncert" and "DefaultUncert" from becoming two
// entries.
void QtSettingsStore::write(const QString& key, const QString& value) {
    const QString stored = storedSpelling(key);
    openStore()->setValue(stored.isEmpty() ? key : stored, value);
}

bool QtSettingsStore::contains(const QString& key) const { return !storedSpelling(key).isEmpty(); }

QString PinnedSettingsStore::read(const QString& key, const QString& defaultValue) const {
    const auto pinned = m_pinned.constFind(key.toLower());
    return pinned != m_pinned.constEnd() ? *pinned : m_base.read(key, defaultValue);
}

// A pinned key takes the write in memory, so the store below never sees it.
void PinnedSettingsStore::write(const QString& key, const QString& value) {
    const auto pinned = m_pinned.find(key.toLower());
    if (pinned != m_pinned.end()) {
        *pinned = value;
        return;
    }
    m_base.write(key, value);
}

bool PinnedSettingsStore::contains(const QString& key) const {
    return m_pinned.contains(key.toLower()) || m_base.contains(key);
}
