#pragma once

#include "sim/SimInstrument.h"
#include "sim/Simulation.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

// What the end-to-end tests of a window look at: what its instrument was sent, and what the
// technician reads on its controls.

// The commands the instrument received, without the lone CRs that wake the line.
inline QStringList sentCommands(Simulation& simulation) {
    QStringList commands = simulation.instrument().received();
    commands.removeAll(QString());
    return commands;
}

// An instrument command that gives the same reply whatever it is asked.
inline SimInstrument::Handler answering(const QString& reply) {
    return [reply](const QString&) { return reply; };
}

// The window itself when the name is its own, else its control of that name.
inline QWidget* controlNamed(QWidget& window, const QString& name) {
    return name == window.objectName() ? &window : window.findChild<QWidget*>(name);
}

// A button's or label's text, a window's title, and for a control without a caption of its own
// the name assistive technology reads out.
inline QString captionOf(const QWidget& widget) {
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (widget.isWindow()) return widget.windowTitle();
    return widget.accessibleName();
}

// The control exists, shows its caption, and is named for assistive technology (a window by
// its title).
inline void verifyCaption(QWidget& window, const QString& control, const QString& caption) {
    const QWidget* widget = controlNamed(window, control);
    QVERIFY(widget);
    QCOMPARE(captionOf(*widget), caption);
    QCOMPARE(widget->accessibleName().isEmpty(), widget->isWindow());
}
