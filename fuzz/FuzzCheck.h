#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: say which, show the values involved, and abort so libFuzzer
// keeps the input as a crash artifact.
#define FUZZ_CHECK(condition, ...)                                                      \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, \
                         #condition);                                                   \
            fuzzDetail(__VA_ARGS__);                                                    \
            std::abort();                                                               \
        }                                                                               \
    } while (false)

inline void fuzzDetail() {}

template <typename... Rest>
void fuzzDetail(const QString& value, const Rest&... rest) {
    std::fprintf(stderr, "  \"%s\"\n",
                 qPrintable(QString(value)
                                .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                                .replace(QLatin1Char('\n'), QLatin1String("\\n"))
                                .replace(QChar(0), QLatin1String("<NUL>"))));
    fuzzDetail(rest...);
}

template <typename... Rest>
void fuzzDetail(const QStringList& value, const Rest&... rest) {
    fuzzDetail(value.join(QLatin1Char('|')), rest...);
}

// Replies and files reach the program as bytes; Latin-1 keeps one character per byte, so every
// byte the fuzzer changes is one character of the text.
inline QString latin1Text(const uint8_t* data, size_t size) {
    return QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The text without the characters a reader is allowed to drop.
inline QString without(const QString& text, const QString& dropped) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!dropped.contains(c)) kept += c;
    }
    return kept;
}

// A row of a .cal or .spec file as the grid holds it, for comparing a file with what its saved
// copy reads back as: a line without a comma is a row with an empty label, and empty cells after
// the last value say nothing (the writer stops at the last value). An empty cell before it keeps
// its place, so every value must come back in its own column.
inline QStringList gridRow(const QStringList& row) {
    QStringList cells{row.value(0)};
    qsizetype last = row.size() - 1;
    while (last > 0 && row.at(last).isEmpty()) --last;
    for (qsizetype c = 1; c <= last; ++c) cells << row.at(c);
    return cells;
}
