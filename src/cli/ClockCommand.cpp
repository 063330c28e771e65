// The instrument's clock beside the computer's, and setting it.

#include "CliRunner.h"
#include "caldata/TableWriter.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "procedures/DateTimeRules.h"

using namespace Cli;

namespace {
// The timeout given to each of the clock exchanges, which wait for the instrument's
// acknowledgement.
constexpr qint16 ClockTimeoutS = 10;
}  // namespace

// With --set, the computer's time is sent inside setup mode first. The instrument's clock is then
// read, and the computer's time is taken just after that reply, so both readings are as close
// together as possible.
QCoro::Task<int> CliRunner::clock(Operation& op) {
    QJsonObject result;
    if (m_options.setClock) {
        const QDateTime now = m_ctx.clock.currentDateTime();
        const QString command = DateTimeRules::setCommand(now);
        // setCommand gives no text for a time it cannot send. In that case nothing is exchanged at
        // all.
        if (command.isEmpty()) {
            m_out.message(DateTimeRules::YearOutOfRange);
            co_return ExitCode::Refused;
        }
        const bool entered = co_await op.enterSetup();
        if (!entered) {
            m_out.message(QStringLiteral("Error entering setup mode"));
            // Even a failed entry is followed by leaveProtected before Refused is returned.
            co_await op.leaveProtected();
            co_return ExitCode::Refused;
        }
        const Reply reply = co_await op.exchange(
            command,
            {.waitForAck = true, .timeoutS = ClockTimeoutS, .end = PacketEnd::Acknowledgement});
        // Setup mode is left whatever the answer, before anything more is asked.
        co_await op.leaveProtected();
        if (!reply.accepted()) {
            m_out.message(QStringLiteral("The instrument refused the time: ") +
                          printableText(reply.text().trimmed()));
            co_return ExitCode::Refused;
        }
        // The time that was set appears only in the JSON document, in ISO form.
        result.insert(QStringLiteral("set"), now.toString(Qt::ISODate));
    }
    const Reply meterReply = co_await op.exchange(
        DateTimeRules::ReadCommand,
        {.waitForAck = true, .timeoutS = ClockTimeoutS, .end = PacketEnd::Acknowledgement});
    const auto meter = DateTimeRules::meterDateTime(meterReply.text());
    const QDateTime computer = m_ctx.clock.currentDateTime();
    if (!meter) {
        m_out.message(DateTimeRules::InvalidReply);
        co_return ExitCode::NoInstrument;
    }
    // secsTo from the instrument's time to the computer's time is positive when the computer is
    // ahead. For example, 10:00:00 on the instrument and 10:00:05 on the computer give 5.
    const qint64 apart = meter->secsTo(computer);
    if (m_out.json()) {
        result.insert(QStringLiteral("instrument"), meter->toString(Qt::ISODate));
        result.insert(QStringLiteral("computer"), computer.toString(Qt::ISODate));
        result.insert(QStringLiteral("computerAheadSeconds"), apart);
        m_out.document(result);
    } else {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        m_out.text() << "instrument: " << meter->toString(format) << '\n'
                     << "computer:   " << computer.toString(format) << '\n'
                     << "computer ahead by " << apart << " s" << Qt::endl;
    }
    co_return ExitCode::Ok;
}
