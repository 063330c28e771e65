// The "ps" dump of the accuracy table, as the driver hands it on.
#include "FuzzCheck.h"
#include "caldata/SpecificationData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = latin1Text(data, size);
    const auto table = Specifications::tableFromPs(reply);
    if (!table) return 0;

    // Each range line takes one row, so there are never more rows than lines.
    FUZZ_CHECK(table->size() <= reply.count(QLatin1Char('\r')) + 1, reply);
    for (const Specifications::Row& row : *table) {
        FUZZ_CHECK(row.label.startsWith(QLatin1Char('R')), reply, row.label);
        FUZZ_CHECK(!row.label.contains(QLatin1Char('\r')) && !row.label.contains(QLatin1Char(',')),
                   reply, row.label);
        // The instrument's own signs are always spelt out.
        FUZZ_CHECK(!row.label.contains(QChar(244)) && !row.label.contains(QChar(228)), row.label);
        FUZZ_CHECK(row.figures.size() <= Specifications::Figures, reply);
        for (const QString& figure : row.figures) {
            // A figure shown in the grid is already in its final form: reading it again, as a
            // file or a cell edit does, changes nothing.
            const auto again = Specifications::normalisedFigure(figure);
            FUZZ_CHECK(again && *again == figure, reply, figure, again.value_or(QString()));
            // Every shown figure can be written back to the instrument.
            FUZZ_CHECK(Specifications::writeFigureCommand(1, 0, figure).has_value(), figure);
        }
    }
    return 0;
}
