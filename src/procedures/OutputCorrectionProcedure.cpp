/*
 * Runs the output correction window's exchanges with the calibrator. Read and Set each walk the
 * three factors in enum order inside one operation. The hardware-setting and latch writes each
 * send one command and do not wait for an acknowledgement. Every coroutine begins an operation for
 * the owner and returns without a message if the session gives none. The box texts live here, and
 * change signals keep the window's widgets in step with them. The latch write does nothing until
 * enableLatch has set m_latchEnabled.
 */
#include "OutputCorrectionProcedure.h"

#include "drivers/Context.h"
#include "platform/Dialogs.h"

namespace {
// The waits of the factor commands, and of the commands nothing is waited for (the link still
// takes the time-out as given).
constexpr qint16 FactorTimeoutS = 5;
constexpr qint16 SendOnlyTimeoutS = 10;

// Used by read and set: each factor exchange waits up to FactorTimeoutS for the acknowledgement
// that ends the packet.
ExchangeOptions factorOptions() {
    return {.waitForAck = true, .timeoutS = FactorTimeoutS, .end = PacketEnd::Acknowledgement};
}

// Used by the hardware-setting and latch writes: the reply is not waited for, and the caller
// discards it.
ExchangeOptions sendOnlyOptions() {
    return {.waitForAck = false, .timeoutS = SendOnlyTimeoutS, .end = PacketEnd::Acknowledgement};
}

const QString LatchWarning =
    QStringLiteral("Incorrect latch settings may damage the calibrator. Continue?");
const QString LatchWarningTitle = QStringLiteral("Warning");

// The hourglass for the length of a scope, on every path out.
class BusyScope {
public:
    explicit BusyScope(std::function<void()> off) : m_off(std::move(off)) {}
    ~BusyScope() { m_off(); }
    // Copying is deleted so the off callback runs exactly once, when the one scope object is
    // destroyed.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::function<void()> m_off;
};
}  // namespace

using namespace OutputCorrection;

OutputCorrectionProcedure::OutputCorrectionProcedure(Context& ctx, QObject* owner, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_owner(owner) {}

// Comparing first means an equal text emits nothing. The window's box handler calls this back
// after each signal-driven setText, and this check ends that round trip.
void OutputCorrectionProcedure::setFactorText(Factor factor, const QString& text) {
    if (m_factors[int(factor)] == text) return;
    m_factors[int(factor)] = text;
    emit factorTextChanged(factor, text);
}

QCoro::Task<> OutputCorrectionProcedure::read() {
    // The operation is begun before the hourglass goes on, so a refused begin shows no hourglass
    // and no message.
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) co_return;
    busy(true);
    // Declared after busy(true) so that every co_return below, whether stop, error or normal end,
    // turns the hourglass off.
    BusyScope restore([this] { busy(false); });
    for (Factor factor : Factors) {
        const QString command = factorQuery(factor);
        const Reply reply = co_await op.exchange(command, factorOptions());
        // Checked before the reply is used: a stopped sequence leaves this box and all later ones
        // untouched and tells nothing.
        if (op.stopRequested()) co_return;
        const ReadOutcome outcome = readFactorReply(command, reply);
        // On the first bad reply the remaining factors are not asked for; boxes already filled by
        // this run keep their new text.
        if (!outcome.value) {
            m_ctx.dialogs.tell(errorMessage(outcome.error));
            co_return;
        }
        setFactorText(factor, *outcome.value);
    }
}

QCoro::Task<> OutputCorrectionProcedure::set() {
    // All three boxes are checked before any operation starts. A bad linearity box therefore also
    // keeps the valid HF and LF values from being sent.
    for (Factor factor : Factors) {
        const QString refusal = factorRefusal(factor, factorText(factor));
        if (!refusal.isEmpty()) {
            m_ctx.dialogs.tell(refusal, QString(), MsgIcon::Exclamation);
            co_return;
        }
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) co_return;
    busy(true);
    BusyScope restore([this] { busy(false); });
    for (Factor factor : Factors) {
        const QString command = factorSetCommand(factor, factorText(factor));
        const Reply reply = co_await op.exchange(command, factorOptions());
        if (op.stopRequested()) co_return;
        // Empty only when the reply's acknowledgement code is zero; any other outcome ends the
        // write at this factor.
        const QString error = setFactorError(command, reply);
        if (!error.isEmpty()) {
            m_ctx.dialogs.tell(errorMessage(error));
            co_return;
        }
    }
}

QCoro::Task<> OutputCorrectionProcedure::sendHardwareSetting(int index, QString boxText) {
    // When no command comes back, nothing is begun and the too-large message is shown.
    const auto command = hardwareSettingCommand(index, boxText);
    if (!command) {
        m_ctx.dialogs.tell(HardwareValueTooLarge, QString(), MsgIcon::Exclamation);
        co_return;
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) co_return;
    // The reply is discarded and no hourglass is shown, because nothing is waited for.
    co_await op.exchange(*command, sendOnlyOptions());
}

// The number selection is reset to the bank's first item, "0", while the latch data text and bits
// are left as they are. The signal lets the window refill its list.
void OutputCorrectionProcedure::selectLatchBank(LatchBank bank) {
    m_bank = bank;
    const QStringList items = latchNumberItems();
    // first() always has an item, since a bank has 8 or 16 numbers.
    m_latchNumber = items.first();
    emit latchNumbersChanged(items, m_latchNumber);
}

void OutputCorrectionProcedure::setBit(int index, bool checked) {
    // Indexes outside 0 to 7 are ignored rather than written past the array.
    if (index < 0 || index >= LatchBits) return;
    m_bits[index] = checked;
    // Worked example: bits 0 and 7 checked give 1 + 128 = 129, and the data text becomes "129".
    // Any text typed into the data box is overwritten.
    m_latchData = QString::number(latchData(m_bits));
    emit latchDataTextChanged(m_latchData);
}

QCoro::Task<> OutputCorrectionProcedure::enableLatch() {
    // No operation holds the window while the warning is up: it may go meanwhile.
    const QPointer<OutputCorrectionProcedure> alive(this);
    const MsgResult answer = co_await m_ctx.dialogs.ask(
        LatchWarning, LatchWarningTitle, MsgIcon::Question, MsgButtons::YesNo, MsgResult::No);
    // The default button is No, so only an explicit Yes enables the latch. alive is checked first
    // because members must not be touched if the object is gone.
    if (!alive || answer != MsgResult::Yes) co_return;
    // Enabling twice emits no second signal.
    if (m_latchEnabled) co_return;
    m_latchEnabled = true;
    emit latchEnabledChanged(true);
}

QCoro::Task<> OutputCorrectionProcedure::setLatch() {
    // Only reachable through the warning: the window's button stays off until then.
    if (!m_latchEnabled) co_return;
    // latchCommand checks both values. An empty command comes with the message naming the
    // out-of-range value, and no operation starts.
    const LatchOutcome outcome = latchCommand(m_bank, m_latchNumber, m_latchData);
    if (outcome.command.isEmpty()) {
        m_ctx.dialogs.tell(outcome.message);
        co_return;
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) co_return;
    co_await op.exchange(outcome.command, sendOnlyOptions());
}
