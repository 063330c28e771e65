#include "OutputControlProcedure.h"

#include "OutputStandby.h"
#include "drivers/Context.h"
#include "link/Utility.h"
#include "platform/Dialogs.h"

const QString OutputControlProcedure::DisplayCaption = QStringLiteral("Calibrator Display");
const QString OutputControlProcedure::DisplayCommand = QStringLiteral("X");
const QString OutputControlProcedure::ControlCharacterMessage = QStringLiteral(
    "The output setting holds a line end or another control character: nothing was sent.");

OutputControlProcedure::OutputControlProcedure(Context& ctx, QObject* owner, QObject* parent)
    : AdjustmentProcedure(ctx, owner, CommandTimeoutS, parent), m_display(DisplayCaption) {}

QString OutputControlProcedure::settingCommand(const QString& setting) {
    return QStringLiteral("o") + setting;
}

bool OutputControlProcedure::settingAccepted(const QString& reply) {
    return trimBlanks(reply) == QStringLiteral("*0\r");
}

bool OutputControlProcedure::holdsControlCharacter(const QString& setting) {
    for (const QChar c : setting) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    }
    return false;
}

void OutputControlProcedure::setOutput() {
    const QString setting = m_setting;
    if (holdsControlCharacter(setting)) {
        // A CR inside the setting would reach the calibrator as a second command of the
        // technician's typing ("S0" among them) that nothing here would know of.
        m_ctx.dialogs.messageBox(ControlCharacterMessage, QString(), MsgIcon::Exclamation);
        return;
    }
    run(
        [this, setting](Operation& op) {
            const Reply reply = send(op, settingCommand(setting), CommandTimeoutS);
            if (!settingAccepted(reply.text())) return;
            m_display = send(op, DisplayCommand, CommandTimeoutS).text();
            emit displayChanged(m_display);
        },
        false);
}

void OutputControlProcedure::outputOn() {
    run([this](Operation& op) { send(op, OutputStandby::OnCommand, CommandTimeoutS); }, false);
}

void OutputControlProcedure::standby() {
    run([this](Operation& op) { send(op, OutputStandby::StandbyCommand, CommandTimeoutS); }, false);
}
