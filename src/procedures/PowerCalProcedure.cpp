/*
 * Runs the power function's current-channel adjustment for its window. Each public action takes an
 * operation from begin() and sends nothing when none is given; the private helpers then send their
 * commands inside that operation, each awaited before the next. The selections and box texts are
 * held here: setOutput turns the selections into output commands, readFactors copies CAL:PRINT's
 * factor lines into the boxes, and setText signals only real changes, which the window's boxes
 * follow.
 */
#include "PowerCalProcedure.h"

#include "FactorArithmetic.h"
#include "OutputStandby.h"
#include "ProcedureReplies.h"
#include "drivers/Context.h"
#include "link/Numbers.h"
#include "platform/Dialogs.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace {
// Reply waits in seconds: output settings, the longer CAL:PRINT listing, and every other command;
// CommandTimeoutS is also handed to the base class.
constexpr qint16 OutputTimeoutS = 2;
constexpr qint16 CalPrintTimeoutS = 5;
constexpr qint16 CommandTimeoutS = 3;
// The frequencies the technician may type, in hertz.
constexpr double LowestHertz = 40;
// Both ends count: 40 and 400 are sent, while 39.9 or 401 send nothing and nothing tells the
// technician.
constexpr double HighestHertz = 400;
}  // namespace

const std::array<QString, PowerCalProcedure::Factors> PowerCalProcedure::FactorCommands = {
    QStringLiteral("P"), QStringLiteral("Z"), QStringLiteral("N"), QStringLiteral("MISCCAL ")};

const std::array<QString, PowerCalProcedure::Factors> PowerCalProcedure::FactorCaptions = {
    QStringLiteral("Full Scale"), QStringLiteral("Zero"), QStringLiteral("50Hz"),
    QStringLiteral("400Hz")};

QString PowerCalProcedure::factorRefusal(int index, const QString& boxText) {
    if (index < 0 || index >= Factors) return QString();
    // The whole box must be one number (exponent form included, as the calibrator is sent it
    // written out); digit groups, words after the digits and "inf" are not a factor.
    QLocale c = QLocale::c();
    // With group separators refused, "1,000" is not a number rather than 1000; the trimming below
    // lets blanks around the number pass, and an empty box fails.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool isNumber = false;
    const double value = c.toDouble(boxText.trimmed(), &isNumber);
    if (isNumber && std::isfinite(value)) return QString();
    return FactorCaptions[index] + QStringLiteral(": enter a number");
}

PowerCalProcedure::PowerCalProcedure(Context& ctx, QObject* owner, QObject* parent)
    : AdjustmentProcedure(ctx, owner, CommandTimeoutS, parent) {}

void PowerCalProcedure::setText(Box box, const QString& text) {
    QString& held = m_boxes[int(box)];
    // Setting the same text again emits nothing, which ends the round trip between a bound box and
    // this object.
    if (held == text) return;
    held = text;
    emit textChanged(box, text);
}

QCoro::Task<> PowerCalProcedure::load() {
    if (m_loaded) co_return;
    Operation op = begin();
    if (!op) co_return;
    // Taken before the first wait: the window's next activation loads nothing again.
    m_loaded = true;
    co_await setOutput(op, false);
    co_await readFactors(op);
}

QCoro::Task<> PowerCalProcedure::selectRange(int index) {
    if (index < 0 || index >= int(FactorArithmetic::PowerRanges.size())) co_return;
    // The selection is kept even when begin() gives no operation, so the next setOutput uses it.
    m_range = index;
    co_await selectionChanged();
}

QCoro::Task<> PowerCalProcedure::selectFrequency(int option) {
    if (option < Dc || option > Typed) co_return;
    m_frequency = option;
    co_await selectionChanged();
}

QCoro::Task<> PowerCalProcedure::selectionChanged() {
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    co_await setOutput(op, false);
    co_await readFactors(op);
}

QCoro::Task<> PowerCalProcedure::sendFrequency() {
    Operation op = begin();
    if (!op) co_return;
    co_await setFrequency(op);
}

QCoro::Task<> PowerCalProcedure::setFrequency(Operation& op) {
    if (m_frequency == Hz50) {
        co_await send(op, QStringLiteral("F50"), OutputTimeoutS);
    } else if (m_frequency == Hz200) {
        co_await send(op, QStringLiteral("F200"), OutputTimeoutS);
    } else {
        // Also with DC selected: Enter in the box sends a typed frequency all the same.
        const double hertz = Numbers::leadingNumber(text(Box::Frequency));
        // The number read from the start of the box must lie within 40 to 400 Hz: a box reading 60
        // sends "F" followed by 60, one reading 500 sends no frequency.
        if (hertz >= LowestHertz && hertz <= HighestHertz)
            co_await send(op, QStringLiteral("F") + Numbers::general(hertz), OutputTimeoutS);
    }
}

QCoro::Task<> PowerCalProcedure::setOutput(Operation& op, bool fullScale) {
    // DC selects "B5" and sends no frequency; every other option selects "B1".
    if (m_frequency == Dc) {
        co_await send(op, QStringLiteral("B5"), OutputTimeoutS);
    } else {
        co_await send(op, QStringLiteral("B1"), OutputTimeoutS);
        // The full-scale point keeps the frequency the zero point set.
        if (!fullScale) co_await setFrequency(op);
    }
    co_await send(op, QStringLiteral("o10V"), OutputTimeoutS);
    // selectRange keeps m_range within PowerRanges, so this lookup stays in the table; the
    // full-scale point sends "C" followed by the range's fullScaleAmps, the zero point its
    // zeroAmps.
    const auto& range = FactorArithmetic::PowerRanges[m_range];
    const QString current =
        QStringLiteral("C") + Numbers::general(fullScale ? range.fullScaleAmps : range.zeroAmps);
    co_await send(op, current, OutputTimeoutS);
}

QCoro::Task<> PowerCalProcedure::setPoint(bool fullScale) {
    Operation op = begin();
    if (!op) co_return;
    co_await setOutput(op, fullScale);
}

QCoro::Task<> PowerCalProcedure::setZero() { co_await setPoint(false); }

QCoro::Task<> PowerCalProcedure::setFullScale() { co_await setPoint(true); }

QCoro::Task<> PowerCalProcedure::sendAlone(QString command, qint16 timeoutS, bool showBusy) {
    Operation op = begin();
    if (!op) co_return;
    std::optional<BusyScope> busy;
    // The scope lives in the optional until the coroutine ends, so the hourglass covers the whole
    // send; store asks for it, output on and standby do not.
    if (showBusy) busy.emplace(*this);
    co_await send(op, command, timeoutS);
}

QCoro::Task<> PowerCalProcedure::outputOn() {
    co_await sendAlone(OutputStandby::OnCommand, CommandTimeoutS, false);
}

QCoro::Task<> PowerCalProcedure::standby() {
    co_await sendAlone(OutputStandby::StandbyCommand, CommandTimeoutS, false);
}

QCoro::Task<> PowerCalProcedure::readFactors(Operation& op) {
    const Reply reply = co_await send(op, QStringLiteral("CAL:PRINT"), CalPrintTimeoutS);
    const auto factors = ProcedureReplies::powerFactorsFromCalPrint(reply);
    for (int i = 0; i < Factors; ++i) {
        // A factor missing from the listing leaves its box as it was; the written ones reach the
        // window through textChanged.
        if (factors[i]) setText(factorBox(i), *factors[i]);
    }
}

void PowerCalProcedure::calculateFullScaleFactor() {
    // Uses the range's nominal value with the numbers read from the start of the measured and
    // full-scale boxes; nothing is sent to the calibrator.
    const auto outcome = FactorArithmetic::powerFullScaleFactor(
        FactorArithmetic::PowerRanges[m_range].nominal, Numbers::leadingNumber(text(Box::Measured)),
        Numbers::leadingNumber(text(Box::Factor0)));
    if (!outcome.accepted()) {
        m_ctx.dialogs.tell(outcome.message, outcome.title, outcome.icon);
        return;
    }
    // Only shown: the technician writes it with the "Set" beside it.
    setText(Box::Factor0, FactorArithmetic::factorText(*outcome.factor));
}

QCoro::Task<> PowerCalProcedure::setFactor(int index) {
    if (index < 0 || index >= Factors) co_return;
    // Checked before begin(), so a box that is not a number is refused even while another
    // operation holds the instrument.
    const QString refusal = factorRefusal(index, text(factorBox(index)));
    if (!refusal.isEmpty()) {
        m_ctx.dialogs.tell(refusal, QString(), MsgIcon::Exclamation);
        co_return;
    }
    Operation op = begin();
    if (!op) co_return;
    const BusyScope busy(*this);
    // The box is read again with leadingNumber and written out by Numbers::general, so the
    // calibrator gets that form of the number and not the typed text.
    const QString command =
        FactorCommands[index] + Numbers::general(Numbers::leadingNumber(text(factorBox(index))));
    co_await send(op, QStringLiteral("a1"), CommandTimeoutS);
    Reply reply = co_await send(op, command, CommandTimeoutS);
    // The calibrator closed the adjustment meanwhile: open it and write once more.
    if (ProcedureReplies::hasCodeLine(reply, Ack::CalPasswordNeeded)) {
        co_await send(op, QStringLiteral("a1"), CommandTimeoutS);
        reply = co_await send(op, command, CommandTimeoutS);
    }
    // Closed meanwhile: the write was never sent, which is no error to report.
    if (op.stopRequested()) co_return;
    const QString message = ProcedureReplies::powerFactorWriteMessage(reply);
    if (!message.isEmpty()) m_ctx.dialogs.tell(message);
}

QCoro::Task<> PowerCalProcedure::store() {
    co_await sendAlone(QStringLiteral("a2"), CommandTimeoutS, true);
}

QCoro::Task<> PowerCalProcedure::abort() {
    Operation op = begin();
    if (!op) co_return;
    // After "a0" the factors are read again, so the boxes show what the calibrator reports now.
    co_await send(op, QStringLiteral("a0"), CommandTimeoutS);
    co_await readFactors(op);
}
