// Reply splitting: SplitLines, SplitFields and trimBlanks on any reply and any delimiter.
#include "FuzzCheck.h"
#include "link/Utility.h"

namespace {
const QString Blank = QStringLiteral(" ");
const QString LineEnds = QStringLiteral("\r\n");

// Pieces before a separator carry no blanks at their ends.
void checkTrimmed(const QStringList& pieces, const QString& text) {
    for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
        FUZZ_CHECK(
            !pieces.at(k).startsWith(QLatin1Char(' ')) && !pieces.at(k).endsWith(QLatin1Char(' ')),
            text, pieces);
    }
}

void checkLines(const QString& text) {
    const QStringList lines = SplitLines(text);
    FUZZ_CHECK(!lines.isEmpty(), text);
    checkTrimmed(lines, text);
    qsizetype lineEnds = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == QLatin1Char('\n') ||
            (c == QLatin1Char('\r') &&
             (k + 1 == text.size() || text.at(k + 1) != QLatin1Char('\n'))))
            ++lineEnds;
    }
    for (const QString& line : lines) {
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')), text,
                   lines);
    }
    // Nothing is lost but line ends and the blanks trimmed off.
    FUZZ_CHECK(without(lines.join(QString()), Blank) == without(text, Blank + LineEnds), text,
               lines);
    // One line per line end, and one more for text after the last.
    const bool tail = !text.isEmpty() && !LineEnds.contains(text.back());
    FUZZ_CHECK(lines.size() == std::max<qsizetype>(1, lineEnds + (tail ? 1 : 0)), text, lines);
}

void checkFields(const QString& text, const QString& delimiter) {
    const QStringList fields = SplitFields(text, delimiter);
    FUZZ_CHECK(!fields.isEmpty(), text, delimiter);
    checkTrimmed(fields, text);
    // Fields keep every character but the delimiters between them and the blanks trimmed off;
    // line ends all come out as CR. A delimiter at the very end leaves no empty field after it.
    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    expected.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    expected = without(expected, Blank);
    const QString joined = fields.join(delimiter);
    FUZZ_CHECK(without(joined, Blank) == expected || without(joined + delimiter, Blank) == expected,
               text, delimiter, fields);
}

void checkTrim(const QString& text) {
    const QString trimmed = trimBlanks(text);
    FUZZ_CHECK(!trimmed.startsWith(QLatin1Char(' ')) && !trimmed.endsWith(QLatin1Char(' ')), text);
    const qsizetype at = text.indexOf(trimmed);
    FUZZ_CHECK(at >= 0 && without(text.left(at) + text.mid(at + trimmed.size()), Blank).isEmpty(),
               text, trimmed);
}
}  // namespace

// The first byte chooses how many of the following characters form the delimiter (0 to 3),
// the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qsizetype delimiterLength = std::min<qsizetype>(data[0] % 4, qsizetype(size) - 1);
    const QString delimiter = latin1Text(data + 1, size_t(delimiterLength));
    const QString text = latin1Text(data + 1 + delimiterLength, size - 1 - size_t(delimiterLength));

    checkLines(text);
    checkFields(text, delimiter);
    checkFields(text, QStringLiteral(","));
    checkTrim(text);
    return 0;
}
