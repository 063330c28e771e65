/*
 * Converts calibration factors between the instrument's text, the grid's cells and the ".cal" file
 * bytes. A CAL:PRINT reply becomes one grid row through rowFromCalPrint. cellRules and
 * factorRefusal vet edited cells, and writeRules turns writable cells into SETCAL commands and
 * judges the answers. writeCalFile and readCalFile carry whole grids to and from disk, with
 * forEachFileLine and lineFields as the shared parsing pieces. Number checks are layered:
 * plainNumber accepts the text, factorValue turns it into a 32-bit value, and factorRefusal says
 * why a text fails.
 */
#include "CalFactorData.h"

#include "RangeCatalogue.h"
#include "link/Numbers.h"
#include "link/Utility.h"

#include <QLocale>

#include <cmath>

namespace CalFactors {

QStringList headerCaptions() {
    QStringList captions{QStringLiteral("Positive"), QStringLiteral("Negative"),
                         QStringLiteral("Zero"), QStringLiteral("Misc")};
    // The 4 fixed captions and 30 frequency names make 34; the loop below pads with empty captions
    // up to GridColumns - 1 = 66.
    for (qint16 f = 1; f <= 30; ++f) captions << FrequencyName(f);
    while (captions.size() < GridColumns - 1) captions << QString();
    return captions;
}

std::optional<QStringList> rowFromCalPrint(const QString& reply) {
    if (reply.isEmpty()) return QStringList();
    const QStringList lines = SplitLines(reply);
    // The last line is the acknowledgement and is dropped. A reply of 5 lines gives 4 cells, and a
    // reply of 68 or more lines exceeds the 66 factor columns and gives nothing.
    const qsizetype placed = lines.size() - 1;
    if (placed > GridColumns - 1) return std::nullopt;
    QStringList cells;
    for (qsizetype k = 0; k < placed; ++k) {
        cells << (lines.at(k) == QLatin1String("*0") ? QString() : lines.at(k));
    }
    return cells;
}

QString calPrintCommand(int range) { return QStringLiteral("CAL:PRINT ") + QString::number(range); }

// setCalCommand(3, 12, -150) gives "CALIBRATION:SETCAL 3,12,-150".
QString setCalCommand(int factorIndex, int range, qint32 value) {
    return QStringLiteral("CALIBRATION:SETCAL %1,%2,%3").arg(factorIndex).arg(range).arg(value);
}

WriteOutcome judgeSetCal(const Reply& reply) {
    if (reply.accepted()) return WriteOutcome::Written;
    if (reply.startsWith(Ack::CalPasswordNeeded)) return WriteOutcome::PasswordNeeded;
    return WriteOutcome::Refused;
}

GridWriteRules writeRules() {
    GridWriteRules rules;
    rules.mode = ProtectedMode::Setup;
    rules.writable = [](int row, int column) {
        // The grid row is zero-based, so row 0 is range 1. The column is used as the factor index
        // as it stands, so only columns 0..61 are written.
        return row + 1 <= LastRange && column < WritableFactors;
    };
    rules.command = [](int row, int column, const QString& text) -> std::optional<QString> {
        const auto value = factorValue(text);
        // No command means the cell is not sent.
        if (!value) return std::nullopt;
        return setCalCommand(column, row + 1, *value);
    };
    rules.judge = judgeSetCal;
    rules.passwordNeeded = QStringLiteral("Password Needed");
    return rules;
}

namespace {
bool isPlainNumber(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.') && c != QLatin1Char('e') && c != QLatin1Char('E'))
            return false;
    }
    return true;
}

QString fileCell(const QString& cell) {
    QString text = cell;
    for (QChar& c : text) {
        // A comma or line end in a cell would add a field or a line when the file is read back, so
        // each becomes a blank.
        if (c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return text;
}
}  // namespace

std::optional<double> plainNumber(const QString& text) {
    const QString number = trimBlanks(text);
    // Digits, sign, point and exponent only: "1,2" (a group separator to the number reader),
    // "inf" and a tab or other control character never pass for a number.
    if (!isPlainNumber(number)) return std::nullopt;
    bool ok = false;
    // The C locale makes '.' the decimal point whatever the user's locale; the finiteness check
    // keeps infinity out of the result.
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<qint32> factorValue(const QString& text) {
    const auto value = plainNumber(text);
    if (!value) return std::nullopt;
    return Numbers::roundToInt32(*value);
}

QString factorRefusal(const QString& text) {
    if (factorValue(text)) return QString();
    // A plain number that factorValue rejects is one outside 32 bits, for example "3e9".
    if (plainNumber(text)) return QStringLiteral("outside the 32-bit range");
    return QStringLiteral("not a number");
}

CellRules cellRules() {
    CellRules rules;
    rules.editable = [](int row, int) { return rangeIsUsed(row + 1); };
    rules.locked = QStringLiteral("an unused range");
    rules.refusal = factorRefusal;
    return rules;
}

QByteArray writeCalFile(const QList<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        // Row {"R1","5","","7",""} trims to its last value at index 3 and is written as "R1 ,
        // 5,,7," followed by CR LF; reading it back yields "R1", "5", "", "7".
        text += fileCell(row.value(0)) + QStringLiteral(" , ");
        // Every cell up to the last one that holds a value, an empty one as an empty field, so
        // each value reads back in its own column.
        qsizetype last = row.size() - 1;
        while (last > 0 && row.at(last).isEmpty()) --last;
        for (qsizetype c = 1; c <= last; ++c) text += fileCell(row.at(c)) + QLatin1Char(',');
        text += QStringLiteral("\r\n");
    }
    return text.toLatin1();
}

QStringList lineFields(QStringView line, qsizetype maxFields) {
    QStringList cells;
    qsizetype from = 0;
    // Stops at maxFields fields or at the last comma, so text after the final comma never becomes
    // a field.
    while (cells.size() < maxFields) {
        const qsizetype comma = line.indexOf(QLatin1Char(','), from);
        if (comma < 0) break;
        cells << trimBlanks(line.mid(from, comma - from).toString());
        from = comma + 1;
    }
    return cells;
}

void forEachFileLine(const QByteArray& content, const std::function<bool(QStringView)>& take) {
    // Skips the three UTF-8 byte-order-mark bytes; the rest is decoded as Latin-1, one character
    // per byte, matching the Latin-1 bytes writeCalFile produces.
    const qsizetype skipped = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QString text = QString::fromLatin1(QByteArrayView(content).sliced(skipped));
    const QStringView all(text);

    qsizetype from = 0;
    while (from < all.size()) {
        qsizetype end = from;
        while (end < all.size() && all.at(end) != QLatin1Char('\r') &&
               all.at(end) != QLatin1Char('\n'))
            ++end;
        if (!take(all.mid(from, end - from))) return;
        from = end;
        // CR LF ends one line, and a lone CR or LF also ends a line. "\n\r" counts as two line
        // ends, so it yields an empty line, while a final line end adds no empty line.
        if (from < all.size() && all.at(from) == QLatin1Char('\r')) ++from;
        if (from < all.size() && all.at(from) == QLatin1Char('\n')) ++from;
    }
}

CalFile readCalFile(const QByteArray& content) {
    CalFile file;
    forEachFileLine(content, [&file](QStringView line) {
        // Checked before each line is added, so at most 149 rows are kept; any further line, even
        // an empty one, marks the file incomplete and stops reading.
        if (file.rows.size() == LastRange) {
            file.complete = false;
            return false;
        }
        file.rows << lineFields(line, GridColumns);
        return true;
    });
    return file;
}

QString proposedFileName(const QDate& today) {
    return QStringLiteral("CalibratorBackup-") + fileDateStamp(today) + QStringLiteral(".cal");
}

QString fileDateStamp(const QDate& day) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 7 December 2026 gives "07Dec26": the day is padded to two digits, the month is the table
    // entry at month - 1, and the year is taken modulo 100 and padded, so 2005 gives "05".
    return QStringLiteral("%1%2%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[day.month() - 1]))
        .arg(day.year() % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace CalFactors
