#include "KvAmpProcedure.h"

#include "FactorArithmetic.h"
#include "OutputStandby.h"
#include "ProcedureReplies.h"
#include "drivers/Context.h"
#include "link/Numbers.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
constexpr qint16 CommandTimeoutS = 10;
// Store and abort answer at once.
constexpr qint16 AdjustmentTimeoutS = 3;
// The amplifier's range relays settle before the factors are read.
constexpr int RangeSettleMs = 300;

const QString ZeroVolts = QStringLiteral("0");
const QString ZeroPointVolts = QStringLiteral("1000");
const QString AcFullScaleVolts = QStringLiteral("6000");
const QString DcFullScaleVolts = QStringLiteral("10000");
const QString AcStartHertz = QStringLiteral("50");
}  // namespace

KvAmpProcedure::KvAmpProcedure(Context& ctx, QObject* owner, QObject* parent)
    : AdjustmentProcedure(ctx, owner, CommandTimeoutS, parent) {}

void KvAmpProcedure::setText(Box box, const QString& text) {
    QString& held = m_boxes[int(box)];
    if (held == text) return;
    held = text;
    emit textChanged(box, text);
}

void KvAmpProcedure::setFrequencyShown(bool shown) {
    if (m_frequencyShown == shown) return;
    m_frequencyShown = shown;
    emit frequencyShownChanged(shown);
}

bool KvAmpProcedure::activate() {
    if (m_activated) return true;
    bool fitted = true;
    run(
        [this, &fitted](Operation& op) {
            m_activated = true;
            const Reply reply = send(op, QStringLiteral("D0"), CommandTimeoutS);
            fitted = ProcedureReplies::kvOptionFitted(reply);
            if (!fitted) {
                m_ctx.dialogs.messageBox(ProcedureReplies::kvOptionMessage(reply),
                                         QStringLiteral("kV Amplifier Setup"),
                                         MsgIcon::Exclamation);
                return;
            }
            const BusyScope busy(*this);
            selectDc(op);
        },
        false);
    return fitted;
}

void KvAmpProcedure::selectDc() {
    run([this](Operation& op) { selectDc(op); }, true);
}

void KvAmpProcedure::selectDc(Operation& op) {
    setFrequencyShown(false);
    setText(Box::Voltage, ZeroVolts);
    send(op, OutputStandby::StandbyCommand, CommandTimeoutS);
    send(op, QStringLiteral("r6"), CommandTimeoutS);
    m_ctx.clock.sleep(RangeSettleMs);
    readFactors(op);
    setOutput(op);
}

void KvAmpProcedure::selectAc() {
    run(
        [this](Operation& op) {
            setText(Box::Voltage, ZeroVolts);
            setText(Box::Frequency, AcStartHertz);
            send(op, OutputStandby::StandbyCommand, CommandTimeoutS);
            send(op, QStringLiteral("r26"), CommandTimeoutS);
            m_ctx.clock.sleep(RangeSettleMs);
            readFactors(op);
            // The frequency goes out only when AC was already selected: the box is shown after.
            setOutput(op);
            setFrequencyShown(true);
        },
        true);
}

void KvAmpProcedure::zero() {
    run(
        [this](Operation& op) {
            setText(Box::Voltage, ZeroPointVolts);
            setOutput(op);
        },
        true);
}

void KvAmpProcedure::fullScale() {
    run(
        [this](Operation& op) {
            setText(Box::Voltage, m_frequencyShown ? AcFullScaleVolts : DcFullScaleVolts);
            setOutput(op);
        },
        true);
}

void KvAmpProcedure::setOutput() {
    run([this](Operation& op) { setOutput(op); }, true);
}

void KvAmpProcedure::setOutput(Operation& op) {
    send(op, QStringLiteral("O") + text(Box::Voltage), CommandTimeoutS);
    if (m_frequencyShown) send(op, QStringLiteral("F") + text(Box::Frequency), CommandTimeoutS);
}

void KvAmpProcedure::outputOn() {
    run([this](Operation& op) { send(op, OutputStandby::OnCommand, CommandTimeoutS); }, true);
}

void KvAmpProcedure::outputOff() {
    run([this](Operation& op) { send(op, OutputStandby::StandbyCommand, CommandTimeoutS); }, true);
}

void KvAmpProcedure::calculateZeroFactor() {
    const auto outcome = FactorArithmetic::kvZeroFactor(
        Numbers::leadingNumber(text(Box::Voltage)), Numbers::leadingNumber(text(Box::Measured)),
        Numbers::leadingNumber(text(Box::ZeroFactor)), m_frequencyShown);
    if (!outcome.accepted()) {
        m_ctx.dialogs.messageBox(outcome.message, outcome.title, outcome.icon);
        return;
    }
    run(
        [this, &outcome](Operation& op) {
            setText(Box::ZeroFactor, FactorArithmetic::factorText(*outcome.factor));
            setText(Box::Measured, QString());
            writeFactor(op, ZeroIndex);
        },
        false);
}

void KvAmpProcedure::calculateFullScaleFactor() {
    const auto outcome = FactorArithmetic::kvFullScaleFactor(
        Numbers::leadingNumber(text(Box::Voltage)), Numbers::leadingNumber(text(Box::Measured)),
        Numbers::leadingNumber(text(Box::FullScaleFactor)));
    if (!outcome.accepted()) {
        m_ctx.dialogs.messageBox(outcome.message, outcome.title, outcome.icon);
        return;
    }
    run(
        [this, &outcome](Operation& op) {
            setText(Box::FullScaleFactor, FactorArithmetic::factorText(*outcome.factor));
            setText(Box::Measured, QString());
            writeFactor(op, FullScaleIndex);
        },
        false);
}

void KvAmpProcedure::setFactor(int index) {
    run([this, index](Operation& op) { writeFactor(op, index); }, false);
}

void KvAmpProcedure::writeFactor(Operation& op, int index) {
    send(op, QStringLiteral("a1"), CommandTimeoutS);
    const QString command = index == FullScaleIndex
                                ? QStringLiteral("P") + text(Box::FullScaleFactor)
                                : QStringLiteral("Z") + text(Box::ZeroFactor);
    const QString message =
        ProcedureReplies::kvFactorWriteMessage(send(op, command, CommandTimeoutS));
    if (message.isEmpty()) return;
    m_ctx.dialogs.messageBox(message, QStringLiteral("kV Calibration"), MsgIcon::Exclamation);
    // The boxes show again what the calibrator holds.
    readFactors(op);
}

void KvAmpProcedure::readFactors(Operation& op) {
    const auto factors = ProcedureReplies::kvFactorsFromCalPrint(
        send(op, QStringLiteral("CAL:PRINT"), CommandTimeoutS));
    if (factors.fullScale) setText(Box::FullScaleFactor, *factors.fullScale);
    if (factors.zero) setText(Box::ZeroFactor, *factors.zero);
}

void KvAmpProcedure::store() {
    run([this](Operation& op) { send(op, QStringLiteral("a2"), AdjustmentTimeoutS); }, true);
}

void KvAmpProcedure::abort() {
    run(
        [this](Operation& op) {
            send(op, QStringLiteral("a0"), AdjustmentTimeoutS);
            readFactors(op);
        },
        false);
}
