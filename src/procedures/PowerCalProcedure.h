#pragma once

#include "AdjustmentProcedure.h"

#include <array>

// The adjustment of the power function's current channel, without widgets: a 10 V output with
// the zero-point or full-scale current of one of six ranges, at DC or at a frequency; the four
// factors of the range (current full scale and zero, phase at 50 Hz and at 400 Hz), a new
// full-scale factor from a measured current, single factor writes, store and abort. The window
// shows the boxes and selections held here and calls one action per control.
class PowerCalProcedure : public AdjustmentProcedure {
    Q_OBJECT
public:
    enum class Box { Frequency, Measured, Factor0, Factor1, Factor2, Factor3 };
    // The frequency options: DC, 50 Hz, 200 Hz, or the frequency typed in its box.
    enum Frequency { Dc = 0, Hz50 = 1, Hz200 = 2, Typed = 3 };
    static constexpr int Factors = 4;
    // The command that writes each factor, followed by its value.
    static const std::array<QString, Factors> FactorCommands;
    // The caption of each factor's box.
    static const std::array<QString, Factors> FactorCaptions;
    // Empty when the box may be written; else the message that names the box and says why. An
    // empty box or one that is not a number would otherwise go out as a factor of 0.
    static QString factorRefusal(int index, const QString& boxText);

    PowerCalProcedure(Context& ctx, QObject* owner, QObject* parent = nullptr);

    QString text(Box box) const { return m_boxes[int(box)]; }
    void setText(Box box, const QString& text);
    static Box factorBox(int index) { return Box(int(Box::Factor0) + index); }

    int range() const { return m_range; }
    int frequency() const { return m_frequency; }

    // The window's load: the zero point of the selections, then the factors. Once; while
    // another operation holds the instrument nothing is sent and the next call tries again.
    QCoro::Task<> load();
    bool loaded() const { return m_loaded; }
    // A range or frequency option chosen: the zero point of the new selection and its factors.
    QCoro::Task<> selectRange(int index);
    QCoro::Task<> selectFrequency(int option);
    // Enter in the frequency box.
    QCoro::Task<> sendFrequency();
    QCoro::Task<> setZero();
    QCoro::Task<> setFullScale();
    QCoro::Task<> outputOn();
    QCoro::Task<> standby();
    void calculateFullScaleFactor();
    // Refused with a message, nothing sent, when the box does not hold a number.
    QCoro::Task<> setFactor(int index);
    QCoro::Task<> store();
    QCoro::Task<> abort();

signals:
    void textChanged(PowerCalProcedure::Box box, const QString& text);

private:
    // Each runs inside an action's operation, which its caller holds and awaits it at once.
    QCoro::Task<> setFrequency(Operation& op);
    QCoro::Task<> setOutput(Operation& op, bool fullScale);
    QCoro::Task<> readFactors(Operation& op);
    QCoro::Task<> selectionChanged();
    // An action that only sends one command.
    QCoro::Task<> sendAlone(QString command, qint16 timeoutS, bool showBusy);
    // An action that sets the output to one of its points.
    QCoro::Task<> setPoint(bool fullScale);

    std::array<QString, 6> m_boxes;
    int m_range = 0;
    int m_frequency = Hz50;
    bool m_loaded = false;
};
