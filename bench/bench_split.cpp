// Reply splitting on long CR LF text: the time for 2 M line pairs divided by the time for 1 M.
// About 2 means linear; a quadratic splitter shows about 4.
#include <QElapsedTimer>
#include <QTextStream>

#include "link/Utility.h"

namespace {
QString dump(int lines) {
    QString text;
    text.reserve(qsizetype(lines) * 12);
    for (int i = 0; i < lines; ++i) text += QStringLiteral("R%1,1.5\r\n").arg(i % 1000);
    return text;
}

double secondsToSplit(const QString& text) {
    QElapsedTimer timer;
    timer.start();
    const qsizetype lines = SplitLines(text).size() + SplitFields(text, QStringLiteral(",")).size();
    Q_UNUSED(lines);
    return double(timer.nsecsElapsed()) / 1e9;
}
}  // namespace

int main() {
    QTextStream out(stdout);
    const QString small = dump(1000000);
    const QString large = dump(2000000);
    secondsToSplit(small);  // warm the allocator
    const double t1 = secondsToSplit(small);
    const double t2 = secondsToSplit(large);
    out << "1 M CR LF lines: " << t1 << " s; 2 M: " << t2 << " s; ratio " << t2 / t1
        << " (2 = linear, 4 = quadratic)\n";
    return 0;
}
