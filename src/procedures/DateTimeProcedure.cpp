#include "DateTimeProcedure.h"

#include "DateTimeRules.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
// The hourglass for the length of a scope, on every path out.
class BusyScope {
public:
    explicit BusyScope(const std::function<void(bool)>& indicator) : m_indicator(indicator) {
        if (m_indicator) m_indicator(true);
    }
    ~BusyScope() {
        if (m_indicator) m_indicator(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void(bool)>& m_indicator;
};
}  // namespace

DateTimeProcedure::DateTimeProcedure(Context& ctx, QObject* owner, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_owner(owner) {}

QDateTime DateTimeProcedure::computerTime() const { return m_ctx.clock.currentDateTime(); }

QString DateTimeProcedure::computerTimeText() const {
    return DateTimeRules::screenText(computerTime());
}

QCoro::Task<bool> DateTimeProcedure::read() {
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) co_return false;
    BusyScope busy(m_busyIndicator);
    co_await read(op);
    co_return true;
}

QCoro::Task<> DateTimeProcedure::read(Operation& op) {
    const ExchangeOptions options{
        .waitForAck = true, .timeoutS = 5, .end = PacketEnd::Acknowledgement};
    const Reply reply = co_await op.exchange(DateTimeRules::ReadCommand, options);
    // Closed before the read went out: there is no reply to call invalid.
    if (op.stopRequested()) co_return;
    const auto at = DateTimeRules::meterDateTime(reply.text());
    setMeterText(at ? DateTimeRules::screenText(*at) : DateTimeRules::InvalidReply);
}

QCoro::Task<bool> DateTimeProcedure::setToComputerTime() { return set(computerTime()); }

QCoro::Task<bool> DateTimeProcedure::setTo(QDate date, QTime time) {
    // Seconds are not sent; the picked minute is what counts.
    return set(QDateTime(date, QTime(time.hour(), time.minute())));
}

QCoro::Task<bool> DateTimeProcedure::set(QDateTime at) {
    const QString command = DateTimeRules::setCommand(at);
    if (command.isEmpty()) {
        // A two-digit year would put the calibrator in another century: refused before the
        // setup mode is entered, so nothing at all reaches the instrument.
        m_ctx.dialogs.tell(DateTimeRules::YearOutOfRange, QString(), MsgIcon::Exclamation);
        co_return false;
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) co_return false;
    {
        BusyScope busy(m_busyIndicator);
        // The set is tried whatever the password's answer: the calibrator says "*6" if it
        // needed it, and nothing changes.
        co_await op.enterSetup();
        const ExchangeOptions options{
            .waitForAck = true, .timeoutS = 10, .end = PacketEnd::Acknowledgement};
        const Reply reply = co_await op.exchange(command, options);
        if (reply.accepted()) co_await read(op);
        // Also when the window was closed meanwhile: the setup mode is never left behind.
        co_await op.leaveProtected();
    }
    emit computerTimeRefreshed(computerTimeText());
    co_return true;
}

void DateTimeProcedure::setMeterText(const QString& text) {
    m_meterText = text;
    emit meterTextChanged(text);
}
