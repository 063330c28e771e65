// The ".uncert" reader on any file a technician might open, and the writer on what it read.
#include "FuzzCheck.h"
#include "caldata/UncertaintyData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Uncertainties::File file = Uncertainties::readFile(bytesOf(data, size));
    if (!file.error.isEmpty()) return 0;

    FUZZ_CHECK(file.rows.size() <= Uncertainties::MaxFileRows);
    for (const QStringList& row : file.rows) {
        FUZZ_CHECK(row.size() <= 1 + Uncertainties::Figures, row);
        for (const QString& cell : row) {
            FUZZ_CHECK(!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('\r')) &&
                           !cell.contains(QLatin1Char('\n')),
                       cell);
        }
    }

    // Saving what was read and opening the saved file gives the same rows, figure for figure:
    // an empty field keeps the place of a figure not given.
    const QByteArray saved = Uncertainties::writeFile(file.rows);
    const Uncertainties::File reread = Uncertainties::readFile(saved);
    FUZZ_CHECK(reread.error.isEmpty(), reread.error);
    FUZZ_CHECK(reread.rows.size() == file.rows.size(), QString::fromLatin1(saved));
    for (qsizetype r = 0; r < file.rows.size(); ++r) {
        QStringList before = file.rows.at(r);
        QStringList after = reread.rows.at(r);
        while (before.size() > 1 && before.last().isEmpty()) before.removeLast();
        while (after.size() > 1 && after.last().isEmpty()) after.removeLast();
        FUZZ_CHECK(after == before, before, after);
    }
    return 0;
}
