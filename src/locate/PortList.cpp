/*
 * Builds and reads the serial port list items: each item keeps its port number under Qt::UserRole,
 * and every lookup reads that number rather than the shown text.
 */
#include "PortList.h"

#include <QListWidget>

#include "PortEntries.h"
#include "SerialPorts.h"

namespace {
constexpr int PortRole = Qt::UserRole;
}  // namespace

QListWidgetItem* addPortItem(QListWidget& list, const SerialPortEntry& entry) {
    auto* item = new QListWidgetItem(portListEntry(entry.port), &list);
    item->setToolTip(entry.device);
    item->setData(PortRole, entry.port);
    return item;
}

// A null item, or one without that data, reads as 0.
int portOf(const QListWidgetItem* item) { return item ? item->data(PortRole).toInt() : 0; }

QList<int> listedPorts(const QListWidget& list) {
    QList<int> ports;
    for (int row = 0; row < list.count(); ++row) ports << portOf(list.item(row));
    return ports;
}

int rowOfPort(const QListWidget& list, int port) {
    for (int row = 0; row < list.count(); ++row) {
        if (portOf(list.item(row)) == port) return row;
    }
    return -1;
}
