#pragma once

#include <QList>
#include <QVector>

class SimInstrument;

// The calibrator's calibration factors: an active set of 149 ranges and the backup copy kept in
// EEPROM. Factor counts follow the range kinds: a handful for DC, the frequency points too for
// AC, none for the unused ranges.
class SimCalFactors {
public:
    static constexpr int Ranges = 149;
    static constexpr int MaxFactors = 62;
    static constexpr qint32 Limit = 999999;  // larger magnitudes are refused
    // Copying between the active set and the EEPROM takes this long.
    static constexpr int CopyMs = 3000;

    SimCalFactors();
    // Registers CAL:PRINT, CALIBRATION:SETCAL, CB and CR.
    void install(SimInstrument& instrument);

    const QVector<qint32>& active(int range) const { return m_active[range - 1]; }
    const QVector<qint32>& backup(int range) const { return m_backup[range - 1]; }
    void setActive(int range, int index, qint32 value) { m_active[range - 1][index] = value; }
    // Every active factor to 0 ("CC"); the EEPROM copy stays.
    void clearActive();
    static int factorCount(int range);
    // The reply to "CAL:PRINT " and a range number.
    QString print(const QString& args) const;

private:
    QString setCal(const QString& args);

    QList<QVector<qint32>> m_active;
    QList<QVector<qint32>> m_backup;
};
