#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTextStream>
#include <functional>

// Everything the tool prints goes through here: results on standard output (text, or one JSON
// document with its schema version), messages on standard error, each starting "calsetup: ",
// and the progress of long reads and writes.
class CliOutput {
public:
    // Off: a run without a terminal that did not ask for progress (cron, a pipe) stays quiet.
    // Lines: one line per step, for a log that asked with --progress. Bar: one line redrawn in
    // place on a terminal.
    enum class Progress { Off, Lines, Bar };

    // Raised whenever a JSON document's shape changes in a way a reader would notice.
    static constexpr int SchemaVersion = 1;

    CliOutput(QTextStream& out, QTextStream& err, Progress progress, bool json,
              std::function<bool(const QByteArray&)> rawOut = {});

    bool json() const { return m_json; }

    // A message on standard error; a progress bar being drawn is ended first, so the message
    // gets a line of its own.
    void message(const QString& text);
    // A line of the exchange log (--verbose), as it is: no "calsetup: " before it.
    void wire(const QString& line);
    // Result text on standard output, in text mode.
    QTextStream& text() { return m_out; }
    void flush();
    // The one JSON document of a command, with its schema version.
    void document(QJsonObject object);
    void progress(int done, int total, const QString& what);
    // Ends a progress bar left mid-line (the command stopped before its last step).
    void endProgress();
    // "-o -": the file's own bytes on standard output; false after saying why not.
    bool writeRaw(const QByteArray& bytes);

    // A cell or factor as JSON: a number when it is one, null when empty, else its text.
    static QJsonValue value(const QString& text);

private:
    QTextStream& m_out;
    QTextStream& m_err;
    Progress m_progress;
    bool m_json;
    std::function<bool(const QByteArray&)> m_rawOut;
    bool m_barOpen = false;
};
