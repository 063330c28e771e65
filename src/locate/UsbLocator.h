#pragma once

#include "drivers/InstrumentSession.h"
#include "link/UsbLink.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct Context;

// One row of the adapter list: name, serial number, what the adapter's instrument answered.
struct UsbListRow {
    QString name;
    QString serialNumber;
    QString reply;
};

// What the USB device detection window does, without its widgets: lists the FTDI adapters,
// asks each who is behind it, and makes one of them the instrument's link (chosen, found by
// identity, or found by the adapter's own description); and the small test terminal. Every
// step that talks to an adapter runs inside the window's operation of the instrument session.
class UsbLocator : public QObject {
    Q_OBJECT
public:
    explicit UsbLocator(Context& ctx, QObject* parent = nullptr);

    static constexpr int ListTries = 5;
    static constexpr int ListRetryMs = 250;

    const QList<UsbListRow>& rows() const { return m_rows; }
    const QList<UsbDeviceRecord>& devices() const { return m_devices; }
    // The adapters the last listing found (the list may show none while devices() still holds
    // an earlier listing's).
    int listedCount() const { return m_listed; }

    // The window's load: the stored adapter becomes the current one.
    void loadSettings();

    // Each of these ends at its next step once op is asked to stop (the window was closed):
    // nothing more is asked, nothing is said about what was left undone, and the link stays
    // what it was.

    // "List USB Devices": lists with retries, fills the rows and asks every adapter for its
    // identity. The number of adapters listed.
    QCoro::Task<int> listDevices(Operation& op);
    // "Select Device": the only row, else the selected one (-1: none).
    void selectDevice(Operation& op, int selectedRow);
    // "Autolocate": lists, asks again, and takes the first 4718 (or 4717) reference meter.
    QCoro::Task<> autolocate(Operation& op);
    // "Automatic by Adapter ID": lists without asking and takes the first adapter whose
    // description names the maker or "232", else the first adapter (without switching the link).
    QCoro::Task<> automaticByAdapterId(Operation& op);

    // The test terminal: one exchange with the current adapter (2 s), the text for the log.
    // With statusText, the status of a failed exchange is appended in words.
    QCoro::Task<QString> testExchange(Operation& op, QString command, PacketEnd packetEnd,
                                      bool statusText);

signals:
    void rowsChanged();
    // The current adapter changed (DisplayActiveUSBModule).
    void activeChanged();

private:
    QCoro::Task<int> listWithRetries(Operation& op);
    void fillRows(int count);
    QCoro::Task<> queryIdentities(Operation& op);
    // switchDriver: the adapter becomes the instrument's link and is stored; otherwise it is
    // only the window's current adapter (the test line's).
    void makeCurrent(const UsbDeviceRecord& device, bool switchDriver);
    // A driver on the current adapter, for the window's own questions.
    std::unique_ptr<Instrument> usbProbe();
    // Says what keeps the adapters out of reach, when something does; true when it said so.
    bool explainUnreachable();

    Context& m_ctx;
    QList<UsbDeviceRecord> m_devices;
    QList<UsbListRow> m_rows;
    int m_listed = 0;
};
