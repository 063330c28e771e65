#pragma once

#include <QList>

class QListWidget;
class QListWidgetItem;
struct SerialPortEntry;

// The serial port lists of the location and link options windows: each item shows "COM" + its
// number, names the device in its tool tip, and carries the number as its data.

QListWidgetItem* addPortItem(QListWidget& list, const SerialPortEntry& entry);
// The number an item carries; 0 for none.
int portOf(const QListWidgetItem* item);
// The numbers of every item, in list order.
QList<int> listedPorts(const QListWidget& list);
// The row of the item that carries the number; -1 when none does.
int rowOfPort(const QListWidget& list, int port);
