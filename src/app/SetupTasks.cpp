#include "SetupTasks.h"

#include "caldata/CalGridModel.h"
#include "caldata/TableFiles.h"
#include "caldata/ThermocoupleTables.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <QFileInfo>

#include <algorithm>

namespace {
constexpr qint16 TaskTimeoutS = 10;
constexpr qint16 ClearTimeoutS = 60;
constexpr int MaxPasswordDigits = 9;
const QString DefaultSpecFile = QStringLiteral("default.spec");
const QString DefaultUncertFile = QStringLiteral("default.uncert");
// The uncertainty file's key as the set-default command spells it; the store's keys are
// compared without regard to case, so it is the "DefaultUncert" the task reads.
const QString DefaultUncertWrittenKey = QStringLiteral("Defaultuncert");

void chooseDefault(Dialogs& dialogs, SettingsStore& settings, const QString& filter,
                   const QString& suffix, const QString& readKey, const QString& fallback,
                   const QString& writeKey) {
    FileDialogRequest request;
    request.filter = filter;
    request.defaultSuffix = suffix;
    request.mustExist = true;
    request.initialPath = settings.read(readKey, fallback);
    const QString path = dialogs.openFileName(request);
    if (!path.isEmpty() && QFileInfo(path).isFile()) settings.write(writeKey, path);
}
}  // namespace

SetupTasks::SetupTasks(Clock& clock, Dialogs& dialogs, SettingsStore& settings,
                       SnapshotStore snapshots)
    : m_clock(clock), m_dialogs(dialogs), m_settings(settings), m_snapshots(std::move(snapshots)) {}

bool SetupTasks::clearFactors(Operation& op) {
    // Clearing loses every factor: they are copied first, and without a copy nothing is
    // cleared. A range that does not answer is named; the others are copied.
    TableWriter writer(TableWriter::factorRules(), m_clock, m_dialogs, m_snapshots);
    writer.showBusy = showBusy;
    const TableWriter::Report copy = writer.snapshotOnly(op);
    if (!copy.stopped.isEmpty()) {
        m_dialogs.messageBox(copy.stopped, QStringLiteral("Clear Calibration Factors"),
                             MsgIcon::Critical);
        m_failed = true;
        append(QStringLiteral("ERROR: Calibration Factors Not Cleared"));
        return false;
    }
    if (!copy.unread.isEmpty())
        append(QStringLiteral("Not copied before clearing: ") + copy.unread.join(QStringLiteral(", ")));
    const bool cleared = sendTask(op, QStringLiteral("CC"), ClearTimeoutS,
                                  QStringLiteral("Error clearing cal factors"),
                                  QStringLiteral("Calibration Factors Cleared"));
    const QString logError = writer.logCommand(op, QStringLiteral("CC"), cleared, copy.snapshot);
    if (!logError.isEmpty()) {
        m_failed = true;
        append(logError);
    }
    return cleared;
}

QString SetupTasks::clockCommand(const QDateTime& at) {
    return QStringLiteral("A") + at.toString(QStringLiteral("ddMMyyHHmm"));
}

bool SetupTasks::isValidPassword(const QString& text) {
    const QString password = text.trimmed();
    if (password.isEmpty() || password.size() > MaxPasswordDigits) return false;
    // Only digits: a sign, a point or an exponent would be "numeric" but no keypad password.
    return std::all_of(password.begin(), password.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

void SetupTasks::append(const QString& line) {
    m_log += line + QStringLiteral("\r\n");
    if (showStatus) showStatus(m_log);
    m_clock.processEvents();
}

bool SetupTasks::enterSetupMode(Operation& op) {
    if (op.enterSetupMode()) return true;
    m_dialogs.messageBox(QStringLiteral("Error sending password"));
    m_failed = true;
    return false;
}

bool SetupTasks::sendTask(Operation& op, const QString& command, qint16 timeout,
                          const QString& refusal, const QString& done) {
    if (!enterSetupMode(op)) return false;
    if (!op.send(command, true, timeout, 1).accepted()) {
        m_failed = true;
        m_dialogs.messageBox(refusal);
        return false;
    }
    append(done);
    return true;
}

bool SetupTasks::loadSpecifications(Operation& op, const QString& path) {
    QString error;
    const auto file = Specifications::loadFile(path, &error);
    if (!file) {
        m_dialogs.messageBox(QStringLiteral("Error loading specifications: ") + error);
        return false;
    }
    TableWriter writer(TableWriter::specificationRules(), m_clock, m_dialogs, m_snapshots);
    writer.setFromFile(true);
    // The default file is the technician's choice already: nobody is asked again.
    writer.askBeforeWriting = false;
    writer.showBusy = showBusy;
    const QString version = file->version.value_or(QString());
    writer.afterCells = TableWriter::versionStep(m_clock, m_dialogs, [version] { return version; });
    CalGridModel model;
    model.reset(1, Specifications::headerCaptions());
    Specifications::fill(model, *file);
    const TableWriter::Report report = writer.write(op, model);
    if (!report.stopped.isEmpty()) return false;
    if (report.complete(false)) return true;
    for (const QString& line : report.details()) append(line);
    return false;
}

bool SetupTasks::loadUncertainties(Operation& op, const QString& path) {
    QString error;
    const auto file = Uncertainties::loadFile(path, &error);
    if (!file) {
        m_dialogs.messageBox(QStringLiteral("Error loading uncertainties: ") + error);
        return false;
    }
    CalGridModel model;
    model.reset(1, Uncertainties::headerCaptions());
    Uncertainties::fill(model, *file);
    return Uncertainties::saveAll(op, model, m_clock, m_dialogs, showBusy).complete();
}

SetupTasks::Result SetupTasks::run(Operation& op, const SetupTaskChoice& choice) {
    m_failed = false;
    m_log.clear();
    if (showStatusBox) showStatusBox(true);

    if (choice.calPassword && !isValidPassword(choice.userPassword)) {
        m_log = QStringLiteral("Cal Password must be numeric and 9 digits or less");
        if (showStatus) showStatus(m_log);
        m_failed = true;
        return summary();
    }
    if (showStatus) showStatus(m_log);
    m_clock.processEvents();

    if (choice.date &&
        !sendTask(op, clockCommand(m_clock.currentDateTime()), TaskTimeoutS,
                  QStringLiteral("Error setting time"), QStringLiteral("Date Set")))
        return summary();
    if (choice.calPassword &&
        !sendTask(op, QStringLiteral("K") + choice.userPassword.trimmed(), TaskTimeoutS,
                  QStringLiteral("Error setting calibration password"),
                  QStringLiteral("Calibration Password Set")))
        return summary();
    if (choice.clearCal) {
        // Clearing loses every factor: they are copied first, and without a copy nothing is
        // cleared.
        if (!enterSetupMode(op)) return summary();
        if (!clearFactors(op)) return summary();
    }

    // A missing or unusable default file marks the run failed; the next tasks still run.
    if (choice.specs) {
        if (!enterSetupMode(op)) return summary();
        const QString path =
            m_settings.read(QString::fromLatin1(SettingsKeys::DefaultSpec), DefaultSpecFile);
        if (!QFileInfo(path).isFile()) {
            m_failed = true;
            append(QStringLiteral("ERROR: Default Specifications Not Found"));
        } else if (loadSpecifications(op, path)) {
            append(QStringLiteral("Default Specifications Loaded"));
        } else {
            m_failed = true;
            append(QStringLiteral("ERROR: Default Specifications Not Loaded"));
        }
    }
    if (choice.uncerts) {
        if (!enterSetupMode(op)) return summary();
        const QString path =
            m_settings.read(QString::fromLatin1(SettingsKeys::DefaultUncert), DefaultUncertFile);
        if (!QFileInfo(path).isFile()) {
            m_failed = true;
            append(QStringLiteral("ERROR: Default Uncertainties Not Found"));
        } else if (loadUncertainties(op, path)) {
            append(QStringLiteral("Default Imported Uncertainties Loaded"));
        } else {
            m_failed = true;
            append(QStringLiteral("ERROR: Default Imported Uncertainties Not Loaded"));
        }
    }
    if (choice.thermocouple) {
        if (!enterSetupMode(op)) return summary();
        if (showBusy) showBusy(true);
        const Thermocouple::WriteResult written = Thermocouple::writeTables(op, m_clock);
        if (showBusy) showBusy(false);
        if (written.complete()) {
            append(QStringLiteral("Thermocouple Data Loaded"));
        } else {
            m_failed = true;
            append(QStringLiteral("ERROR: Thermocouple Data Not Loaded"));
        }
    }
    op.leaveProtectedMode();
    return summary();
}

SetupTasks::Result SetupTasks::summary() {
    if (showStatusBox) showStatusBox(false);
    if (!m_log.isEmpty()) {
        m_dialogs.messageBox(m_log,
                             m_failed ? QStringLiteral("Setup Tasks Not Completed")
                                      : QStringLiteral("Setup Tasks Completed"),
                             m_failed ? MsgIcon::Critical : MsgIcon::Information);
    }
    return Result{m_failed, m_log};
}

void SetupTasks::chooseDefaultSpecifications(Dialogs& dialogs, SettingsStore& settings) {
    const QString key = QString::fromLatin1(SettingsKeys::DefaultSpec);
    chooseDefault(dialogs, settings, QStringLiteral("Spec Files (*.spec)|*.spec|"),
                  QStringLiteral("spec"), key, DefaultSpecFile, key);
}

void SetupTasks::chooseDefaultUncertainties(Dialogs& dialogs, SettingsStore& settings) {
    chooseDefault(dialogs, settings, QStringLiteral("Uncertainty Files (*.uncert)|*.uncert|"),
                  QStringLiteral("uncert"), QString::fromLatin1(SettingsKeys::DefaultUncert),
                  DefaultUncertFile, DefaultUncertWrittenKey);
}

void SetupTasks::wipeEeprom(Operation& op, Dialogs& dialogs,
                            const std::function<void(bool on)>& showBusy) {
    const QString title = QStringLiteral("Clear All Settings");
    const QString questions[] = {
        QStringLiteral("This will clear all settings - please confirm"),
        QStringLiteral("This will clear everything - please confirm again"),
    };
    for (const QString& question : questions) {
        if (dialogs.messageBox(question, title, MsgIcon::Question, MsgButtons::YesNo,
                               MsgResult::No) != MsgResult::Yes)
            return;
    }
    if (!op.enterSetupMode()) {
        dialogs.messageBox(QStringLiteral("Error entering setup mode"));
        return;
    }
    if (showBusy) showBusy(true);
    op.send(QStringLiteral("LJshsjc"), false, TaskTimeoutS, 1);
    dialogs.messageBox(QStringLiteral("Meter will be unresponsive for several minutes"), QString(),
                       MsgIcon::Information);
    if (showBusy) showBusy(false);
}
