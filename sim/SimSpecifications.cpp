/*
 * Builds a table of specification figures for every catalogue range, prints it with "ps", and lets
 * protected commands overwrite one figure ("Ws"), zero them all ("WS") or store numbered text
 * records ("&"). Ranges are numbered from 1, so m_labels and m_figures are indexed by range - 1.
 * Each range's figures come in pairs per frequency band, a reading figure and then a quarter of
 * it. AC ranges fill one pair for each of seven bands, and the other ranges fill only the first
 * pair, leaving the rest zero until written.
 */
#include "SimSpecifications.h"

#include "SimInstrument.h"

#include <cmath>

namespace {
// Labels as the instrument prints them: \xF4 is its ohm sign, \xE4 its micro sign.
const char* const RangeLabels[SimSpecifications::Ranges] = {
    "200mV DC", "2V DC", "20V DC", "200V DC", "1kV DC",
    "200\xE4" "A DC", "2mA DC", "20mA DC", "200mA DC", "2A DC", "30A DC",
    "200mV AC", "2V AC", "20V AC", "200V AC", "1kV AC",
    "200\xE4" "A AC", "2mA AC", "20mA AC", "200mA AC", "2A AC", "30A AC",
    "0\xF4", "0.1\xF4", "1\xF4", "10\xF4", "100\xF4", "1k\xF4",
    "10k\xF4", "100k\xF4", "1M\xF4", "10M\xF4", "100M\xF4", "1G\xF4",
    "1nF", "10nF", "20nF", "50nF", "100nF", "1\xE4" "F",
    "10\xE4" "F", "100\xE4" "F", "1mF", "10mF", "100mF",
    "1mH", "10mH", "19mH", "29mH", "50mH", "100mH", "1H", "10H",
    "PRT -100C", "PRT 0C", "PRT 30C", "PRT 60C", "PRT 100C", "PRT 200C", "PRT 300C", "PRT 400C",
    "Power 100\xE4" "A", "Power 1mA", "Power 10mA", "Power 100mA", "Power 2A", "Power 20A",
    "Thermocouple K", "Thermocouple J", "Frequency",
};

// How much each band loosens the figures of an AC range, band 1 (DC to 40 Hz) first.
constexpr double BandFactor[7] = {1.0, 1.0, 1.2, 1.5, 2.0, 4.0, 10.0};

// Ranges 12 to 22 are the AC voltage and current ranges, "200mV AC" to "30A AC" in the label
// table.
bool isAcRange(int range) { return (range >= 12 && range <= 22); }

// ppm of reading for band 1, by the kind of range.
double baseReadingPpm(int range) {
    // The thresholds follow the label order: 1-5 DC volts, 6-11 DC amps, 12-16 AC volts, 17-22 AC
    // amps, 23-34 resistance, 35-45 capacitance, 46-53 inductance, 54-61 PRT, and 400 for power,
    // thermocouples and frequency.
    if (range <= 5) return 35.0;
    if (range <= 11) return 100.0;
    if (range <= 16) return 150.0;
    if (range <= 22) return 300.0;
    if (range <= 34) return 50.0;
    if (range <= 45) return 500.0;
    if (range <= 53) return 1000.0;
    if (range <= 61) return 200.0;
    return 400.0;
}

// Rounds to the two decimals that print shows, so a stored figure matches its printed form.
double hundredths(double value) { return std::round(value * 100.0) / 100.0; }
}  // namespace

SimSpecifications::SimSpecifications() {
    for (int range = 1; range <= Ranges; ++range) {
        m_labels << QString::fromLatin1(RangeLabels[range - 1]);
        std::array<double, Figures> figures{};
        const int bands = isAcRange(range) ? 7 : 1;
        for (int band = 0; band < bands; ++band) {
            // For range 13 (2V AC) at band index 2 this gives 150 * 1.2 + 3 * 2.5 = 187.5, and its
            // quarter 46.875 is stored as 46.88. For range 1 it gives 35 + 2.5 = 37.5 and 9.38.
            const double reading = baseReadingPpm(range) * BandFactor[band] + (range % 5) * 2.5;
            figures[2 * band] = hundredths(reading);
            figures[2 * band + 1] = hundredths(reading / 4.0);
        }
        m_figures << figures;
    }
}

QString SimSpecifications::print() const {
    QStringList lines;
    for (int range = 1; range <= Ranges; ++range) {
        // The range number is zero-padded to three digits: range 7 prints as "R007 2mA DC".
        QString line = QStringLiteral("R%1 ").arg(range, 3, 10, QLatin1Char('0')) + label(range);
        // The instrument pads its figures to a fixed width.
        for (double value : m_figures.at(range - 1)) line += QString::asprintf(",%7.2f", value);
        lines << line;
    }
    return SimInstrument::replyLines(lines) + SimInstrument::ack(SimInstrument::Done);
}

QString SimSpecifications::write(const QString& args) {
    const QStringList parts = args.split(QLatin1Char(','));
    // Exactly "range,index,value": "13,2,190.5" sets figure 2 of the 2V AC range.
    if (parts.size() != 3) return SimInstrument::ack(SimInstrument::Refused);
    bool okRange = false, okIndex = false, okValue = false;
    const int range = parts[0].trimmed().toInt(&okRange);
    const int index = parts[1].trimmed().toInt(&okIndex);
    const double value = parts[2].trimmed().toDouble(&okValue);
    // A value must be finite, non-negative and below Limit; any failed conversion or out-of-table
    // position is refused without changing anything.
    if (!okRange || !okIndex || !okValue || range < 1 || range > Ranges || index < 0 ||
        index >= Figures || !std::isfinite(value) || value < 0 || value >= Limit)
        return SimInstrument::ack(SimInstrument::Refused);
    m_figures[range - 1][index] = hundredths(value);
    return SimInstrument::ack(SimInstrument::Done);
}

QString SimSpecifications::record(const QString& args) {
    bool ok = false;
    const int number = args.left(2).toInt(&ok);
    // The first two characters are the record number and the rest is its text: "07Calibrated"
    // stores "Calibrated" as record 7, and a later record with the same number replaces it. "-1"
    // fails the sign check.
    if (args.size() < 2 || !ok || number < 0) return SimInstrument::ack(SimInstrument::Refused);
    m_information[number] = args.mid(2);
    return SimInstrument::ack(SimInstrument::Done);
}

void SimSpecifications::install(SimInstrument& instrument) {
    using Mode = SimInstrument::Mode;
    // Wraps a handler for Setup and Calibration modes only, with SetupPasswordNeeded as the answer
    // in other modes.
    const auto protectedMode = [&instrument](SimInstrument::Handler handler) {
        return instrument.requireMode({Mode::Setup, Mode::Calibration},
                                      SimInstrument::SetupPasswordNeeded, std::move(handler));
    };
    // Reading the table needs no mode.
    instrument.addCommand(QStringLiteral("ps"), [this](const QString&) { return print(); });
    instrument.addCommand(QStringLiteral("Ws"),
                          protectedMode([this](const QString& args) { return write(args); }),
                          SimInstrument::Match::Prefix);
    instrument.addCommand(QStringLiteral("WS"),
                          protectedMode([this, &instrument](const QString&) {
                              // Zeroes every figure of every range but keeps the labels, then
                              // keeps the instrument busy for ClearMs.
                              for (auto& figures : m_figures) figures.fill(0.0);
                              instrument.takeTime(ClearMs);
                              return SimInstrument::ack(SimInstrument::Done);
                          }));
    instrument.addCommand(QStringLiteral("&"),
                          protectedMode([this](const QString& args) { return record(args); }),
                          SimInstrument::Match::Prefix);
}
