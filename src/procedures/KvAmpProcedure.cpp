/*
 * Implements the kV amplifier adjustment as coroutine actions on AdjustmentProcedure. Each public
 * action obtains an Operation from begin() and returns at once when none is granted, then sends
 * commands through it and awaits each reply. The five box texts live in m_boxes and change only
 * through setText, which emits textChanged for the window. m_frequencyShown records that the AC
 * range was chosen and decides whether setOutput also sends a frequency. The private helpers run
 * inside the caller's operation, and several actions end by refreshing the factor boxes from
 * CAL:PRINT through readFactors.
 */
#include "KvAmpProcedure.h"

#include "FactorArithmetic.h"
#include "OutputStandby.h"
#include "ProcedureReplies.h"
#include "drivers/Context.h"
#include "link/Numbers.h"
#include "platform/Awaiting.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace {
// Handed to the base class and used for every command except those sent by store and abort.
constexpr qint16 CommandTimeoutS = 10;
// Store and abort answer at once.
constexpr qint16 AdjustmentTimeoutS = 3;
// The amplifier's range relays settle before the factors are read.
constexpr int RangeSettleMs = 300;

// Held as text rather than numbers because they are written into the Voltage and Frequency boxes
// and sent from there as typed.
const QString ZeroVolts = QStringLiteral("0");
const QString ZeroPointVolts = QStringLiteral("1000");
const QString AcFullScaleVolts = QStringLiteral("6000");
const QString DcFullScaleVolts = QStringLiteral("10000");
const QString AcStartHertz = QStringLiteral("50");
}  // namespace

KvAmpProcedure::KvAmpProcedure(Context& ctx, QObject* owner, QObject* parent)
    : AdjustmentProcedure(ctx, owner, CommandTimeoutS, parent) {}

// Emits only on a real change, so writing the same text twice gives a single textChanged.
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

QCoro::Task<bool> KvAmpProcedure::activate() {
    // Later activations do not contact the calibrator at all.
    if (m_activated) co_return true;
    Operation op = begin();
    // When no operation is granted, true keeps the window open and m_activated stays false, so the
    // next activation asks again.
    if (!op) co_return true;
    // Taken before the first wait: an activation reported meanwhile asks nothing again.
    m_activated = true;
    const Reply reply = co_await send(op, QStringLiteral("D0"), CommandTimeoutS);
    // Stopped during the wait: the reply is not judged, and true keeps the caller from closing the
    // window itself.
    if (op.stopRequested()) co_return true;
    if (!ProcedureReplies::kvOptionFitted(reply)) {
        // The window closes once the technician has read why.
        co_await m_ctx.dialogs.ask(ProcedureReplies::kvOptionMessage(reply),
                                   QStringLiteral("kV Amplifier Setup"), MsgIcon::Exclamation);
        co_return false;
    }
    // The busy scope starts only once the option is confirmed and lasts through the whole DC
    // selection.
    const BusyScope busy(*this);
    co_await selectDc(op);
    co_return true;
}

QCoro::Task<> KvAmpProcedure::selectDc() {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    co_await selectDc(op);
}

QCoro::Task<> KvAmpProcedure::selectDc(Operation& op) {
    // The frequency is hidden first, so the setOutput at the end sends only the voltage: "O"
    // followed by ZeroVolts gives "O0".
    setFrequencyShown(false);
    setText(Box::Voltage, ZeroVolts);
    co_await send(op, OutputStandby::StandbyCommand, CommandTimeoutS);
    co_await send(op, QStringLiteral("r6"), CommandTimeoutS);
    // A stop here skips both the settling delay and the reads that follow.
    if (op.stopRequested()) co_return;
    co_await ClockDelay(m_ctx.clock, RangeSettleMs);
    co_await readFactors(op);
    co_await setOutput(op);
}

QCoro::Task<> KvAmpProcedure::selectAc() {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    // m_frequencyShown keeps its old value until the end. Coming from DC, setOutput therefore
    // sends only "O0". Coming from AC again, it sends "O0" and then "F50".
    setText(Box::Voltage, ZeroVolts);
    setText(Box::Frequency, AcStartHertz);
    co_await send(op, OutputStandby::StandbyCommand, CommandTimeoutS);
    co_await send(op, QStringLiteral("r26"), CommandTimeoutS);
    if (op.stopRequested()) co_return;
    co_await ClockDelay(m_ctx.clock, RangeSettleMs);
    co_await readFactors(op);
    // The frequency goes out only when AC was already selected: the box is shown after.
    co_await setOutput(op);
    if (op.stopRequested()) co_return;
    // Reached only when the sequence was not stopped, so a stopped selection leaves the frequency
    // hidden.
    setFrequencyShown(true);
}

QCoro::Task<> KvAmpProcedure::zero() {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    // The box is filled before sending, so it shows what went out: ZeroPointVolts gives "O1000".
    setText(Box::Voltage, ZeroPointVolts);
    co_await setOutput(op);
}

QCoro::Task<> KvAmpProcedure::fullScale() {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    // The target depends on the range: AC sends "O6000", and DC sends "O10000".
    setText(Box::Voltage, m_frequencyShown ? AcFullScaleVolts : DcFullScaleVolts);
    co_await setOutput(op);
}

QCoro::Task<> KvAmpProcedure::setOutput() {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    co_await setOutput(op);
}

QCoro::Task<> KvAmpProcedure::setOutput(Operation& op) {
    // The box text is appended as it stands; an empty box sends a bare "O".
    co_await send(op, QStringLiteral("O") + text(Box::Voltage), CommandTimeoutS);
    // The frequency goes out only while the AC range is selected.
    if (m_frequencyShown)
        co_await send(op, QStringLiteral("F") + text(Box::Frequency), CommandTimeoutS);
}

// The command is taken by value so that the coroutine frame owns its own copy across suspensions.
QCoro::Task<> KvAmpProcedure::sendAlone(QString command, qint16 timeoutS) {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    co_await send(op, command, timeoutS);
}

QCoro::Task<> KvAmpProcedure::outputOn() {
    co_await sendAlone(OutputStandby::OnCommand, CommandTimeoutS);
}

QCoro::Task<> KvAmpProcedure::outputOff() {
    co_await sendAlone(OutputStandby::StandbyCommand, CommandTimeoutS);
}

QCoro::Task<> KvAmpProcedure::calculateZeroFactor() {
    // Computed before begin(), so a rejected calculation shows its message without starting an
    // operation. Each value is the leading number of its box text.
    const auto outcome = FactorArithmetic::kvZeroFactor(
        Numbers::leadingNumber(text(Box::Voltage)), Numbers::leadingNumber(text(Box::Measured)),
        Numbers::leadingNumber(text(Box::ZeroFactor)), m_frequencyShown);
    if (!outcome.accepted()) {
        m_ctx.dialogs.tell(outcome.message, outcome.title, outcome.icon);
        co_return;
    }
    // Without an operation nothing changes, and the boxes keep their texts.
    Operation op = begin();
    if (!op) co_return;
    setText(Box::ZeroFactor, FactorArithmetic::factorText(*outcome.factor));
    // Cleared so the box no longer shows the reading just used.
    setText(Box::Measured, QString());
    co_await writeFactor(op, ZeroIndex);
}

QCoro::Task<> KvAmpProcedure::calculateFullScaleFactor() {
    const auto outcome = FactorArithmetic::kvFullScaleFactor(
        Numbers::leadingNumber(text(Box::Voltage)), Numbers::leadingNumber(text(Box::Measured)),
        Numbers::leadingNumber(text(Box::FullScaleFactor)));
    if (!outcome.accepted()) {
        m_ctx.dialogs.tell(outcome.message, outcome.title, outcome.icon);
        co_return;
    }
    Operation op = begin();
    if (!op) co_return;
    setText(Box::FullScaleFactor, FactorArithmetic::factorText(*outcome.factor));
    setText(Box::Measured, QString());
    co_await writeFactor(op, FullScaleIndex);
}

QCoro::Task<> KvAmpProcedure::setFactor(int index) {
    Operation op = begin();
    if (!op) co_return;
    co_await writeFactor(op, index);
}

QCoro::Task<> KvAmpProcedure::writeFactor(Operation& op, int index) {
    // Every factor write is preceded by "a1" in the same operation.
    co_await send(op, QStringLiteral("a1"), CommandTimeoutS);
    // Any index other than FullScaleIndex writes the zero factor. Example: a full-scale box
    // holding "1.0002" sends "P1.0002".
    const QString command = index == FullScaleIndex
                                ? QStringLiteral("P") + text(Box::FullScaleFactor)
                                : QStringLiteral("Z") + text(Box::ZeroFactor);
    const Reply reply = co_await send(op, command, CommandTimeoutS);
    // Closed meanwhile: the write was never sent, which is no refusal to report.
    if (op.stopRequested()) co_return;
    const QString message = ProcedureReplies::kvFactorWriteMessage(reply);
    // An empty message means the write was taken, and the boxes keep the written text.
    if (message.isEmpty()) co_return;
    co_await m_ctx.dialogs.ask(message, QStringLiteral("kV Calibration"), MsgIcon::Exclamation);
    // The boxes show again what the calibrator holds.
    co_await readFactors(op);
}

QCoro::Task<> KvAmpProcedure::readFactors(Operation& op) {
    const Reply reply = co_await send(op, QStringLiteral("CAL:PRINT"), CommandTimeoutS);
    // Only factors found in the reply overwrite their boxes; a factor that is not found leaves its
    // box as it was.
    const auto factors = ProcedureReplies::kvFactorsFromCalPrint(reply);
    if (factors.fullScale) setText(Box::FullScaleFactor, *factors.fullScale);
    if (factors.zero) setText(Box::ZeroFactor, *factors.zero);
}

QCoro::Task<> KvAmpProcedure::store() {
    co_await sendAlone(QStringLiteral("a2"), AdjustmentTimeoutS);
}

QCoro::Task<> KvAmpProcedure::abort() {
    Operation op = begin();
    if (!op) co_return;
    // After the adjustment is abandoned, the factor boxes are read back so they show what the
    // calibrator now holds.
    co_await send(op, QStringLiteral("a0"), AdjustmentTimeoutS);
    co_await readFactors(op);
}
