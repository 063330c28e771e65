// The CALIBRATION:HISTORY reply and the dates in it.
#include "FuzzCheck.h"
#include "caldata/CalHistoryData.h"
#include "link/Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = latin1Text(data, size);
    const QList<CalHistory::Event> events = CalHistory::eventsFromReply(reply);

    // One slot per DATE line after slot 0, and slot 1 even without one.
    qsizetype dateLines = 0;
    for (const QString& line : SplitLines(reply)) {
        if (line.startsWith(QLatin1String("DATE"), Qt::CaseInsensitive)) ++dateLines;
    }
    FUZZ_CHECK(events.size() == std::max<qsizetype>(2, dateLines + 1), reply);

    const QLocale c = QLocale::c();
    const QStringList lines = CalHistory::eventLines(events, c);
    const qsizetype lastSlot = events.size() - 1;
    FUZZ_CHECK(lines.size() == lastSlot, reply);
    for (qsizetype k = 0; k < events.size(); ++k) {
        const CalHistory::Event& event = events.at(k);
        // Range 0 is no range, and ranges from 149 on are never recorded.
        FUZZ_CHECK(!event.ranges.test(0) && !event.ranges.test(149), reply);
        FUZZ_CHECK(qsizetype(event.ranges.count()) == CalHistory::rangeEntries(event).size(),
                   reply);
        if (event.dateValid) FUZZ_CHECK(event.when.isValid(), reply);
        if (k == 0) continue;
        // The list shows the most recent event first, and a selected line leads back to its slot.
        const qsizetype line = lastSlot - k;
        FUZZ_CHECK(CalHistory::eventOfLine(line, lines.size(), lastSlot) == k, reply);
    }

    // A date read from any text is a real moment, and its own ISO form reads back as the same.
    const auto when = CalHistory::readDate(reply);
    if (when) {
        FUZZ_CHECK(when->isValid(), reply);
        const QString iso = when->toString(Qt::ISODateWithMs);
        const auto again = CalHistory::readDate(iso);
        FUZZ_CHECK(again && *again == *when, reply, iso);
    }
    return 0;
}
