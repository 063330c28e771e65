/*
 * CentreForm places a window in its screen's free area, and the two controls keep the text set on
 * them while showing it through displayLineBreaks, so text() and caption() return the CR LF form.
 */
#include "WindowHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

void CentreForm(QWidget& form) {
    QScreen* screen = form.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int left = area.left() + (area.width() - form.width()) / 2;
    const int top = area.top() + (area.height() - form.height()) / 2;
    // An area 1040 high and a window 1200 high give a top of -80, which is raised to the area's
    // top edge.
    form.move(std::max(left, area.left()), std::max(top, area.top()));
}

QString displayLineBreaks(const QString& text) {
    QString shown = text;
    // CR LF is replaced first: replacing the lone CR first would turn CR LF into two breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void CrLfTextBox::setText(const QString& text) {
    m_text = text;
    setPlainText(displayLineBreaks(text));
}

void CrLfTextBox::appendText(const QString& text) {
    setText(m_text + text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CrLfLabel::setCaption(const QString& caption) {
    m_caption = caption;
    setTextFormat(Qt::PlainText);
    setText(displayLineBreaks(caption));
}
