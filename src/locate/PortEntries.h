#pragma once

#include <QString>

class SettingsStore;

// The serial port lists show "COM" + port number whatever the system calls the device (the
// device path is the tool tip); the item carries the number itself, so the text is only shown.
QString portListEntry(int port);

// A port number stored as text. What does not read as a whole number counts as port 0, which
// exists nowhere, so garbage in the store selects nothing rather than a wrong port.
int storedPortNumber(const SettingsStore& settings, const QString& key);

// The line that reports a found instrument. The identification reply keeps the CR it ended with,
// so "On port" starts on a line of its own.
QString foundLine(const QString& reply, int port);
