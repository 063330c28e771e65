#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

class SimInstrument;

// The calibrator's accuracy table: 70 ranges, each with a figure in ppm of
// reading and one in ppm of range for seven frequency bands, and the information records
// ("&05Spec ...") that say which table it holds. The labels are in the instrument's own
// character set: code 244 is its ohm sign, code 228 its micro sign.
class SimSpecifications {
public:
    static constexpr int Ranges = 70;
    static constexpr int Figures = 14;
    // Figures from this value up, and negative ones, are refused.
    static constexpr double Limit = 100000.0;
    // Erasing the table in EEPROM takes this long.
    static constexpr int ClearMs = 2500;

    SimSpecifications();
    // Registers "ps", "Ws", "WS" and "&".
    void install(SimInstrument& instrument);

    QString label(int range) const { return m_labels.at(range - 1); }
    double figure(int range, int index) const { return m_figures.at(range - 1)[index]; }
    QString information(int record) const { return m_information.value(record); }

private:
    QString print() const;
    QString write(const QString& args);
    QString record(const QString& args);

    QStringList m_labels;
    QList<std::array<double, Figures>> m_figures;
    QMap<int, QString> m_information;
};
