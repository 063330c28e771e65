#include "ReceiveBuffer.h"

void ReceiveBuffer::clear() {
    m_text.clear();
    m_start = 0;
    m_scanned = 0;
    m_lineEnd = -1;
}

bool ReceiveBuffer::hasLineEnd() {
    if (m_lineEnd >= 0) return true;
    const qsizetype at = m_text.indexOf(QLatin1Char('\r'), std::max(m_scanned, m_start));
    if (at < 0) {
        m_scanned = m_text.size();
        return false;
    }
    m_lineEnd = at;
    return true;
}

QString ReceiveBuffer::takeLine() {
    if (!hasLineEnd()) return QString();
    const QString line = m_text.mid(m_start, m_lineEnd + 1 - m_start);
    m_start = m_lineEnd + 1;
    m_scanned = m_start;
    m_lineEnd = -1;
    // Drop the consumed prefix once it outweighs what is left, so memory stays bounded and the
    // copying stays linear overall.
    if (m_start > 4096 && m_start * 2 > m_text.size()) {
        m_text.remove(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    return line;
}
