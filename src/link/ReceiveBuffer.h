#pragma once

#include <QString>

// Characters received but not yet taken as lines. Remembers how far it has already looked for a
// CR, so a long reply arriving a byte at a time costs linear time, not quadratic.
class ReceiveBuffer {
public:
    void append(const QString& text) { m_text += text; }
    void clear();
    bool hasLineEnd();
    // The text up to and including the first CR, removed from the buffer. Call after
    // hasLineEnd() returned true.
    QString takeLine();
    QString pending() const { return m_text.mid(m_start); }
    bool isEmpty() const { return m_start >= m_text.size(); }
    qsizetype size() const { return m_text.size() - m_start; }

private:
    QString m_text;
    qsizetype m_start = 0;     // consumed prefix, dropped in bulk
    qsizetype m_scanned = 0;   // no CR before this index
    qsizetype m_lineEnd = -1;  // index of the first CR once found
};
