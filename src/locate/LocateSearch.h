#pragma once

#include <QObject>

// Work of the link options window that runs inside the window's operation. The exchanges let
// clicks through while they wait, so Cancel reaches the running work: each kind says what a
// request stops, and the window closes once the work has unwound.
class LocateSearch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void requestCancel() { m_cancelRequested = true; }
    bool cancelRequested() const { return m_cancelRequested; }

private:
    bool m_cancelRequested = false;
};
