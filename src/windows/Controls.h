#pragma once

#include <QString>

class QPushButton;
class QWidget;

// A button as every window builds it: named by its control name, with its caption (without the
// "&" of a shortcut) as accessible name. It never turns itself into a dialog's default button:
// Enter in a list or box must not start a search or a write.
QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent);
