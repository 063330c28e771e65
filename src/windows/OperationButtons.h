#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class InstrumentSession;

// A window's operation buttons under the instrument session: all of them are off while any
// window's operation runs (this window's own included) and come back as they were after it.
// Exit, Cancel and a grid's editing are never among them, so a window can always be left.
class OperationButtons : public QObject {
    Q_OBJECT
public:
    OperationButtons(InstrumentSession& session, QObject* parent);

    // A button, or any control or menu action with an "enabled" property.
    void add(QObject* control);
    // The window's own reason to switch a control on or off (a choice made elsewhere in it):
    // shown at once when no operation runs, else once it has ended.
    void setEnabled(QObject* control, bool enabled);

private:
    void apply();

    InstrumentSession& m_session;
    // What the window wants for each control when the session is idle.
    QHash<QObject*, bool> m_wanted;
    QList<QPointer<QObject>> m_controls;
};
