#include "Utility.h"

namespace {
// CR LF and a lone LF become CR. One pass: replacing "\r\n" in place moves the rest of the
// text for every pair, which turns a long table dump quadratic.
QString normaliseLineEnds(const QString& text) {
    if (!text.contains(QLatin1Char('\n'))) return text;
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += QLatin1Char('\r');
            continue;
        }
        out += c;
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) ++i;
    }
    return out;
}

QStringList splitAt(const QString& text, const QString& separator) {
    QStringList pieces;
    if (separator.isEmpty()) {
        pieces << text;
        return pieces;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0) break;
        pieces << trimBlanks(text.mid(from, at - from));
        from = at + separator.size();
    }
    // The remainder is kept as it came: only a separator ends a trimmed piece.
    if (from < text.size()) pieces << text.mid(from);
    if (pieces.isEmpty()) pieces << QString();
    return pieces;
}
}  // namespace

QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' ')) ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

QStringList SplitLines(const QString& text) {
    return splitAt(normaliseLineEnds(text), QStringLiteral("\r"));
}

QStringList SplitFields(const QString& text, const QString& delimiter) {
    return splitAt(normaliseLineEnds(text), delimiter);
}
