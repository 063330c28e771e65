#include "OutputCorrectionProcedure.h"

#include "drivers/Context.h"
#include "platform/Dialogs.h"

namespace {
// The waits of the factor commands, and of the commands nothing is waited for (the link still
// takes the time-out as given).
constexpr qint16 FactorTimeoutS = 5;
constexpr qint16 SendOnlyTimeoutS = 10;
constexpr qint16 EndAtAcknowledgement = 1;

const QString LatchWarning =
    QStringLiteral("Incorrect latch settings may damage the calibrator. Continue?");
const QString LatchWarningTitle = QStringLiteral("Warning");

// The hourglass for the length of a scope, on every path out.
class BusyScope {
public:
    explicit BusyScope(std::function<void()> off) : m_off(std::move(off)) {}
    ~BusyScope() { m_off(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::function<void()> m_off;
};
}  // namespace

using namespace OutputCorrection;

OutputCorrectionProcedure::OutputCorrectionProcedure(Context& ctx, QObject* owner, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_owner(owner) {}

void OutputCorrectionProcedure::setFactorText(Factor factor, const QString& text) {
    if (m_factors[int(factor)] == text) return;
    m_factors[int(factor)] = text;
    emit factorTextChanged(factor, text);
}

void OutputCorrectionProcedure::read() {
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return;
    busy(true);
    BusyScope restore([this] { busy(false); });
    for (Factor factor : Factors) {
        const QString command = factorQuery(factor);
        const ReadOutcome outcome =
            readFactorReply(command, op.send(command, true, FactorTimeoutS, EndAtAcknowledgement));
        if (!outcome.value) {
            m_ctx.dialogs.messageBox(errorMessage(outcome.error));
            return;
        }
        setFactorText(factor, *outcome.value);
    }
}

void OutputCorrectionProcedure::set() {
    for (Factor factor : Factors) {
        const QString refusal = factorRefusal(factor, factorText(factor));
        if (!refusal.isEmpty()) {
            m_ctx.dialogs.messageBox(refusal, QString(), MsgIcon::Exclamation);
            return;
        }
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return;
    busy(true);
    BusyScope restore([this] { busy(false); });
    for (Factor factor : Factors) {
        const QString command = factorSetCommand(factor, factorText(factor));
        const QString error =
            setFactorError(command, op.send(command, true, FactorTimeoutS, EndAtAcknowledgement));
        if (!error.isEmpty()) {
            m_ctx.dialogs.messageBox(errorMessage(error));
            return;
        }
    }
}

void OutputCorrectionProcedure::sendHardwareSetting(int index, const QString& boxText) {
    const auto command = hardwareSettingCommand(index, boxText);
    if (!command) {
        m_ctx.dialogs.messageBox(HardwareValueTooLarge, QString(), MsgIcon::Exclamation);
        return;
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return;
    op.send(*command, false, SendOnlyTimeoutS, EndAtAcknowledgement);
}

void OutputCorrectionProcedure::selectLatchBank(LatchBank bank) {
    m_bank = bank;
    const QStringList items = latchNumberItems();
    m_latchNumber = items.first();
    emit latchNumbersChanged(items, m_latchNumber);
}

void OutputCorrectionProcedure::setBit(int index, bool checked) {
    if (index < 0 || index >= LatchBits) return;
    m_bits[index] = checked;
    m_latchData = QString::number(latchData(m_bits));
    emit latchDataTextChanged(m_latchData);
}

void OutputCorrectionProcedure::enableLatch() {
    const MsgResult answer = m_ctx.dialogs.messageBox(
        LatchWarning, LatchWarningTitle, MsgIcon::Question, MsgButtons::YesNo, MsgResult::No);
    if (answer != MsgResult::Yes) return;
    if (m_latchEnabled) return;
    m_latchEnabled = true;
    emit latchEnabledChanged(true);
}

void OutputCorrectionProcedure::setLatch() {
    // Only reachable through the warning: the window's button stays off until then.
    if (!m_latchEnabled) return;
    const LatchOutcome outcome = latchCommand(m_bank, m_latchNumber, m_latchData);
    if (outcome.command.isEmpty()) {
        m_ctx.dialogs.messageBox(outcome.message);
        return;
    }
    Operation op = m_ctx.session.begin(m_owner);
    if (!op) return;
    op.send(outcome.command, false, SendOnlyTimeoutS, EndAtAcknowledgement);
}
