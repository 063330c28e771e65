#pragma once

#include <QObject>
#include <QString>

#include "Reply.h"

// What a technician should be able to see at any time, in every window: the link in use and
// whether it is open, the mode the program last put the instrument in, and how the last
// operation ended. Kept by the session, shown by the windows' status lines.
class SessionStatus : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        NotSet,  // the program has not changed the instrument's mode in this run
        Normal,
        Setup,
        Calibration,
        // A mode command went out and its answer did not say it was done: the instrument may
        // be in either mode.
        Unknown,
    };
    Q_ENUM(Mode)

    using QObject::QObject;

    // name: "RS232 /dev/ttyUSB0"; condition: "open", "closed", "lost", or "" when the link
    // opens for each exchange and there is nothing to say.
    void setLink(const QString& name, const QString& condition);
    void setMode(Mode mode);
    // "149 ranges read", "3 written, 1 refused: range 2 Positive *9"
    void setResult(const QString& result);

    // The mode after a mode command that asked for wanted and heard heard: wanted when it was
    // done; as before when it never went out, or when the instrument refused to enter; unknown
    // when it went out and no answer said it was done, and when leaving was refused.
    static Mode modeAfter(Mode before, Mode wanted, Reply::Status heard);

    QString linkText() const;
    Mode mode() const { return m_mode; }
    QString modeText() const;
    QString result() const { return m_result; }
    // The three parts that have something to say, in that order.
    QString text() const;

signals:
    void changed();

private:
    QString m_linkName;
    QString m_linkCondition;
    Mode m_mode = Mode::NotSet;
    QString m_result;
};
