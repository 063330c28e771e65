#pragma once

#include <QChar>
#include <QList>
#include <QMap>

#include <array>
#include <optional>

class SimInstrument;

// The two tables the quick setup loads besides the specifications: the imported uncertainties
// (70 ranges, fourteen figures each, laid out as the accuracy table) and the thermocouple reference
// tables of types B, E, J, K, N, R, S and T (a value in mV every 10 °C over each type's range).
// Their write commands are the program's own assumption, and the simulator takes exactly
// those forms and refuses ("*9") anything else:
//   "Wu" range "," figure index "," value         e.g. Wu3,1,12.5
//   "Wt" type "," first point "," 1 to 8 values   e.g. WtK,0,-6.458,-6.441
// Both need setup mode ("*6" without it). Numbers are plain decimals.
class SimTables {
public:
    static constexpr int Ranges = 70;
    static constexpr int Figures = 14;
    static constexpr double UncertaintyLimit = 100000.0;
    static constexpr int MaxPointsPerCommand = 8;
    // Beyond any thermocouple's reach.
    static constexpr double MillivoltLimit = 100.0;

    SimTables();
    void install(SimInstrument& instrument);

    double uncertainty(int range, int index) const { return m_uncertainties.at(range - 1)[index]; }
    // The points of a type's table; nothing for a point never written.
    std::optional<double> thermocouple(QChar type, int point) const;
    // Points in the table of a type (0 for a letter that names none).
    static int thermocouplePoints(QChar type);
    // The number of "Wu" and "Wt" commands taken.
    int uncertaintyWrites() const { return m_uncertaintyWrites; }
    int thermocoupleWrites() const { return m_thermocoupleWrites; }

    // What "LJshsjc" leaves: every figure 0, no thermocouple point.
    void erase();

private:
    QString writeUncertainty(const QString& args);
    QString writeThermocouple(const QString& args);

    QList<std::array<double, Figures>> m_uncertainties;
    QMap<QChar, QMap<int, double>> m_thermocouples;
    int m_uncertaintyWrites = 0;
    int m_thermocoupleWrites = 0;
};
