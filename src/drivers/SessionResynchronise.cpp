#include "InstrumentSession.h"

#include <QRegularExpression>

#include "Instrument.h"
#include "link/LinkState.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/WireLog.h"

// Putting the line back in step: a query with an answer of its own shape, asked until that
// answer comes with nothing after it; what came before it is logged as dropped.

std::optional<qsizetype> InstrumentSession::LineCheck::answerEnd(const QString& text) const {
    // Lines with their ends, so that what follows the answer can be told apart.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]+"));
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    qsizetype from = 0;
    bool clockSeen = false;
    while (from < text.size()) {
        const QRegularExpressionMatch end = lineEnd.match(text, from);
        if (!end.hasMatch()) return std::nullopt;  // the last line is not complete yet
        const QString line = text.mid(from, end.capturedStart() - from).trimmed();
        from = end.capturedEnd();
        if (usesInformation) {
            if (clock.match(line).hasMatch())
                clockSeen = true;
            else if (clockSeen && line == QLatin1String("*0"))
                return from;
            else if (!line.isEmpty())
                clockSeen = false;
        } else if (line.contains(QStringLiteral("Belvoraxen")) && line.count(u',') >= 2) {
            return from;
        }
    }
    return std::nullopt;
}

qsizetype InstrumentSession::LineCheck::answerStart(const QString& text, qsizetype end) const {
    // The information block has no first line of its own shape: all of it counts as the answer.
    if (usesInformation) return 0;
    const qsizetype lineEnd = text.lastIndexOf(QStringLiteral("Belvoraxen"), end - 1);
    if (lineEnd < 0) return 0;
    const qsizetype before =
        std::max(text.lastIndexOf(u'\r', lineEnd), text.lastIndexOf(u'\n', lineEnd));
    return before + 1;
}

QCoro::Task<bool> InstrumentSession::resynchronise(Instrument& driver) {
    // The query must not be the command whose answer is in doubt: a second copy of that answer
    // would be taken for the query's.
    LineCheck check;
    check.usesInformation = m_doubtfulCommand.trimmed() == QLatin1String("*IDN?");

    m_link.step.setResynchronising(true);
    const auto resynchronised = qScopeGuard([this] { m_link.step.setResynchronising(false); });
    Clock& clock = m_link.clock;
    const qint64 giveUpAt = clock.monotonicMs() + ResynchroniseTalkMs;
    // An instrument busy with a late answer also leaves the queries unanswered until it is
    // done, so a long silence is waited out; once a resynchronisation has failed in this
    // operation, the instrument is taken as gone and a short silence ends the next.
    const qint64 silenceLimitMs =
        m_resynchroniseFailed ? ResynchroniseSilenceAfterFailureMs : ResynchroniseSilenceMs;
    qint64 lastHeardAt = clock.monotonicMs();
    while (clock.monotonicMs() < giveUpAt && clock.monotonicMs() - lastHeardAt < silenceLimitMs) {
        const QString query = check.usesInformation ? QStringLiteral("T") : QStringLiteral("*IDN?");
        const int timeoutS = check.usesInformation ? 5 : 2;
        // The query goes out once; then everything that arrives is collected until its answer
        // is among it. Sending it again meanwhile would cut its own answer off at the send.
        const qint64 sentAt = clock.monotonicMs();
        const Reply sent = Reply::fromCommand(co_await driver.exchange(
            query, {.waitForAck = true,
                    .timeoutS = timeoutS,
                    .end = check.usesInformation ? PacketEnd::Acknowledgement
                                                 : PacketEnd::FirstLine}));
        const QString linkName = driver.linkName();
        const QString droppedBefore = std::exchange(m_link.dropped, QString());
        if (!droppedBefore.trimmed().isEmpty())
            m_log.add(ExchangeLog::Event::Dropped, linkName, droppedBefore);
        m_log.add(ExchangeLog::Event::Sent, linkName, query, sentAt);
        // What was heard, line ends and all, for the log: the late input before the query's
        // answer is dropped, the answer itself only puts the line back in step.
        QString raw = sent.heard() + std::exchange(m_link.partialReply, QString());
        if (sent.failed()) {
            if (!raw.trimmed().isEmpty()) m_log.add(ExchangeLog::Event::Dropped, linkName, raw);
            raw.clear();
        }
        if (m_lineLost) {
            logEnd(driver, query, QStringLiteral("port lost"));
            co_return false;
        }
        QString heard = sent.text();
        // No port, no adapter, no device: there is no line to put back in step.
        if (sent.failed() && sent.status() != Reply::Status::TimedOut &&
            clock.monotonicMs() == sentAt)
            break;
        if (sent.failed()) heard.clear();
        qint64 quietSince = clock.monotonicMs();
        std::optional<qsizetype> end = check.answerEnd(heard);
        while (!end && clock.monotonicMs() < giveUpAt &&
               clock.monotonicMs() - quietSince < qint64(timeoutS) * 1000) {
            const qint64 askedAt = clock.monotonicMs();
            const QString more = co_await driver.drain(ResynchroniseQuietMs);
            // A link with nothing to drain answers at once; the wait is still owed.
            if (clock.monotonicMs() == askedAt) co_await ClockDelay(clock, ResynchroniseQuietMs);
            if (more.isEmpty()) continue;
            raw += more;
            heard += more;
            quietSince = lastHeardAt = clock.monotonicMs();
            end = check.answerEnd(heard);
        }
        if (!heard.trimmed().isEmpty()) lastHeardAt = clock.monotonicMs();
        const std::optional<qsizetype> rawEnd = check.answerEnd(raw);
        const qsizetype answerAt = rawEnd ? check.answerStart(raw, *rawEnd) : raw.size();
        if (!raw.left(answerAt).trimmed().isEmpty())
            m_log.add(ExchangeLog::Event::Dropped, linkName, raw.left(answerAt));
        if (rawEnd) {
            m_log.add(ExchangeLog::Event::Received, linkName,
                      raw.mid(answerAt, *rawEnd - answerAt));
        }
        if (!end) continue;
        // The query's answer has come, and the instrument answers in order; what still
        // arrives after it belongs to no command and starts the search again.
        const QString late = co_await driver.drain(ResynchroniseQuietMs);
        const QString after = heard.mid(*end) + late;
        const QString rawAfter = raw.mid(rawEnd.value_or(raw.size())) + late;
        if (!rawAfter.trimmed().isEmpty())
            m_log.add(ExchangeLog::Event::Dropped, linkName, rawAfter);
        if (LineStep::onlyAcknowledgements(after)) {
            logEnd(driver, query,
                   QStringLiteral("line back in step after %1").arg(m_doubtfulCommand));
            m_outOfStep = false;
            m_resynchroniseFailed = false;
            co_return true;
        }
        // More came after the answer: perhaps this query's answers come twice too.
        check.usesInformation = !check.usesInformation;
    }
    qCWarning(lcWire) << "line could not be put back in step after" << m_doubtfulCommand;
    logEnd(driver, QString(),
           QStringLiteral("line could not be put back in step after %1").arg(m_doubtfulCommand));
    m_resynchroniseFailed = true;
    co_return false;
}
