/*
 * Builds the controls that windows share, one factory per kind. Each factory creates the widget
 * under the given parent, which then owns it through Qt's object tree, and gives it an object name
 * to be found by. It also sets the name that assistive technology reads. makeBox goes through the
 * makeControl template, which does the same three steps for any widget type that takes a parent.
 */
#include "Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    QString accessible = caption;
    // Only the shortcut marker is dropped, so "E&xit" is read out as "Exit" while the caption
    // still underlines the x.
    accessible.remove(QLatin1Char('&'));
    button->setAccessibleName(accessible);
    // In a QDialog an auto-default button becomes the default while it has focus; turning that off
    // keeps Enter from pressing it.
    button->setAutoDefault(false);
    return button;
}

QGroupBox* makeFrame(const QString& name, const QString& caption, QWidget* parent) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    // A group box's caption is used unchanged as its name.
    frame->setAccessibleName(caption);
    return frame;
}

QLabel* makeLabel(const QString& name, const QString& caption, QWidget* parent, QWidget* buddy) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    // A label the window fills in later is read out by the text it then shows.
    if (!caption.isEmpty()) label->setAccessibleName(caption);
    // With a buddy, the label's "&" shortcut moves focus to that control.
    if (buddy) label->setBuddy(buddy);
    return label;
}

QCheckBox* makeCheck(const QString& name, const QString& caption, QWidget* parent) {
    auto* check = new QCheckBox(caption, parent);
    check->setObjectName(name);
    check->setAccessibleName(caption);
    return check;
}

QRadioButton* makeOption(const QString& name, const QString& caption,
                         const QString& accessibleName, QWidget* parent) {
    auto* option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    // The caption is not used here: the caller gives a name that tells this option apart.
    option->setAccessibleName(accessibleName);
    return option;
}

QLineEdit* makeBox(const QString& name, const QString& accessibleName, QWidget* parent) {
    return makeControl<QLineEdit>(name, accessibleName, parent);
}
