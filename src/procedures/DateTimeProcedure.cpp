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

bool DateTimeProcedure::read() {
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return false;
    BusyScope busy(m_busyIndicator);
    read(op);
    return true;
}

void DateTimeProcedure::read(Operation& op) {
    const Reply reply = op.send(DateTimeRules::ReadCommand, true, 5, 1);
    const auto at = DateTimeRules::meterDateTime(reply.text());
    setMeterText(at ? DateTimeRules::screenText(*at) : DateTimeRules::InvalidReply);
}

bool DateTimeProcedure::setToComputerTime() { return set(computerTime()); }

bool DateTimeProcedure::setTo(const QDate& date, const QTime& time) {
    // Seconds are not sent; the picked minute is what counts.
    return set(QDateTime(date, QTime(time.hour(), time.minute())));
}

bool DateTimeProcedure::set(const QDateTime& at) {
    const QString command = DateTimeRules::setCommand(at);
    if (command.isEmpty()) {
        // A two-digit year would put the calibrator in another century: refused before the
        // setup mode is entered, so nothing at all reaches the instrument.
        m_ctx.dialogs.messageBox(DateTimeRules::YearOutOfRange, QString(), MsgIcon::Exclamation);
        return false;
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return false;
    {
        BusyScope busy(m_busyIndicator);
        // The set is tried whatever the password's answer: the calibrator says "*6" if it
        // needed it, and nothing changes.
        op.enterSetupMode();
        const Reply reply = op.send(command, true, 10, 1);
        if (reply.accepted()) read(op);
        op.leaveProtectedMode();
    }
    emit computerTimeRefreshed(computerTimeText());
    return true;
}

void DateTimeProcedure::setMeterText(const QString& text) {
    m_meterText = text;
    emit meterTextChanged(text);
}
