/*
 * Holds the calibrator's calibration factors as two per-range lists, the active set and a backup
 * copy, and serves them through four instrument commands. The constructor fills every range with
 * pseudo-random factors from a fixed seed, so each run starts from the same values, and then
 * copies them into the backup. CAL:PRINT reads the active set and CALIBRATION:SETCAL writes one
 * factor, recording the range in the instrument's history. CB copies the active set to the backup
 * and CR copies it back, each taking CopyMs of simulated time.
 */
#include "SimCalFactors.h"

#include "SimInstrument.h"

#include <QStringList>

// Ranges outside the listed blocks, such as 6 to 10 or 145 to 149, have no factors, so their lists
// stay empty and SETCAL refuses every index on them.
int SimCalFactors::factorCount(int range) {
    if (range >= 1 && range <= 5) return 4;      // DC voltage
    if (range >= 11 && range <= 16) return 4;    // DC current
    if (range >= 21 && range <= 25) return 29;   // AC voltage: 4 + 25 frequency points
    if (range >= 31 && range <= 36) return 16;   // AC current: 4 + 12 frequency points
    if (range >= 41 && range <= 52) return 3;    // resistance
    if (range >= 61 && range <= 71) return 2;    // capacitance
    if (range >= 76 && range <= 83) return 2;    // inductance
    if (range >= 86 && range <= 93) return 1;    // PRT
    if (range >= 100 && range <= 117) return 2;  // oscilloscope
    if (range >= 120 && range <= 131) return 4;  // power current ranges
    if (range >= 135 && range <= 144) return 2;  // adapters
    return 0;
}

SimCalFactors::SimCalFactors() {
    quint32 seed = 0x2600u;
    for (int range = 1; range <= Ranges; ++range) {
        QVector<qint32> factors(factorCount(range));
        for (qint32& f : factors) {
            // A linear congruential step. The top 16 bits of the seed run from 0 to 65535, and %
            // 20001 minus 10000 puts each factor in -10000..10000.
            seed = seed * 1664525u + 1013904223u;
            f = static_cast<qint32>(seed >> 16) % 20001 - 10000;
        }
        m_active << factors;
    }
    m_backup = m_active;
}

QString SimCalFactors::print(const QString& args) const {
    bool ok = false;
    const int range = args.toInt(&ok);
    // Range numbers are 1-based, while the list index is range - 1.
    if (!ok || range < 1 || range > Ranges) return SimInstrument::ack(SimInstrument::Refused);
    QStringList lines;
    for (qint32 f : m_active[range - 1]) lines << QString::number(f);
    return SimInstrument::replyLines(lines) + SimInstrument::ack(SimInstrument::Done);
}

QString SimCalFactors::setCal(const QString& args) {
    const QStringList parts = args.split(QLatin1Char(','));
    if (parts.size() != 3) return SimInstrument::ack(SimInstrument::Refused);
    bool okIndex = false, okRange = false, okValue = false;
    const int index = parts[0].trimmed().toInt(&okIndex);
    const int range = parts[1].trimmed().toInt(&okRange);
    const qint64 value = parts[2].trimmed().toLongLong(&okValue);
    // Arguments are "index,range,value". The index is 0-based within the range's factors. The
    // value is checked as a 64-bit number before it is narrowed, so "1000000" is refused rather
    // than stored.
    if (!okIndex || !okRange || !okValue || range < 1 || range > Ranges || index < 0 ||
        index >= m_active[range - 1].size() || value > Limit || value < -Limit)
        return SimInstrument::ack(SimInstrument::Refused);
    m_active[range - 1][index] = static_cast<qint32>(value);
    return SimInstrument::ack(SimInstrument::Done);
}

void SimCalFactors::clearActive() {
    for (QVector<qint32>& factors : m_active) factors.fill(0);
}

void SimCalFactors::install(SimInstrument& instrument) {
    using Mode = SimInstrument::Mode;
    instrument.addCommand(QStringLiteral("CAL:PRINT"),
                          [this](const QString& args) { return print(args); });
    // A factor written is a range calibrated: the instrument's history records it.
    const auto setCalAndRecord = [this, &instrument](const QString& args) {
        const QString reply = setCal(args);
        // Only a write that succeeded is recorded. The range is read again from the second field
        // of the arguments.
        if (reply == SimInstrument::ack(SimInstrument::Done))
            instrument.reportCalibrated(args.section(QLatin1Char(','), 1, 1).trimmed().toInt());
        return reply;
    };
    instrument.addCommand(
        QStringLiteral("CALIBRATION:SETCAL"),
        instrument.requireMode({Mode::Setup, Mode::Calibration},
                               SimInstrument::CalibrationPasswordNeeded, setCalAndRecord));
    instrument.addCommand(QStringLiteral("CB"),
                          instrument.needsCalibrationMode([this, &instrument](const QString&) {
                              // CB saves the active set into the backup, and CR below restores it.
                              // Both are allowed only in calibration mode.
                              m_backup = m_active;
                              instrument.takeTime(CopyMs);
                              return SimInstrument::ack(SimInstrument::Done);
                          }));
    instrument.addCommand(QStringLiteral("CR"),
                          instrument.needsCalibrationMode([this, &instrument](const QString&) {
                              m_active = m_backup;
                              instrument.takeTime(CopyMs);
                              return SimInstrument::ack(SimInstrument::Done);
                          }));
}
