/*
 * Writes results to standard output, and messages, wire exchanges and progress to the error
 * stream, ending an open progress bar with a newline before any other error-stream text so that
 * text never runs into the bar. writeRaw sends a file's own bytes straight to standard output,
 * through the supplied function when one was given.
 */
#include "CliOutput.h"

#include <QFile>
#include <QJsonDocument>
#include <QtNumeric>

CliOutput::CliOutput(QTextStream& out, QTextStream& err, Progress progress, bool json,
                     std::function<bool(const QByteArray&)> rawOut)
    : m_out(out), m_err(err), m_progress(progress), m_json(json), m_rawOut(std::move(rawOut)) {}

void CliOutput::message(const QString& text) {
    endProgress();
    m_err << "calsetup: " << text << Qt::endl;
}

void CliOutput::wire(const QString& line) {
    endProgress();
    m_err << line << Qt::endl;
}

void CliOutput::flush() { m_out.flush(); }

void CliOutput::document(QJsonObject object) {
    object.insert(QStringLiteral("schema"), SchemaVersion);
    m_out << QJsonDocument(object).toJson(QJsonDocument::Indented);
    m_out.flush();
}

void CliOutput::progress(int done, int total, const QString& what) {
    switch (m_progress) {
        case Progress::Off:
            return;
        case Progress::Lines:
            m_err << "calsetup: " << what << ' ' << done << '/' << total << Qt::endl;
            return;
        case Progress::Bar: {
            constexpr int Width = 30;
            // filled is done's share of the 30 columns, clamped to the bar; e.g. 50 of 149 gives
            // 50 * 30 / 149 = 10 '#'. A total of 0 shows the bar full.
            const int filled = total > 0 ? qBound(0, done * Width / total, Width) : Width;
            m_err << "\rcalsetup: " << what << " [" << QString(filled, QLatin1Char('#'))
                  << QString(Width - filled, QLatin1Char('.')) << "] " << done << '/' << total;
            // The bar stays open, with the cursor left at its end, until done reaches total; the
            // closing newline is then written at once.
            m_barOpen = done < total;
            if (!m_barOpen) m_err << '\n';
            m_err.flush();
            return;
        }
    }
}

void CliOutput::endProgress() {
    if (!m_barOpen) return;
    m_barOpen = false;
    m_err << '\n';
    m_err.flush();
}

bool CliOutput::writeRaw(const QByteArray& bytes) {
    // Standard output carries the file itself; what the command would print goes nowhere.
    m_out.flush();
    if (m_rawOut) {
        // When the supplied function fails, standard output is not tried directly; the failure
        // message follows.
        if (m_rawOut(bytes)) return true;
    } else {
        QFile out;
        if (out.open(stdout, QIODevice::WriteOnly) && out.write(bytes) == bytes.size() &&
            out.flush())
            return true;
    }
    message(QStringLiteral("Cannot write to standard output"));
    return false;
}

QJsonValue CliOutput::value(const QString& text) {
    const QString trimmed = text.trimmed();
    // Blank text becomes JSON null and a finite number becomes a number; anything else, including
    // text that parses as infinite or not-a-number, is kept as the original untrimmed string.
    if (trimmed.isEmpty()) return QJsonValue(QJsonValue::Null);
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (ok && qIsFinite(number)) return number;
    return text;
}
