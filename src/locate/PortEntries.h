#pragma once

#include <QString>

class SettingsStore;

// The serial port lists show "COM" + port number whatever the system calls the device; the scan
// reads the number back from the text from its fourth character on.
QString portListEntry(int port);
int portFromListEntry(const QString& entry);

// A port number stored as text. What does not read as a whole number counts as port 0, which
// exists nowhere, so garbage in the store selects nothing rather than a wrong port.
int storedPortNumber(const SettingsStore& settings, const QString& key);

// The line that reports a found instrument. The identification reply keeps the CR it ended with,
// so "On port" starts on a line of its own.
QString foundLine(const QString& reply, int port);
