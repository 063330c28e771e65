#pragma once

#include "caldata/Snapshots.h"
#include "caldata/TableWriter.h"
#include "drivers/InstrumentSession.h"

#include <QDateTime>
#include <QString>

#include <functional>

class Clock;
class Dialogs;
class SettingsStore;

// The ticked boxes of the main window's "Quick Setup" group.
struct SetupTaskChoice {
    bool date = false;
    bool calPassword = false;
    bool clearCal = false;
    bool specs = false;
    bool uncerts = false;
    bool thermocouple = false;
    QString userPassword;
};

// "Perform Selected Tasks" without the window: the ticked tasks in their fixed order (clock,
// calibration password, clear factors, default specifications, default uncertainties,
// thermocouple tables), setup mode entered before each, a running log, and a summary box. The
// main window shows the log in its status box and holds the operation the run goes through.
class SetupTasks {
public:
    // snapshots: where the factors and the accuracy table are copied before the run
    // clears or overwrites them.
    SetupTasks(Clock& clock, Dialogs& dialogs, SettingsStore& settings, SnapshotStore snapshots);

    // The status box shown for the length of the run, and its whole text as the log grows.
    std::function<void(bool visible)> showStatusBox;
    std::function<void(const QString& text)> showStatus;
    // The hourglass while a table is written.
    std::function<void(bool on)> showBusy;

    struct Result {
        bool failed = false;
        QString log;  // lines ended by CR LF
    };
    Result run(Operation& op, const SetupTaskChoice& choice);

    // "A0712261530" for 7 December 2026, 15:30.
    static QString clockCommand(const QDateTime& at);
    // Digits only, one to nine of them, once blanks are trimmed.
    static bool isValidPassword(const QString& text);

    // The "Set Default" buttons: the chosen file becomes the default one; cancelling keeps the
    // setting.
    static void chooseDefaultSpecifications(Dialogs& dialogs, SettingsStore& settings);
    static void chooseDefaultUncertainties(Dialogs& dialogs, SettingsStore& settings);

    // "Wipe EEPROM": two confirmations, setup mode, the erase code sent without waiting, and the
    // closing message. Setup mode is not left: the instrument is busy erasing.
    static void wipeEeprom(Operation& op, Dialogs& dialogs,
                           const std::function<void(bool on)>& showBusy = {});

private:
    bool enterSetupMode(Operation& op);
    bool sendTask(Operation& op, const QString& command, qint16 timeout, const QString& refusal,
                  const QString& done);
    bool loadSpecifications(Operation& op, const QString& path);
    bool loadUncertainties(Operation& op, const QString& path);
    // "CC" after a copy of the factors, and its record in the change log.
    bool clearFactors(Operation& op);
    void append(const QString& line);
    Result summary();

    Clock& m_clock;
    Dialogs& m_dialogs;
    SettingsStore& m_settings;
    SnapshotStore m_snapshots;
    bool m_failed = false;
    QString m_log;
};
