#include "Utility.h"

namespace {
QString normaliseLineEnds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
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
