/*
 * Sends a typed output setting to the calibrator and, when the reply accepts it, reads the display
 * text back and announces it through displayChanged. A setting that holds a control character is
 * refused with a message before any operation begins. Output on and standby are single-command
 * actions run through sendAlone.
 */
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
    // Example: a reply of " *0\r " becomes "*0\r" once trimmed and is accepted; any other text is
    // not.
    return trimBlanks(reply) == QStringLiteral("*0\r");
}

bool OutputControlProcedure::holdsControlCharacter(const QString& setting) {
    for (const QChar c : setting) {
        // Tab, CR and LF all fall below 0x20, and DEL is 0x7f.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    }
    return false;
}

QCoro::Task<> OutputControlProcedure::setOutput() {
    // Copied once so that the text checked is exactly the text later sent, even if setSetting runs
    // while the operation waits.
    const QString setting = m_setting;
    if (holdsControlCharacter(setting)) {
        // A CR inside the setting would reach the calibrator as a second command of the
        // technician's typing ("S0" among them) that nothing here would know of.
        m_ctx.dialogs.tell(ControlCharacterMessage, QString(), MsgIcon::Exclamation);
        co_return;
    }
    Operation op = begin();
    if (!op) co_return;
    const Reply reply = co_await send(op, settingCommand(setting), CommandTimeoutS);
    // A reply that does not accept the setting ends the action without reading the display, which
    // keeps its last text.
    if (!settingAccepted(reply.text())) co_return;
    const Reply display = co_await send(op, DisplayCommand, CommandTimeoutS);
    // Closed before the display was asked for: there is nothing to show.
    if (display.status() == Reply::Status::Stopped) co_return;
    m_display = display.text();
    emit displayChanged(m_display);
}

QCoro::Task<> OutputControlProcedure::sendAlone(QString command) {
    Operation op = begin();
    if (!op) co_return;
    co_await send(op, command, CommandTimeoutS);
}

QCoro::Task<> OutputControlProcedure::outputOn() { co_await sendAlone(OutputStandby::OnCommand); }

QCoro::Task<> OutputControlProcedure::standby() {
    co_await sendAlone(OutputStandby::StandbyCommand);
}
