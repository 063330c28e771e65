#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The controls every window builds alike: named by their control name, and named for assistive
// technology by what a person sees (their caption, or the caption of the label beside them).

// A button with its caption (without the "&" of a shortcut) as accessible name. It never turns
// itself into a dialog's default button: Enter in a list or box must not start a search or a
// write.
QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent);

// A framed group of controls, its caption as accessible name.
QGroupBox* makeFrame(const QString& name, const QString& caption, QWidget* parent);

// A label; a label without a caption yet (one the window fills in later) is read out by the
// text it shows then. The buddy is the control the label names, so that control is reached by
// the label.
QLabel* makeLabel(const QString& name, const QString& caption, QWidget* parent,
                  QWidget* buddy = nullptr);

QCheckBox* makeCheck(const QString& name, const QString& caption, QWidget* parent);

// A radio button whose caption alone would not tell it apart from another window's.
QRadioButton* makeOption(const QString& name, const QString& caption,
                         const QString& accessibleName, QWidget* parent);

// Any other control: a box, a list, a text pane.
template <typename Control>
Control* makeControl(const QString& name, const QString& accessibleName, QWidget* parent) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    control->setAccessibleName(accessibleName);
    return control;
}

QLineEdit* makeBox(const QString& name, const QString& accessibleName, QWidget* parent);
