#include "SpecificationData.h"

#include "CalFactorData.h"
#include "link/Numbers.h"
#include "link/Utility.h"

#include <QLocale>

#include <cmath>

namespace Specifications {

namespace {
constexpr QChar OhmSign = QChar(244);
constexpr QChar MicroSign = QChar(228);
constexpr qsizetype FileColumns = 1 + Figures;

// Characters 2 to 4 are read as a number, so "R001" and "R 01" both name the first range.
bool isRangeLine(const QString& line, int expected) {
    return line.startsWith(QLatin1Char('R')) &&
           Numbers::leadingNumber(line.mid(1, 3)) == double(expected);
}
}  // namespace

QStringList headerCaptions() {
    static const char* const bands[] = {"(DC-40Hz)", "(40-200Hz)",  "(200-1kHz)", "(1-2kHz)",
                                        "(2-20kHz)", "(20-100kHz)", "(100kHz+)"};
    QStringList captions;
    for (const char* band : bands) {
        captions << QStringLiteral("ppm Reading ") + QLatin1String(band)
                 << QStringLiteral("ppm Range ") + QLatin1String(band);
    }
    return captions;
}

QString readableLabel(const QString& label) {
    QString text = label;
    text.replace(OhmSign, QStringLiteral("Ohm"));
    text.replace(MicroSign, QStringLiteral("u"));
    return text;
}

std::optional<QString> normalisedFigure(QStringView field) {
    const double value = Numbers::leadingNumber(field.toString());
    if (!std::isfinite(value)) return std::nullopt;
    return Numbers::general(value);
}

std::optional<QList<Row>> tableFromPs(const QString& reply) {
    QList<Row> rows;
    // Only CR ends a line; the driver has already taken the line feeds out.
    const QStringList pieces = reply.split(QLatin1Char('\r'));
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        const QString line = trimBlanks(pieces.at(k));
        if (!isRangeLine(line, int(rows.size()) + 1)) continue;
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0) return std::nullopt;

        Row row;
        row.label = readableLabel(trimBlanks(line.left(comma)));
        // The field after the last comma counts even when empty as long as the line's CR came
        // after it: "...,5," gives a last figure 0. A reply cut off in the middle of a line
        // has no CR there, and an empty tail then gives nothing.
        const bool endedByCr = k + 1 < pieces.size();
        const QStringView rest = QStringView(line).mid(comma + 1);
        qsizetype from = 0;
        while (row.figures.size() < Figures) {
            const qsizetype next = rest.indexOf(QLatin1Char(','), from);
            const QStringView field = next < 0 ? rest.mid(from) : rest.mid(from, next - from);
            if (next < 0 && field.isEmpty() && !endedByCr) break;
            const auto figure = normalisedFigure(field);
            if (!figure) return std::nullopt;
            row.figures << *figure;
            if (next < 0) break;
            from = next + 1;
        }
        rows << row;
    }
    return rows;
}

bool hasGap(const QString& reply, qsizetype rowsRead) {
    for (const QString& piece : reply.split(QLatin1Char('\r'))) {
        const QString line = trimBlanks(piece);
        if (!line.startsWith(QLatin1Char('R'))) continue;
        const double number = Numbers::leadingNumber(line.mid(1, 3));
        if (number > double(rowsRead) + 1) return true;
    }
    return false;
}

std::optional<double> figureValue(const QString& text) {
    const auto value = CalFactors::plainNumber(text);
    if (!value || *value < 0) return std::nullopt;
    // "-0" is the figure 0, sent without its sign.
    return *value + 0.0;
}

QString figureRefusal(const QString& text) {
    if (figureValue(text)) return QString();
    if (CalFactors::plainNumber(text)) return QStringLiteral("a negative figure");
    return QStringLiteral("not a number");
}

CellRules cellRules() {
    CellRules rules;
    rules.refusal = figureRefusal;
    return rules;
}

std::optional<QString> figureCommand(const QString& code, int row, int figureIndex,
                                     const QString& text) {
    const auto value = figureValue(text);
    if (!value) return std::nullopt;
    return code + QStringLiteral("%1,%2,").arg(row).arg(figureIndex) + Numbers::general(*value);
}

std::optional<QString> writeFigureCommand(int row, int figureIndex, const QString& text) {
    return figureCommand(QStringLiteral("Ws"), row, figureIndex, text);
}

WriteOutcome judgeWrite(const Reply& reply) {
    if (reply.accepted()) return WriteOutcome::Written;
    if (reply.startsWith(Ack::ValueRefused)) return WriteOutcome::Refused;
    if (reply.startsWith(Ack::SetupPasswordNeeded)) return WriteOutcome::PasswordNeeded;
    return WriteOutcome::Failed;
}

GridWriteRules writeRules() {
    GridWriteRules rules;
    rules.mode = ProtectedMode::Calibration;
    rules.writable = [](int row, int column) {
        return row + 1 <= WritableRanges && column >= 0 && column < Figures;
    };
    rules.command = [](int row, int column, const QString& text) {
        return writeFigureCommand(row + 1, column, text);
    };
    rules.judge = judgeWrite;
    rules.passwordNeeded = QStringLiteral("Setup Password Needed");
    return rules;
}

std::optional<QString> versionRecord(const QString& version, int markedFigures,
                                     const QDate& today) {
    const QString record =
        QStringLiteral("&%1Spec ").arg(VersionRecordSlot, 2, 10, QLatin1Char('0'));
    const QString date = today.toString(QStringLiteral("dd/MM/yy"));
    // A version names a whole table: a write of a few figures only cannot claim it.
    if (!version.isEmpty() && markedFigures > 100)
        return record + version.left(3) + QLatin1Char(' ') + date;
    if (markedFigures > 0) return record + QStringLiteral("___ ") + date;
    return std::nullopt;
}

QByteArray writeSpecFile(const QString& version, const QList<QStringList>& rows) {
    return (QStringLiteral("Version ") + trimBlanks(version) + QStringLiteral("\r\n")).toLatin1() +
           CalFactors::writeCalFile(rows);
}

SpecFile readSpecFile(const QByteArray& content) {
    SpecFile file;
    CalFactors::forEachFileLine(content, [&file](QStringView line) {
        // Judged by what it starts with once indented blanks are gone: a row label is stored
        // without them and written first on its line, so an indented "# ..." or "version ..."
        // read as a row would come back as a comment or a version line after a save.
        QStringView start = line;
        while (start.startsWith(QLatin1Char(' '))) start = start.mid(1);
        if (start.left(7).compare(QLatin1String("VERSION"), Qt::CaseInsensitive) == 0) {
            file.version = trimBlanks(start.mid(7).toString());
        } else if (!start.startsWith(QLatin1Char('#'))) {
            if (file.rows.size() == MaxFileRows) {
                file.complete = false;
                return false;
            }
            file.rows << CalFactors::lineFields(line, FileColumns);
        }
        return true;
    });
    return file;
}

QString proposedFileName(const QDate& today) {
    return QStringLiteral("DMMBackup-") + CalFactors::fileDateStamp(today) +
           QStringLiteral(".spec");
}

}  // namespace Specifications
