// The CAL:PRINT reply of one range, as the driver hands it on (line feeds already taken out or
// not).
#include "FuzzCheck.h"
#include "caldata/CalFactorData.h"
#include "link/Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = latin1Text(data, size);
    const auto cells = CalFactors::rowFromCalPrint(reply);

    const qsizetype lines = SplitLines(reply).size();
    if (!cells) {
        // Only a reply too long for the grid is turned away.
        FUZZ_CHECK(lines - 1 > CalFactors::GridColumns - 1, reply);
        return 0;
    }
    FUZZ_CHECK(cells->size() <= CalFactors::GridColumns - 1, reply);
    // Every line but the last takes one cell, in order.
    if (!reply.isEmpty()) FUZZ_CHECK(cells->size() == lines - 1, reply, *cells);
    for (const QString& cell : *cells) {
        FUZZ_CHECK(cell != QLatin1String("*0"), reply);
        FUZZ_CHECK(!cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('\n')), reply);
        // A factor read from the instrument and sent back unchanged is the same number.
        const auto value = CalFactors::factorValue(cell);
        if (value) FUZZ_CHECK(CalFactors::factorValue(QString::number(*value)) == value, cell);
    }
    return 0;
}
