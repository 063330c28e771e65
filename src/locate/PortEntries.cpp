/*
 * Turns serial port numbers into list text and found-instrument lines, and reads a stored port
 * number back as an integer.
 */
#include "PortEntries.h"

#include "link/Numbers.h"
#include "platform/Settings.h"

QString portListEntry(int port) { return QStringLiteral("COM") + QString::number(port); }

int storedPortNumber(const SettingsStore& settings, const QString& key) {
    bool ok = false;
    const double value = settings.read(key, QStringLiteral("1")).trimmed().toDouble(&ok);
    if (!ok) return 0;
    // A missing key reads as "1"; "3.0" rounds to 3, and a value with no 16-bit rounding counts as
    // 0.
    return Numbers::roundToInt16(value).value_or(0);
}

QString foundLine(const QString& reply, int port) {
    return QStringLiteral("Found ") + reply + QStringLiteral("On port ") + QString::number(port);
}
