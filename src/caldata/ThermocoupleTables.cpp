/*
 * Computes thermocouple EMF for types B, E, J, K, N, R, S and T from piecewise polynomials in
 * Celsius, builds a table for each type in TableStepC steps, and writes those tables to the
 * instrument. Each type's coefficients are split into sub-ranges: emfMillivolts picks the
 * sub-range holding a temperature, and evaluate adds type K's extra term. sendTables enters setup
 * mode, sends each type's table in commands of at most PointsPerCommand values, and leaves
 * protected mode again. Values go out as text rounded to four decimals.
 */
#include "ThermocoupleTables.h"

#include "link/Numbers.h"
#include "platform/Clock.h"


#include <cmath>
#include <vector>

namespace Thermocouple {

namespace {
// The number of seconds to wait for each table command's acknowledgement.
constexpr qint16 WriteTimeoutS = 10;

// One polynomial of a reference function, valid from `from` to `to` °C: E = sum c[i] t^i mV.
struct SubRange {
    // A type's sub-ranges are listed in rising order and meet end to end, so each one's to is the
    // next one's from.
    double from;
    double to;
    // c[0] is the constant term.
    std::vector<double> c;
};

// The coefficient sets of the ITS-90 reference functions, as NIST Monograph 175 publishes them.
const std::vector<SubRange>& subRanges(Type type) {
    static const std::vector<SubRange> b = {
        {0.0, 630.615,
         {0.0, -0.246508183460E-03, 0.590404211710E-05, -0.132579316360E-08, 0.156682919010E-11,
          -0.169445292400E-14, 0.629903470940E-18}},
        {630.615, 1820.0,
         {-0.389381686210E+01, 0.285717474700E-01, -0.848851047850E-04, 0.157852801640E-06,
          -0.168353448640E-09, 0.111097940130E-12, -0.445154310330E-16, 0.989756408210E-20,
          -0.937913302890E-24}},
    };
    static const std::vector<SubRange> e = {
        {-270.0, 0.0,
         {0.0, 0.586655087080E-01, 0.454109771240E-04, -0.779980486860E-06, -0.258001608430E-07,
          -0.594525830570E-09, -0.932140586670E-11, -0.102876055340E-12, -0.803701236210E-15,
          -0.439794973910E-17, -0.164147763550E-19, -0.396736195160E-22, -0.558273287210E-25,
          -0.346578420130E-28}},
        {0.0, 1000.0,
         {0.0, 0.586655087100E-01, 0.450322755820E-04, 0.289084072120E-07, -0.330568966520E-09,
          0.650244032700E-12, -0.191974955040E-15, -0.125366004970E-17, 0.214892175690E-20,
          -0.143880417820E-23, 0.359608994810E-27}},
    };
    static const std::vector<SubRange> j = {
        {-210.0, 760.0,
         {0.0, 0.503811878150E-01, 0.304758369300E-04, -0.856810657200E-07, 0.132281952950E-09,
          -0.170529583370E-12, 0.209480906970E-15, -0.125383953360E-18, 0.156317256970E-22}},
        {760.0, 1200.0,
         {0.296456256810E+03, -0.149761277860E+01, 0.317871039240E-02, -0.318476867010E-05,
          0.157208190040E-08, -0.306913690560E-12}},
    };
    static const std::vector<SubRange> k = {
        {-270.0, 0.0,
         {0.0, 0.394501280250E-01, 0.236223735980E-04, -0.328589067840E-06, -0.499048287770E-08,
          -0.675090591730E-10, -0.574103274280E-12, -0.310888728940E-14, -0.104516093650E-16,
          -0.198892668780E-19, -0.163226974860E-22}},
        {0.0, 1372.0,
         {-0.176004136860E-01, 0.389212049750E-01, 0.185587700320E-04, -0.994575928740E-07,
          0.318409457190E-09, -0.560728448890E-12, 0.560750590590E-15, -0.320207200030E-18,
          0.971511471520E-22, -0.121047212750E-25}},
    };
    static const std::vector<SubRange> n = {
        {-270.0, 0.0,
         {0.0, 0.261591059620E-01, 0.109574842280E-04, -0.938411115540E-07, -0.464120397590E-10,
          -0.263033577160E-11, -0.226534380030E-13, -0.760893007910E-16, -0.934196678350E-19}},
        {0.0, 1300.0,
         {0.0, 0.259293946010E-01, 0.157101418800E-04, 0.438256272370E-07, -0.252611697940E-09,
          0.643118193390E-12, -0.100634715190E-14, 0.997453389920E-18, -0.608632456070E-21,
          0.208492293390E-24, -0.306821961510E-28}},
    };
    static const std::vector<SubRange> r = {
        {-50.0, 1064.18,
         {0.0, 0.528961729765E-02, 0.139166589782E-04, -0.238855693017E-07, 0.356916001063E-10,
          -0.462347666298E-13, 0.500777441034E-16, -0.373105886191E-19, 0.157716482367E-22,
          -0.281038625251E-26}},
        {1064.18, 1664.5,
         {0.295157925316E+01, -0.252061251332E-02, 0.159564501865E-04, -0.764085947576E-08,
          0.205305291024E-11, -0.293359668173E-15}},
        {1664.5, 1768.1,
         {0.152232118209E+03, -0.268819888545E+00, 0.171280280471E-03, -0.345895706453E-07,
          -0.934633971046E-14}},
    };
    static const std::vector<SubRange> s = {
        {-50.0, 1064.18,
         {0.0, 0.540313308631E-02, 0.125934289740E-04, -0.232477968689E-07, 0.322028823036E-10,
          -0.331465196389E-13, 0.255744251786E-16, -0.125068871393E-19, 0.271443176145E-23}},
        {1064.18, 1664.5,
         {0.132900444085E+01, 0.334509311344E-02, 0.654805192818E-05, -0.164856259209E-08,
          0.129989605174E-13}},
        {1664.5, 1768.1,
         {0.146628232636E+03, -0.258430516752E+00, 0.163693574641E-03, -0.330439046987E-07,
          -0.943223690612E-14}},
    };
    static const std::vector<SubRange> t = {
        {-270.0, 0.0,
         {0.0, 0.387481063640E-01, 0.441944343470E-04, 0.118443231050E-06, 0.200329735540E-07,
          0.901380195590E-09, 0.226511565930E-10, 0.360711542050E-12, 0.384939398830E-14,
          0.282135219250E-16, 0.142515947790E-18, 0.487686622860E-21, 0.107955392700E-23,
          0.139450270620E-26, 0.797951539270E-30}},
        {0.0, 400.0,
         {0.0, 0.387481063640E-01, 0.332922278800E-04, 0.206182434040E-06, -0.218822568460E-08,
          0.109968809280E-10, -0.308157587720E-13, 0.454791352900E-16, -0.275129016730E-19}},
    };
    switch (type) {
    case Type::B:
        return b;
    case Type::E:
        return e;
    case Type::J:
        return j;
    case Type::K:
        return k;
    case Type::N:
        return n;
    case Type::R:
        return r;
    case Type::S:
        return s;
    case Type::T:
        return t;
    }
    // Reached only for a value outside the listed cases, which falls back to type K.
    return k;
}

double polynomial(const std::vector<double>& c, double x) {
    double sum = 0.0;
    // Horner's rule, working from the highest coefficient down: for c = {1, 2, 3} and x = 2 it
    // gives (3·2 + 2)·2 + 1 = 17, the same as 1 + 2·2 + 3·4.
    for (auto it = c.rbegin(); it != c.rend(); ++it) sum = sum * x + *it;
    return sum;
}

double evaluate(Type type, const SubRange& range, double celsius) {
    double emf = polynomial(range.c, celsius);
    // Type K above 0 °C carries an exponential term for the bump of its nickel leg near 127 °C.
    if (type == Type::K && range.from >= 0.0) {
        constexpr double a0 = 0.118597600000E+00;
        constexpr double a1 = -0.118343200000E-03;
        constexpr double a2 = 0.126968600000E+03;
        emf += a0 * std::exp(a1 * (celsius - a2) * (celsius - a2));
    }
    return emf;
}
}  // namespace

QList<Type> allTypes() {
    return {Type::B, Type::E, Type::J, Type::K, Type::N, Type::R, Type::S, Type::T};
}

QChar letter(Type type) {
    // The array is indexed by the enum's value, so the letters must follow the enum's order.
    static const char letters[] = "BEJKNRST";
    return QLatin1Char(letters[int(type)]);
}

std::optional<Type> typeFromLetter(QChar c) {
    for (Type type : allTypes()) {
        if (letter(type) == c) return type;
    }
    // No type has that letter; the comparison is case-sensitive, so a lower-case k is not found.
    return std::nullopt;
}

double lowestC(Type type) { return subRanges(type).front().from; }

double highestC(Type type) { return subRanges(type).back().to; }

QList<double> subRangeBoundsC(Type type) {
    QList<double> bounds;
    const auto& ranges = subRanges(type);
    // Only the inner boundaries are returned, each the start of a sub-range after the first, so
    // three sub-ranges give two values.
    for (std::size_t i = 1; i < ranges.size(); ++i) bounds << ranges[i].from;
    return bounds;
}

std::optional<double> emfMillivolts(Type type, double celsius) {
    // NaN, infinities and temperatures outside the type's whole span give no value.
    if (!std::isfinite(celsius) || celsius < lowestC(type) || celsius > highestC(type))
        return std::nullopt;
    for (const SubRange& range : subRanges(type)) {
        // Sub-ranges are tried in order, so a temperature exactly on a boundary uses the lower
        // one; type J at 760 °C uses its first polynomial.
        if (celsius <= range.to) return evaluate(type, range, celsius);
    }
    return std::nullopt;
}

double emfOnSubRange(Type type, int subRange, double celsius) {
    const auto& ranges = subRanges(type);
    // The index is clamped: a negative sub-range uses the first and one past the end uses the
    // last, so sub-range 5 of type R evaluates its third. celsius is not checked against the
    // chosen sub-range's span.
    const std::size_t index = std::min<std::size_t>(std::size_t(std::max(subRange, 0)),
                                                    ranges.size() - 1);
    return evaluate(type, ranges[index], celsius);
}

QList<Point> table(Type type) {
    QList<Point> points;
    // This is the first multiple of TableStepC at or above the lowest temperature: ceil rounds
    // toward positive infinity, so a low end that is not a multiple moves up into the range, never
    // below it.
    const int first = int(std::ceil(lowestC(type) / TableStepC)) * TableStepC;
    for (int celsius = first; celsius <= highestC(type); celsius += TableStepC)
        points.append({double(celsius), *emfMillivolts(type, celsius)});
    return points;
}

QString millivoltText(double millivolts) {
    // Four decimals: the published tables give three, the instrument interpolates between
    // points, and a fourth keeps the rounding of the table out of the interpolation.
    const double rounded = std::round(millivolts * 10000.0) / 10000.0;
    return Numbers::general(rounded == 0.0 ? 0.0 : rounded);  // never "-0"

}

QString writeCommand(Type type, int firstIndex, const QList<double>& millivolts) {
    // A command is Wt and the type letter, then the index of its first point within that type's
    // table, then each value, all separated by commas: WtK,0 followed by the values.
    QString command = QStringLiteral("Wt") + letter(type) + QLatin1Char(',') +
                      QString::number(firstIndex);
    for (double value : millivolts) command += QLatin1Char(',') + millivoltText(value);
    return command;
}

namespace {
// Every type's commands in turn, inside the mode, up to where the write must stop.
QCoro::Task<> sendPoints(Operation& op, const std::function<void()>& between,
                         WriteResult& result) {
    int total = 0;
    // The total is the number of commands: each type's point count divided by PointsPerCommand,
    // rounded up, so 50 points at 8 per command need (50 + 7) / 8 = 7.
    for (Type type : allTypes())
        total += int((table(type).size() + PointsPerCommand - 1) / PointsPerCommand);
    int sent = 0;
    for (Type type : allTypes()) {
        const QList<Point> points = table(type);
        for (qsizetype first = 0; first < points.size(); first += PointsPerCommand) {
            QList<double> values;
            // The last command for a type may carry fewer values than PointsPerCommand.
            for (qsizetype i = first; i < std::min(first + PointsPerCommand, points.size()); ++i)
                values << points.at(i).millivolts;
            const QString command = writeCommand(type, int(first), values);
            // Progress is shown before each send, so the count it shows is of commands already
            // sent.
            op.showProgress(sent, total,
                            QStringLiteral("Writing %1 of %2 — type %3 from point %4")
                                .arg(sent + 1)
                                .arg(total)
                                .arg(letter(type))
                                .arg(first));
            ++sent;
            const Reply reply = co_await op.exchange(
                command,
                {.waitForAck = true, .timeoutS = WriteTimeoutS, .end = PacketEnd::Acknowledgement});
            // A stopped exchange ends the write without counting that command.
            if (reply.status() == Reply::Status::Stopped) {
                result.interrupted = true;
                co_return;
            }
            // Every other reply counts as a sent command, and one that is not accepted also counts
            // as refused.
            ++result.commands;
            if (!reply.accepted()) ++result.refused;
            // Without the password nothing more will be taken: stop rather than send the rest.
            if (reply.startsWith(Ack::SetupPasswordNeeded)) co_return;
            // between runs after each command whose reply neither stopped the write nor asked for
            // the password.
            if (between) between();
        }
    }
}
}  // namespace

QCoro::Task<WriteResult> sendTables(Operation& op, std::function<void()> between) {
    WriteResult result;
    result.modeEntered = co_await op.enterSetup();
    if (!result.modeEntered) {
        // When setup mode was not entered, the result is marked interrupted only if a stop was
        // asked for.
        result.interrupted = op.stopRequested();
        co_return result;
    }
    co_await sendPoints(op, between, result);
    // Protected mode is left however sendPoints ended: after all types, after a stop, or after a
    // missing password.
    co_await op.leaveProtected();
    co_return result;
}

}  // namespace Thermocouple
