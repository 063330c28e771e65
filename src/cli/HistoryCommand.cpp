// The calibration history, the latest event first.

#include "CliRunner.h"
#include "drivers/Context.h"

using namespace Cli;

// Asks for the history and waits for the acknowledgement up to CalHistory::ReadTimeoutS. Any reply
// not Accepted is reported and gives nothing. The events come back newest slot first.
QCoro::Task<std::optional<QList<CalHistory::Event>>> CliRunner::readHistory(Operation& op) {
    const Reply reply = co_await op.exchange(CalHistory::ReadCommand,
                                             {.waitForAck = true,
                                              .timeoutS = CalHistory::ReadTimeoutS,
                                              .end = PacketEnd::Acknowledgement});
    if (reply.status() != Reply::Status::Accepted) {
        m_out.message(QStringLiteral("The calibration history did not come"));
        co_return std::nullopt;
    }
    const QList<CalHistory::Event> all = CalHistory::eventsFromReply(reply.text());
    // Slot 0 holds ranges named before any date and is never shown.
    QList<CalHistory::Event> events;
    // Walks the slots downwards and stops before slot 0: four slots give slots 3, 2 and 1.
    for (qsizetype slot = all.size() - 1; slot >= 1; --slot) events << all.at(slot);
    co_return events;
}

// An event without a valid date gets JSON null rather than a text.
QJsonArray CliRunner::historyJson(const QList<CalHistory::Event>& events) {
    QJsonArray array;
    for (const CalHistory::Event& event : events) {
        array.append(QJsonObject{
            {QStringLiteral("date"),
             event.dateValid ? QJsonValue(event.when.toString(Qt::ISODate)) : QJsonValue()},
            {QStringLiteral("ranges"),
             QJsonArray::fromStringList(CalHistory::rangeEntries(event))}});
    }
    return array;
}

QCoro::Task<int> CliRunner::history(Operation& op) {
    const auto events = co_await readHistory(op);
    // A history that did not come is reported as no instrument.
    if (!events) co_return ExitCode::NoInstrument;
    if (m_out.json()) {
        m_out.document(QJsonObject{{QStringLiteral("events"), historyJson(*events)}});
        co_return ExitCode::Ok;
    }
    for (const CalHistory::Event& event : *events) {
        m_out.text() << (event.dateValid ? event.when.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                         : QStringLiteral("---"))
                     << '\n';
        for (const QString& range : CalHistory::rangeEntries(event))
            m_out.text() << "    " << printableText(range) << '\n';
    }
    m_out.flush();
    co_return ExitCode::Ok;
}
