#include "UncertaintyData.h"

#include "CalFactorData.h"
#include "SpecificationData.h"
#include "link/Numbers.h"
#include "link/Utility.h"

#include <QLocale>

#include <cmath>

namespace Uncertainties {

namespace {
const QLatin1String VersionWord("Uncertainties");

// A comma or a line end inside a cell would cut the row apart when the file is read again.
QString storable(const QString& cell) {
    QString text = cell;
    for (QChar& c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

// "Uncertainties 1": the layout version; a version line without a number is taken as 1.
std::optional<int> versionOf(QStringView line) {
    if (!line.startsWith(VersionWord, Qt::CaseInsensitive)) return std::nullopt;
    const QStringView rest = line.mid(VersionWord.size());
    if (!rest.isEmpty() && rest.front() != QLatin1Char(' ') && rest.front() != QLatin1Char('\t'))
        return std::nullopt;
    bool ok = false;
    const int version = rest.trimmed().toInt(&ok);
    return ok ? version : FileVersion;
}
}  // namespace

QStringList headerCaptions() { return Specifications::headerCaptions(); }

std::optional<QString> writeFigureCommand(int row, int figureIndex, const QString& text) {
    return Specifications::figureCommand(QStringLiteral("Wu"), row, figureIndex, text);
}

CellRules cellRules() { return Specifications::cellRules(); }

WriteOutcome judgeWrite(const Reply& reply) { return Specifications::judgeWrite(reply); }

GridWriteRules writeRules() {
    // The accuracy table's cells and answers, in setup mode and under a command of its own.
    GridWriteRules rules = Specifications::writeRules();
    rules.mode = ProtectedMode::Setup;
    rules.command = [](int row, int column, const QString& text) {
        return writeFigureCommand(row + 1, column, text);
    };
    return rules;
}

QByteArray writeFile(const QList<QStringList>& rows) {
    QString text = VersionWord + QStringLiteral(" %1\r\n").arg(FileVersion);
    for (const QStringList& row : rows) {
        QStringList figures;
        for (qsizetype c = 1; c < row.size() && c <= Figures; ++c) figures << storable(row.at(c));
        while (!figures.isEmpty() && figures.constLast().isEmpty()) figures.removeLast();
        QString label = storable(row.value(0));
        // A label read back as a comment would lose its row.
        while (label.startsWith(QLatin1Char('#'))) label = trimBlanks(label.mid(1));
        text += label + QLatin1Char(',') + figures.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toLatin1();
}

File readFile(const QByteArray& content) {
    File file;
    bool first = true;
    CalFactors::forEachFileLine(content, [&](QStringView raw) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) return true;
        if (std::exchange(first, false)) {
            if (const auto version = versionOf(line)) {
                if (*version > FileVersion) {
                    file.error = QStringLiteral("the file has a newer layout (version %1)")
                                     .arg(*version);
                    return false;
                }
                return true;
            }
        }
        if (file.rows.size() == MaxFileRows) {
            file.error = QStringLiteral("the file has more than %1 rows").arg(MaxFileRows);
            return false;
        }
        QStringList cells;
        qsizetype from = 0;
        while (cells.size() <= Figures) {
            const qsizetype comma = line.indexOf(QLatin1Char(','), from);
            // Trimmed as the line is, so a saved label starts its line as it was read.
            cells << line.mid(from, comma < 0 ? -1 : comma - from).trimmed().toString();
            if (comma < 0) break;
            from = comma + 1;
        }
        // An empty field is a figure not given: trailing ones say nothing.
        while (cells.size() > 1 && cells.constLast().isEmpty()) cells.removeLast();
        file.rows << cells;
        return true;
    });
    if (!file.error.isEmpty()) file.rows.clear();
    return file;
}

}  // namespace Uncertainties
