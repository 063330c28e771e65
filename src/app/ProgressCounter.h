#pragma once

#include <QString>

// How far a long reply has arrived, counted in lines (CRs) or in characters, and the message
// that goes with it. The progress window shows this; the rules live here without widgets.
class ProgressCounter {
public:
    void Increment();
    void ProgressText(const QString& text);
    void Reset();
    void SetMaxLines(qint16 NewMax);
    void SetMaxCharacters(qint16 NewMax);

    double max() const { return m_max; }
    double value() const { return m_value; }
    bool countsLines() const { return m_countLines; }
    QString message() const { return m_message; }

private:
    double m_max = 100;
    double m_value = 0;
    bool m_countLines = false;
    QString m_message = QStringLiteral("Message");
};
