/*
 * Settings live in a map under the lower-cased key, so "EthernetBroadcast" and "ethernetbroadcast"
 * read, write and test one entry.
 */
#include "MemorySettingsStore.h"

QString MemorySettingsStore::read(const QString& key, const QString& defaultValue) const {
    return m_values.value(key.toLower(), defaultValue);
}

void MemorySettingsStore::write(const QString& key, const QString& value) {
    m_values.insert(key.toLower(), value);
}

bool MemorySettingsStore::contains(const QString& key) const {
    return m_values.contains(key.toLower());
}
