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
    // op belongs to the caller, which awaits the run at once. A run whose window asked its
    // operation to stop ends at the next exchange, leaves setup mode and shows no summary.
    QCoro::Task<Result> run(Operation& op, SetupTaskChoice choice);

    // "A0712261530" for 7 December 2026, 15:30.
    static QString clockCommand(const QDateTime& at);
    // Digits only, one to nine of them, once blanks are trimmed.
    static bool isValidPassword(const QString& text);

    // The "Set Default" buttons: the chosen file becomes the default one; cancelling keeps the
    // setting.
    static QCoro::Task<> chooseDefaultSpecifications(Dialogs& dialogs, SettingsStore& settings);
    static QCoro::Task<> chooseDefaultUncertainties(Dialogs& dialogs, SettingsStore& settings);

    // "Wipe EEPROM": two confirmations, setup mode, the erase code sent without waiting, and the
    // closing message. Setup mode is not left: the instrument is busy erasing.
    static QCoro::Task<> wipeEeprom(Operation& op, Dialogs& dialogs,
                                    std::function<void(bool on)> showBusy = {});

private:
    // The ticked tasks in their order; false where a failure ends the run before setup mode
    // is left.
    QCoro::Task<bool> runTicked(Operation& op, SetupTaskChoice choice);
    // Setup mode, or a box saying it was refused.
    QCoro::Task<bool> enterSetupOrReport(Operation& op);
    QCoro::Task<bool> sendTask(Operation& op, QString command, qint16 timeout, QString refusal,
                               QString done);
    QCoro::Task<bool> loadSpecifications(Operation& op, QString path);
    QCoro::Task<bool> loadUncertainties(Operation& op, QString path);
    // "CC" after a copy of the factors, and its record in the change log.
    QCoro::Task<bool> clearFactors(Operation& op);
    void append(const QString& line);
    Result summary();
    // The run ended by its window: nothing more is reported, the log stays as far as it got.
    Result stoppedRun();

    Clock& m_clock;
    Dialogs& m_dialogs;
    SettingsStore& m_settings;
    SnapshotStore m_snapshots;
    bool m_failed = false;
    QString m_log;
};
