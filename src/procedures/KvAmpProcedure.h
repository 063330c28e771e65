#pragma once

#include "AdjustmentProcedure.h"

#include <array>

// The kV amplifier adjustment, without widgets: it drives the amplifier to a nominal voltage on
// its DC or AC range, computes a new zero or full-scale factor from the voltage the technician
// measured, writes it, and stores or abandons the adjustment. The window shows the boxes held
// here and calls one action per button.
class KvAmpProcedure : public AdjustmentProcedure {
    Q_OBJECT
public:
    // The window's text boxes, held as the technician typed them: they are sent as they stand.
    enum class Box { Voltage, Frequency, Measured, FullScaleFactor, ZeroFactor };
    static constexpr int FullScaleIndex = 0;
    static constexpr int ZeroIndex = 1;

    KvAmpProcedure(Context& ctx, QObject* owner, QObject* parent = nullptr);

    QString text(Box box) const { return m_boxes[int(box)]; }
    void setText(Box box, const QString& text);
    // The AC range is selected exactly while the frequency box is shown.
    bool frequencyShown() const { return m_frequencyShown; }

    // The first activation of the window: asks whether the option is fitted ("D0") and selects
    // the DC range. False: the option is missing or did not answer, the technician has been
    // told, and the window closes. Later activations do nothing and give true, and so does
    // one while another operation holds the instrument (the next activation asks again) or one
    // whose window was closed before the answer came.
    QCoro::Task<bool> activate();
    QCoro::Task<> selectDc();
    QCoro::Task<> selectAc();
    QCoro::Task<> zero();
    QCoro::Task<> fullScale();
    QCoro::Task<> setOutput();
    QCoro::Task<> outputOn();
    QCoro::Task<> outputOff();
    QCoro::Task<> calculateZeroFactor();
    QCoro::Task<> calculateFullScaleFactor();
    // index: FullScaleIndex or ZeroIndex.
    QCoro::Task<> setFactor(int index);
    QCoro::Task<> store();
    QCoro::Task<> abort();

signals:
    void textChanged(KvAmpProcedure::Box box, const QString& text);
    void frequencyShownChanged(bool shown);

private:
    void setFrequencyShown(bool shown);
    // Each runs inside an action's operation, which its caller holds and awaits it at once.
    QCoro::Task<> selectDc(Operation& op);
    QCoro::Task<> readFactors(Operation& op);
    QCoro::Task<> setOutput(Operation& op);
    QCoro::Task<> writeFactor(Operation& op, int index);
    // An action that only sends one command.
    QCoro::Task<> sendAlone(QString command, qint16 timeoutS);

    std::array<QString, 5> m_boxes;
    bool m_frequencyShown = false;
    bool m_activated = false;
};
