#pragma once

#include <QString>

// The texts of the main window, apart from its widgets.

// The reply to "T" as the information box shows it: every line of the reply (the
// acknowledgement included), each ended with CR LF, with a label before lines 0, 2, 3 and 4.
QString instrumentInfoText(const QString& reply);

// Panel 2 of the status bar after one more poll of an exchange: one stroke more, and empty
// again once it is longer than 25 characters.
QString nextActivityStrokes(const QString& panel);

// Panel 1 of the status bar: "Com3 Open", or nothing while the port is closed.
QString portPanelText(bool open, int port);

// The one report of a port that went away while open.
QString portLostText(int port, const QString& reason);
