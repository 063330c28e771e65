#pragma once

#include <QLabel>
#include <QPlainTextEdit>

class QWidget;

// The windows were laid out in twips; at 96 dpi 15 twips make a pixel.
constexpr int twipsToPixels(int twips) { return (twips + 7) / 15; }

// Centres a window on its screen. A window larger than the screen keeps its title bar on it.
void CentreForm(QWidget& form);

// The windows build their texts with CR LF line ends, and other windows and the tests read those
// texts back byte for byte. These controls keep the text exactly as it was set and show it with
// ordinary line breaks.
class CrLfTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;
    QString text() const { return m_text; }
    void setText(const QString& text);
    // A running log: the newest line is the one kept in view.
    void appendText(const QString& text);

private:
    QString m_text;
};

class CrLfLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

private:
    QString m_caption;
};

// CR LF, a lone CR and a lone LF all become one line break.
QString displayLineBreaks(const QString& text);
