// The ".spec" reader on any file a technician might open, and the writer on what it read.
#include "FuzzCheck.h"
#include "caldata/SpecificationData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Specifications::SpecFile file = Specifications::readSpecFile(bytesOf(data, size));

    FUZZ_CHECK(file.rows.size() <= Specifications::MaxFileRows);
    for (const QStringList& row : file.rows) {
        FUZZ_CHECK(row.size() <= 1 + Specifications::Figures, row);
        for (const QString& cell : row) {
            FUZZ_CHECK(!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('\r')) &&
                           !cell.contains(QLatin1Char('\n')),
                       cell);
        }
    }
    if (file.version) {
        FUZZ_CHECK(!file.version->contains(QLatin1Char('\r')) &&
                       !file.version->contains(QLatin1Char('\n')),
                   *file.version);
    }

    // Saving what was read and opening the saved file gives the same version and grid.
    QList<QStringList> grid;
    for (const QStringList& row : file.rows) grid << gridRow(row);
    const QString version = file.version.value_or(QString());

    const QByteArray saved = Specifications::writeSpecFile(version, grid);
    const Specifications::SpecFile reread = Specifications::readSpecFile(saved);
    FUZZ_CHECK(reread.complete, QString::fromLatin1(saved));
    FUZZ_CHECK(reread.version == version, version, reread.version.value_or(QStringLiteral("none")));
    FUZZ_CHECK(reread.rows.size() == grid.size(), QString::fromLatin1(saved));
    for (qsizetype r = 0; r < grid.size(); ++r)
        FUZZ_CHECK(gridRow(reread.rows.at(r)) == grid.at(r), grid.at(r), reread.rows.at(r));
    return 0;
}
