#include "PowerCalProcedure.h"

#include "FactorArithmetic.h"
#include "OutputStandby.h"
#include "ProcedureReplies.h"
#include "drivers/Context.h"
#include "link/Numbers.h"
#include "platform/Dialogs.h"

#include <QLocale>

#include <cmath>

namespace {
constexpr qint16 OutputTimeoutS = 2;
constexpr qint16 CalPrintTimeoutS = 5;
constexpr qint16 CommandTimeoutS = 3;
// The frequencies the technician may type, in hertz.
constexpr double LowestHertz = 40;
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
    if (held == text) return;
    held = text;
    emit textChanged(box, text);
}

bool PowerCalProcedure::load() {
    return run(
        [this](Operation& op) {
            setOutput(op, false);
            readFactors(op);
        },
        false);
}

void PowerCalProcedure::selectRange(int index) {
    if (index < 0 || index >= int(FactorArithmetic::PowerRanges.size())) return;
    m_range = index;
    selectionChanged();
}

void PowerCalProcedure::selectFrequency(int option) {
    if (option < Dc || option > Typed) return;
    m_frequency = option;
    selectionChanged();
}

void PowerCalProcedure::selectionChanged() {
    run(
        [this](Operation& op) {
            setOutput(op, false);
            readFactors(op);
        },
        true);
}

void PowerCalProcedure::sendFrequency() {
    run([this](Operation& op) { setFrequency(op); }, false);
}

void PowerCalProcedure::setFrequency(Operation& op) {
    if (m_frequency == Hz50) {
        send(op, QStringLiteral("F50"), OutputTimeoutS);
    } else if (m_frequency == Hz200) {
        send(op, QStringLiteral("F200"), OutputTimeoutS);
    } else {
        // Also with DC selected: Enter in the box sends a typed frequency all the same.
        const double hertz = Numbers::leadingNumber(text(Box::Frequency));
        if (hertz >= LowestHertz && hertz <= HighestHertz)
            send(op, QStringLiteral("F") + Numbers::general(hertz), OutputTimeoutS);
    }
}

void PowerCalProcedure::setOutput(Operation& op, bool fullScale) {
    if (m_frequency == Dc) {
        send(op, QStringLiteral("B5"), OutputTimeoutS);
    } else {
        send(op, QStringLiteral("B1"), OutputTimeoutS);
        // The full-scale point keeps the frequency the zero point set.
        if (!fullScale) setFrequency(op);
    }
    send(op, QStringLiteral("o10V"), OutputTimeoutS);
    const auto& range = FactorArithmetic::PowerRanges[m_range];
    send(op,
         QStringLiteral("C") + Numbers::general(fullScale ? range.fullScaleAmps : range.zeroAmps),
         OutputTimeoutS);
}

void PowerCalProcedure::setZero() {
    run([this](Operation& op) { setOutput(op, false); }, false);
}

void PowerCalProcedure::setFullScale() {
    run([this](Operation& op) { setOutput(op, true); }, false);
}

void PowerCalProcedure::outputOn() {
    run([this](Operation& op) { send(op, OutputStandby::OnCommand, CommandTimeoutS); }, false);
}

void PowerCalProcedure::standby() {
    run([this](Operation& op) { send(op, OutputStandby::StandbyCommand, CommandTimeoutS); }, false);
}

void PowerCalProcedure::readFactors(Operation& op) {
    const auto factors = ProcedureReplies::powerFactorsFromCalPrint(
        send(op, QStringLiteral("CAL:PRINT"), CalPrintTimeoutS));
    for (int i = 0; i < Factors; ++i) {
        if (factors[i]) setText(factorBox(i), *factors[i]);
    }
}

void PowerCalProcedure::calculateFullScaleFactor() {
    const auto outcome = FactorArithmetic::powerFullScaleFactor(
        FactorArithmetic::PowerRanges[m_range].nominal, Numbers::leadingNumber(text(Box::Measured)),
        Numbers::leadingNumber(text(Box::Factor0)));
    if (!outcome.accepted()) {
        m_ctx.dialogs.messageBox(outcome.message, outcome.title, outcome.icon);
        return;
    }
    // Only shown: the technician writes it with the "Set" beside it.
    setText(Box::Factor0, FactorArithmetic::factorText(*outcome.factor));
}

void PowerCalProcedure::setFactor(int index) {
    if (index < 0 || index >= Factors) return;
    const QString refusal = factorRefusal(index, text(factorBox(index)));
    if (!refusal.isEmpty()) {
        m_ctx.dialogs.messageBox(refusal, QString(), MsgIcon::Exclamation);
        return;
    }
    run(
        [this, index](Operation& op) {
            const QString command =
                FactorCommands[index] +
                Numbers::general(Numbers::leadingNumber(text(factorBox(index))));
            send(op, QStringLiteral("a1"), CommandTimeoutS);
            Reply reply = send(op, command, CommandTimeoutS);
            // The calibrator closed the adjustment meanwhile: open it and write once more.
            if (ProcedureReplies::hasCodeLine(reply, Ack::CalPasswordNeeded)) {
                send(op, QStringLiteral("a1"), CommandTimeoutS);
                reply = send(op, command, CommandTimeoutS);
            }
            const QString message = ProcedureReplies::powerFactorWriteMessage(reply);
            if (!message.isEmpty()) m_ctx.dialogs.messageBox(message);
        },
        true);
}

void PowerCalProcedure::store() {
    run([this](Operation& op) { send(op, QStringLiteral("a2"), CommandTimeoutS); }, true);
}

void PowerCalProcedure::abort() {
    run(
        [this](Operation& op) {
            send(op, QStringLiteral("a0"), CommandTimeoutS);
            readFactors(op);
        },
        false);
}
