/*
 * Runs the Quick Setup tasks against the instrument through an Operation and keeps a running log
 * of what each task did. run checks the password first, then runTicked does the ticked tasks in a
 * fixed order: date, password, clearing the factors, default specifications, default
 * uncertainties, thermocouple tables. Each task first enters setup mode through
 * enterSetupOrReport. A stop asked for by the window ends the run quietly at the next check, and
 * run then leaves protected mode and returns a failed result without a summary dialog. The file
 * also holds the choice of the default files and the doubly confirmed EEPROM wipe.
 */
#include "SetupTasks.h"

#include "caldata/CellTable.h"
#include "caldata/TableFiles.h"
#include "caldata/ThermocoupleTables.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <QFileInfo>

#include <algorithm>

namespace {
// Timeouts in seconds for one task's exchange; clearing the factors gets the longer 60.
constexpr qint16 TaskTimeoutS = 10;
constexpr qint16 ClearTimeoutS = 60;
constexpr int MaxPasswordDigits = 9;
const QString DefaultSpecFile = QStringLiteral("default.spec");
const QString DefaultUncertFile = QStringLiteral("default.uncert");
// The uncertainty file's key as the set-default command spells it; the store's keys are
// compared without regard to case, so it is the "DefaultUncert" the task reads.
const QString DefaultUncertWrittenKey = QStringLiteral("Defaultuncert");

// Shows an open dialog that starts at the stored path, or at the fallback when none is stored. It
// stores the choice only if it names an existing file, so an empty path leaves the setting as it
// was. The strings are taken by value, so they live in the coroutine frame across the await.
QCoro::Task<> chooseDefault(Dialogs& dialogs, SettingsStore& settings, QString filter,
                            QString suffix, QString readKey, QString fallback, QString writeKey) {
    FileDialogRequest request;
    request.filter = filter;
    request.defaultSuffix = suffix;
    request.mustExist = true;
    request.initialPath = settings.read(readKey, fallback);
    const QString path = co_await dialogs.chooseFileToOpen(request);
    if (!path.isEmpty() && QFileInfo(path).isFile()) settings.write(writeKey, path);
}
}  // namespace

SetupTasks::SetupTasks(Clock& clock, Dialogs& dialogs, SettingsStore& settings,
                       SnapshotStore snapshots)
    : m_clock(clock), m_dialogs(dialogs), m_settings(settings), m_snapshots(std::move(snapshots)) {}

// Takes a snapshot of the factors, sends CC, then records the command together with that snapshot.
// Returns true only when the clear was accepted; a failed record marks the run failed but does not
// change the returned value.
QCoro::Task<bool> SetupTasks::clearFactors(Operation& op) {
    // Clearing loses every factor: they are copied first, and without a copy nothing is
    // cleared. A range that does not answer is named; the others are copied.
    TableWriter writer(TableWriter::factorRules(), m_clock, m_dialogs, m_snapshots);
    writer.showBusy = showBusy;
    const TableWriter::Report copy = co_await writer.takeSnapshot(op);
    if (op.stopRequested()) co_return false;
    if (!copy.stopped.isEmpty()) {
        co_await m_dialogs.ask(copy.stopped, QStringLiteral("Clear Calibration Factors"),
                               MsgIcon::Critical);
        m_failed = true;
        append(QStringLiteral("ERROR: Calibration Factors Not Cleared"));
        co_return false;
    }
    // Ranges that could not be read are listed in the log but do not block the clear.
    if (!copy.unread.isEmpty())
        append(QStringLiteral("Not copied before clearing: ") + copy.unread.join(QStringLiteral(", ")));
    const bool cleared = co_await sendTask(op, QStringLiteral("CC"), ClearTimeoutS,
                                           QStringLiteral("Error clearing cal factors"),
                                           QStringLiteral("Calibration Factors Cleared"));
    // Nothing was sent when the stop came first; a clear that went out is recorded.
    if (!cleared && op.stopRequested()) co_return false;
    const QString command = QStringLiteral("CC");
    // The record is written whether or not the clear was accepted. It carries the outcome flag and
    // the snapshot taken before the clear.
    const QString logError = co_await writer.recordCommand(op, command, cleared, copy.snapshot);
    if (!logError.isEmpty()) {
        m_failed = true;
        append(logError);
    }
    co_return cleared;
}

// The command is A followed by ten digits: two each for day, month, two-digit year, hour on the
// 24-hour clock and minute, with every field zero-padded.
QString SetupTasks::clockCommand(const QDateTime& at) {
    return QStringLiteral("A") + at.toString(QStringLiteral("ddMMyyHHmm"));
}

// For example, " 0123 " trims to "0123" and passes, while "12.5", "-12" and the ten-digit
// "1234567890" all fail.
bool SetupTasks::isValidPassword(const QString& text) {
    const QString password = text.trimmed();
    if (password.isEmpty() || password.size() > MaxPasswordDigits) return false;
    // Only digits: a sign, a point or an exponent would be "numeric" but no keypad password.
    return std::all_of(password.begin(), password.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Each line ends in CR LF, and showStatus receives the whole log so far, not just the new line.
void SetupTasks::append(const QString& line) {
    m_log += line + QStringLiteral("\r\n");
    if (showStatus) showStatus(m_log);
}

// A refusal by the instrument shows one dialog and marks the run failed, so callers only need to
// return false.
QCoro::Task<bool> SetupTasks::enterSetupOrReport(Operation& op) {
    const bool entered = co_await op.enterSetup();
    if (entered) co_return true;
    // Refused because the window asked its run to stop: no error of the instrument's.
    if (op.stopRequested()) co_return false;
    co_await m_dialogs.ask(QStringLiteral("Error sending password"));
    m_failed = true;
    co_return false;
}

// The command must be acknowledged within timeout seconds. A refusal shows the given text and
// marks the run failed; only success adds the done line to the log.
QCoro::Task<bool> SetupTasks::sendTask(Operation& op, QString command, qint16 timeout,
                                       QString refusal, QString done) {
    const bool entered = co_await enterSetupOrReport(op);
    if (!entered) co_return false;
    const Reply reply = co_await op.exchange(
        command, {.waitForAck = true, .timeoutS = timeout, .end = PacketEnd::Acknowledgement});
    if (!reply.accepted()) {
        // Not sent because the window asked the run to stop: nothing to report.
        if (op.stopRequested()) co_return false;
        m_failed = true;
        co_await m_dialogs.ask(refusal);
        co_return false;
    }
    append(done);
    co_return true;
}

// A file that will not load shows its error and returns false before anything is sent. The version
// is captured by value, empty when the file has none, and is written by the step after the cells.
// A stopped write returns false quietly, and an incomplete one logs each of its detail lines.
QCoro::Task<bool> SetupTasks::loadSpecifications(Operation& op, QString path) {
    QString error;
    const auto file = Specifications::loadFile(path, &error);
    if (!file) {
        co_await m_dialogs.ask(QStringLiteral("Error loading specifications: ") + error);
        co_return false;
    }
    TableWriter writer(TableWriter::specificationRules(), m_clock, m_dialogs, m_snapshots);
    writer.setFromFile(true);
    // The default file is the technician's choice already: nobody is asked again.
    writer.askBeforeWriting = false;
    writer.showBusy = showBusy;
    const QString version = file->version.value_or(QString());
    writer.afterCells =
        TableWriter::versionRecordStep(m_clock, m_dialogs, [version] { return version; });
    CellTable model;
    model.reset(1, Specifications::headerCaptions());
    Specifications::fill(model, *file);
    const TableWriter::Report report = co_await writer.writeGrid(op, model);
    if (!report.stopped.isEmpty()) co_return false;
    if (report.complete(false)) co_return true;
    for (const QString& line : report.details()) append(line);
    co_return false;
}

QCoro::Task<bool> SetupTasks::loadUncertainties(Operation& op, QString path) {
    QString error;
    const auto file = Uncertainties::loadFile(path, &error);
    if (!file) {
        co_await m_dialogs.ask(QStringLiteral("Error loading uncertainties: ") + error);
        co_return false;
    }
    CellTable model;
    model.reset(1, Uncertainties::headerCaptions());
    Uncertainties::fill(model, *file);
    const std::function<void(bool)> busy = showBusy;
    const TableWrite written = co_await Uncertainties::writeAll(op, model, m_dialogs, busy);
    // Unlike the specifications, an incomplete write adds no detail lines here; the caller logs
    // the failure.
    co_return written.complete();
}

// Returns failed=true when the password is invalid, any task failed, or the run was stopped. The
// log is returned in every case.
QCoro::Task<SetupTasks::Result> SetupTasks::run(Operation& op, SetupTaskChoice choice) {
    m_failed = false;
    m_log.clear();
    if (showStatusBox) showStatusBox(true);

    // The password is checked before anything is sent, so an invalid one ends the run with no
    // exchange at all.
    if (choice.calPassword && !isValidPassword(choice.userPassword)) {
        m_log = QStringLiteral("Cal Password must be numeric and 9 digits or less");
        if (showStatus) showStatus(m_log);
        m_failed = true;
        co_return summary();
    }
    // Sending the empty log clears whatever the status box showed from an earlier run.
    if (showStatus) showStatus(m_log);

    const bool ranToTheEnd = co_await runTicked(op, choice);
    if (op.stopRequested()) {
        // Whatever the run got to, the instrument is not left in setup mode.
        co_await op.leaveProtected();
        op.showResult(QStringLiteral("Selected tasks stopped"));
        co_return stoppedRun();
    }
    // Only a run that got through every ticked task leaves protected mode here. A run cut short by
    // a failed task goes straight to the summary.
    if (ranToTheEnd) co_await op.leaveProtected();
    co_return summary();
}

// Returns false when a step cuts the run short: a refusal to enter setup, a stop, or any failure
// of the date, password or clearing steps. Failures of the three file-based tasks are only logged,
// and the run goes on.
QCoro::Task<bool> SetupTasks::runTicked(Operation& op, SetupTaskChoice choice) {
    if (choice.date) {
        const QString command = clockCommand(m_clock.currentDateTime());
        const bool set = co_await sendTask(op, command, TaskTimeoutS,
                                           QStringLiteral("Error setting time"),
                                           QStringLiteral("Date Set"));
        if (!set) co_return false;
    }
    if (choice.calPassword) {
        // For example, a password of " 1234 " sends K1234.
        const QString command = QStringLiteral("K") + choice.userPassword.trimmed();
        const bool set = co_await sendTask(op, command, TaskTimeoutS,
                                           QStringLiteral("Error setting calibration password"),
                                           QStringLiteral("Calibration Password Set"));
        if (!set) co_return false;
    }
    if (choice.clearCal) {
        // Clearing loses every factor: they are copied first, and without a copy nothing is
        // cleared.
        const bool entered = co_await enterSetupOrReport(op);
        if (!entered) co_return false;
        const bool cleared = co_await clearFactors(op);
        if (!cleared) co_return false;
    }

    // A missing or unusable default file marks the run failed; the next tasks still run.
    if (choice.specs) {
        const bool entered = co_await enterSetupOrReport(op);
        if (!entered) co_return false;
        const QString path =
            m_settings.read(QString::fromLatin1(SettingsKeys::DefaultSpec), DefaultSpecFile);
        if (!QFileInfo(path).isFile()) {
            m_failed = true;
            append(QStringLiteral("ERROR: Default Specifications Not Found"));
        } else {
            const bool loaded = co_await loadSpecifications(op, path);
            if (op.stopRequested()) co_return false;
            if (loaded) {
                append(QStringLiteral("Default Specifications Loaded"));
            } else {
                m_failed = true;
                append(QStringLiteral("ERROR: Default Specifications Not Loaded"));
            }
        }
    }
    if (choice.uncerts) {
        const bool entered = co_await enterSetupOrReport(op);
        if (!entered) co_return false;
        const QString path =
            m_settings.read(QString::fromLatin1(SettingsKeys::DefaultUncert), DefaultUncertFile);
        if (!QFileInfo(path).isFile()) {
            m_failed = true;
            append(QStringLiteral("ERROR: Default Uncertainties Not Found"));
        } else {
            const bool loaded = co_await loadUncertainties(op, path);
            if (op.stopRequested()) co_return false;
            if (loaded) {
                append(QStringLiteral("Default Imported Uncertainties Loaded"));
            } else {
                m_failed = true;
                append(QStringLiteral("ERROR: Default Imported Uncertainties Not Loaded"));
            }
        }
    }
    if (choice.thermocouple) {
        const bool entered = co_await enterSetupOrReport(op);
        if (!entered) co_return false;
        // The busy indicator is turned off before the stop check, so it never stays on after a
        // stop.
        if (showBusy) showBusy(true);
        const Thermocouple::WriteResult written = co_await Thermocouple::sendTables(op);
        if (showBusy) showBusy(false);
        if (op.stopRequested()) co_return false;
        if (written.complete()) {
            append(QStringLiteral("Thermocouple Data Loaded"));
        } else {
            m_failed = true;
            append(QStringLiteral("ERROR: Thermocouple Data Not Loaded"));
        }
    }
    co_return true;
}

// Hides the status box and shows the log in a dialog whose title and icon follow m_failed. With an
// empty log, as when no task was ticked, no dialog appears.
SetupTasks::Result SetupTasks::summary() {
    if (showStatusBox) showStatusBox(false);
    if (!m_log.isEmpty()) {
        m_dialogs.tell(m_log,
                       m_failed ? QStringLiteral("Setup Tasks Not Completed")
                                : QStringLiteral("Setup Tasks Completed"),
                       m_failed ? MsgIcon::Critical : MsgIcon::Information);
    }
    return Result{m_failed, m_log};
}

// A stopped run shows no summary dialog and always counts as failed.
SetupTasks::Result SetupTasks::stoppedRun() {
    if (showStatusBox) showStatusBox(false);
    return Result{true, m_log};
}

QCoro::Task<> SetupTasks::chooseDefaultSpecifications(Dialogs& dialogs, SettingsStore& settings) {
    const QString key = QString::fromLatin1(SettingsKeys::DefaultSpec);
    co_await chooseDefault(dialogs, settings, QStringLiteral("Spec Files (*.spec)|*.spec|"),
                           QStringLiteral("spec"), key, DefaultSpecFile, key);
}

QCoro::Task<> SetupTasks::chooseDefaultUncertainties(Dialogs& dialogs, SettingsStore& settings) {
    co_await chooseDefault(dialogs, settings,
                           QStringLiteral("Uncertainty Files (*.uncert)|*.uncert|"),
                           QStringLiteral("uncert"),
                           QString::fromLatin1(SettingsKeys::DefaultUncert), DefaultUncertFile,
                           DefaultUncertWrittenKey);
}

// Asks twice, and each question defaults to No; any answer but Yes to either one ends here with
// nothing sent. The erase command is sent without waiting for an acknowledgement and its reply is
// not examined. The warning is shown unless a stop was asked for.
QCoro::Task<> SetupTasks::wipeEeprom(Operation& op, Dialogs& dialogs,
                                     std::function<void(bool on)> showBusy) {
    const QString title = QStringLiteral("Clear All Settings");
    const QString questions[] = {
        QStringLiteral("This will clear all settings - please confirm"),
        QStringLiteral("This will clear everything - please confirm again"),
    };
    for (const QString& question : questions) {
        const MsgResult answer =
            co_await dialogs.ask(question, title, MsgIcon::Question, MsgButtons::YesNo,
                                 MsgResult::No);
        if (answer != MsgResult::Yes) co_return;
    }
    const bool entered = co_await op.enterSetup();
    if (!entered) {
        // A refusal caused by a stop shows nothing.
        if (!op.stopRequested()) dialogs.tell(QStringLiteral("Error entering setup mode"));
        co_return;
    }
    if (showBusy) showBusy(true);
    const QString erase = QStringLiteral("LJshsjc");
    co_await op.exchange(
        erase, {.waitForAck = false, .timeoutS = TaskTimeoutS, .end = PacketEnd::Acknowledgement});
    if (!op.stopRequested())
        dialogs.tell(QStringLiteral("Meter will be unresponsive for several minutes"), QString(),
                     MsgIcon::Information);
    if (showBusy) showBusy(false);
}
