#pragma once

#include <QObject>
#include <QString>

// Whether one transport to the instrument (a USB adapter, the Ethernet module, the GPIB device)
// is open, and the last thing that went wrong on it, for whoever shows the link to the
// technician. The serial control reports the same through its own openChanged/portLost.
//
// Failures of a single exchange (no answer in time, an answer out of step) stay in that
// exchange's reply; what is reported here is the transport itself: it cannot be opened, it went
// away, the library is missing, a write was refused.
class LinkStatus : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,
        Open,
        // Went away under an exchange; stays so until the next exchange begins.
        Lost,
    };
    Q_ENUM(State)

    enum class Error {
        None,
        NotInstalled,  // no library or no interface for this kind of link
        OpenFailed,    // the adapter, module or device cannot be reached
        Lost,          // went away while open
        WriteFailed,   // a command could not be handed to the transport
    };
    Q_ENUM(Error)

    using QObject::QObject;

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // Open or closed; a lost transport opened again is open. Signals only a change.
    void setOpen(bool open);
    // The transport went away: closed, lost, and the error with the reason.
    void setLost(const QString& reason);
    // A failure that leaves the state as it is (an open that failed leaves it closed).
    void setError(Error error, const QString& text);
    // A new exchange begins: what the last one lost is no longer news.
    void forgetLoss();

signals:
    void openChanged(bool open);
    void lost(const QString& reason);
    void errorOccurred(LinkStatus::Error error, const QString& text);

private:
    State m_state = State::Closed;
    Error m_error = Error::None;
    QString m_errorString;
};
