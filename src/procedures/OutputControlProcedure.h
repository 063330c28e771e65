#pragma once

#include <QString>

#include "AdjustmentProcedure.h"

// Direct control of the calibrator's output, without widgets: a setting typed in the
// calibrator's own remote syntax is sent after "o", the output is switched on ("S0") or to
// standby ("S1"), and after an accepted setting the calibrator's display ("X") is shown. An
// output switched on here goes to standby when the window closes or the link was lost.
class OutputControlProcedure : public AdjustmentProcedure {
    Q_OBJECT
public:
    static constexpr qint16 CommandTimeoutS = 3;
    static const QString DisplayCaption;
    static const QString DisplayCommand;
    static const QString ControlCharacterMessage;

    OutputControlProcedure(Context& ctx, QObject* owner, QObject* parent = nullptr);

    // The setting as typed; it is sent as it stands.
    QString setting() const { return m_setting; }
    void setSetting(const QString& text) { m_setting = text; }
    // The calibrator's display as last read, or "Calibrator Display" before that.
    QString display() const { return m_display; }

    // The whole command for a setting: "o" and the text as typed.
    static QString settingCommand(const QString& setting);
    // A setting is taken when the reply, blanks off both ends, is exactly "*0" and a CR.
    static bool settingAccepted(const QString& reply);
    // A line end or another control character would end the command early and send the rest
    // as a command of its own.
    static bool holdsControlCharacter(const QString& setting);

    QCoro::Task<> setOutput();
    QCoro::Task<> outputOn();
    QCoro::Task<> standby();

signals:
    void displayChanged(const QString& text);

private:
    // An action that only sends one command.
    QCoro::Task<> sendAlone(QString command);

    QString m_setting;
    QString m_display;
};
