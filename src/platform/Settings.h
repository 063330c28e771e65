#pragma once

#include <QHash>
#include <QString>

// The per-user settings store, section "Settings" under the application's title.
// Keys are compared without regard to case: the program writes "Defaultuncert" and reads
// "DefaultUncert", which must be the same entry on every platform.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString read(const QString& key, const QString& defaultValue = QString()) const = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual bool contains(const QString& key) const = 0;
};

// QSettings in the native format, organisation and application both "Calibrator Setup".
class QtSettingsStore final : public SettingsStore {
public:
    QtSettingsStore();
    QString read(const QString& key, const QString& defaultValue = QString()) const override;
    void write(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;

private:
    QString storedSpelling(const QString& key) const;
};

// A store whose few pinned keys live in memory for this run, everything else in the store below:
// a simulated run points the module search at loopback without touching what the technician
// keeps for the real network.
class PinnedSettingsStore final : public SettingsStore {
public:
    explicit PinnedSettingsStore(SettingsStore& base) : m_base(base) {}
    void pin(const QString& key, const QString& value) { m_pinned.insert(key.toLower(), value); }
    QString read(const QString& key, const QString& defaultValue = QString()) const override;
    void write(const QString& key, const QString& value) override;
    bool contains(const QString& key) const override;

private:
    SettingsStore& m_base;
    QHash<QString, QString> m_pinned;
};

// The keys the program uses, in one place.
namespace SettingsKeys {
inline constexpr char ApplicationTitle[] = "Calibrator Setup";
inline constexpr char Section[] = "Settings";
inline constexpr char DVM1[] = "DVM1";
inline constexpr char DVM1_Interface[] = "DVM1_Interface";
inline constexpr char DVM1_CommPort[] = "DVM1_CommPort";
inline constexpr char DVM1_GPIBPort[] = "DVM1_GPIBPort";
inline constexpr char ScannerCommPort[] = "ScannerCommPort";
inline constexpr char USB_Name[] = "USB_Name";
inline constexpr char USB_SerialNumber[] = "USB_SerialNumber";
// Which FTDI library the USB link uses: "libftdi1" (the default) or "D2XX" (the vendor's).
inline constexpr char USB_Library[] = "USB_Library";
inline constexpr char Ethernet_IP[] = "Ethernet_IP";
inline constexpr char Ethernet_Port[] = "Ethernet_Port";
inline constexpr char Ethernet_MAC[] = "Ethernet_MAC";
inline constexpr char EthernetBroadcast[] = "EthernetBroadcast";
inline constexpr char DefaultSpec[] = "DefaultSpec";
inline constexpr char DefaultUncert[] = "DefaultUncert";
inline constexpr char MainLeft[] = "MainLeft";
inline constexpr char MainTop[] = "MainTop";
// "SerialPort1".."SerialPort16": a device path for that port number.
QString serialPortKey(int port);
}  // namespace SettingsKeys
