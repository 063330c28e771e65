#include "ProgressCounter.h"

void ProgressCounter::Increment() {
    if (m_max > m_value) m_value += 1;
}

void ProgressCounter::ProgressText(const QString& text) {
    const qsizetype n = m_countLines ? text.count(QLatin1Char('\r')) : text.size();
    // The bar never reaches its end from a reply: the caller closes the window when it is done.
    if (m_max > double(n)) m_value = double(n);
    m_message = QString::number(text.size()) + QLatin1Char(' ');
}

void ProgressCounter::Reset() {
    m_value = 0;
    m_message = QStringLiteral("Waiting for reply...");
}

void ProgressCounter::SetMaxLines(qint16 NewMax) {
    Reset();
    m_countLines = true;
    if (NewMax > 0) m_max = NewMax;
}

void ProgressCounter::SetMaxCharacters(qint16 NewMax) {
    Reset();
    m_countLines = false;
    if (NewMax > 0) m_max = NewMax;
}
