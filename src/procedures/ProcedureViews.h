#pragma once

#include "AdjustmentProcedure.h"
#include "platform/BusyCursor.h"
#include "windows/InstrumentWindow.h"

#include <QLineEdit>

// What a window over an adjustment procedure wires alike.

// The procedure follows its window: the hourglass while it waits for the instrument, an output
// it switched on goes to standby when the window closes (undone when the window is shown again
// before it was unloaded), and the window says "OUTPUT ON" while the output may be on.
inline void followWindow(AdjustmentProcedure& procedure, InstrumentWindow& window) {
    procedure.setBusyIndicator(&showHourglass);
    QObject::connect(&window, &InstrumentWindow::windowClosing, &procedure,
                     &AdjustmentProcedure::windowClosed);
    QObject::connect(&window, &InstrumentWindow::windowShown, &procedure,
                     &AdjustmentProcedure::windowShown);
    QObject::connect(&procedure, &AdjustmentProcedure::outputChanged, &window,
                     &InstrumentWindow::showOutputOn);
}

// A box that shows one of the procedure's texts and hands back what the technician types. The
// procedure's own changes come back into the box only when they differ, so typing never moves
// the cursor.
template <typename Procedure>
void bindBox(QLineEdit* box, Procedure* procedure, typename Procedure::Box role) {
    box->setText(procedure->text(role));
    QObject::connect(box, &QLineEdit::textChanged, procedure,
                     [procedure, role](const QString& text) { procedure->setText(role, text); });
    QObject::connect(procedure, &Procedure::textChanged, box,
                     [box, role](typename Procedure::Box changed, const QString& text) {
                         if (changed == role && box->text() != text) box->setText(text);
                     });
}
