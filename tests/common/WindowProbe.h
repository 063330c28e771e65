#pragma once

#include "common/Operations.h"
#include "sim/SimInstrument.h"
#include "sim/SimProcedures.h"
#include "sim/Simulation.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>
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

// Every column of a list shows its caption and its longest entry whole.
inline void verifyColumnsFitTheirTexts(const QTreeWidget& list) {
    for (int column = 0; column < list.columnCount(); ++column) {
        int needed = list.header()->sectionSizeHint(column);
        for (int row = 0; row < list.topLevelItemCount(); ++row) {
            const QString text = list.topLevelItem(row)->text(column);
            needed = std::max(needed, list.fontMetrics().horizontalAdvance(text));
        }
        QVERIFY2(list.columnWidth(column) >= needed,
                 qPrintable(QStringLiteral("column %1: %2 of %3 pixels")
                                .arg(column)
                                .arg(list.columnWidth(column))
                                .arg(needed)));
    }
}

// A window's control that the test goes on to use: a missing one ends the test program at once,
// rather than failing later on a null pointer.
template <typename T>
T* child(QObject& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (!found) qFatal("no control %s", qPrintable(name));
    return found;
}

template <typename T>
T* child(QObject& window, const char* name) {
    return child<T>(window, QString::fromLatin1(name));
}

// Exit on a window over the calibrator's output: the window hides at once, its standby ("S1",
// only when the output was on) runs after it, the output ends off, and the window is deleted
// once that has run, sending nothing more. The test clears what was sent before.
inline void verifyExitPutsTheOutputToStandby(QWidget* window, Simulation& simulation,
                                             VirtualClock& clock, InstrumentSession& session,
                                             bool outputOn) {
    const QPointer<QWidget> form = window;
    const QStringList standby = outputOn ? QStringList{QStringLiteral("S1")} : QStringList();
    child<QPushButton>(*form, "Command_Exit")->click();
    QVERIFY(!form->isVisible());
    finishOperations(clock, session);

    QCOMPARE(sentCommands(simulation), standby);
    QVERIFY(!simulation.instrument().procedures()->output().on);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!form);
    QCoreApplication::processEvents();
    QCOMPARE(sentCommands(simulation), standby);
}
