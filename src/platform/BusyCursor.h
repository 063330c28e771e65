#pragma once

#include <QApplication>
#include <QCursor>

// The hourglass over the whole application, for the classes without widgets that are handed a
// busy indicator (a write pass, a procedure): on and off in pairs.
inline void showHourglass(bool on) {
    if (on) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// The hourglass for the length of a scope: restored on every path out, early returns included.
class BusyCursor {
public:
    BusyCursor() { showHourglass(true); }
    ~BusyCursor() { showHourglass(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
