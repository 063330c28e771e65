/*
 * Text helpers for the main window. Each builds a string from its arguments alone, with no widget
 * or shared state.
 */
#include "MainText.h"

#include "link/Utility.h"

#include <QStringList>

namespace {
QString infoLabel(qsizetype line) {
    switch (line) {
    case 0:
        return QStringLiteral("Version :");
    case 2:
        return QStringLiteral("Model :");
    case 3:
        return QStringLiteral("Date :");
    case 4:
        return QStringLiteral("Time :");
    default:
        return QString();
    }
}

constexpr qsizetype MaxStrokes = 25;
}  // namespace

QString instrumentInfoText(const QString& reply) {
    const QStringList lines = SplitLines(reply);
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        text += infoLabel(i) + lines.at(i) + QStringLiteral("\r\n");
    }
    return text;
}

QString nextActivityStrokes(const QString& panel) {
    const QString next = panel + QLatin1Char('|');
    // A panel of 24 strokes grows to 25 and is kept. One of 25 would reach 26, so it restarts
    // empty.
    return next.size() > MaxStrokes ? QString() : next;
}

QString portPanelText(bool open, int port) {
    if (!open) return QString();
    return QStringLiteral("Com") + QString::number(port) + QStringLiteral(" Open");
}

QString portLostText(int port, const QString& reason) {
    return QStringLiteral("Com") + QString::number(port) + QStringLiteral(" closed: ") + reason;
}
