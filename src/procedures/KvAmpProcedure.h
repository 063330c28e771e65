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
    // told, and the window closes. Later activations do nothing and return true.
    bool activate();
    void selectDc();
    void selectAc();
    void zero();
    void fullScale();
    void setOutput();
    void outputOn();
    void outputOff();
    void calculateZeroFactor();
    void calculateFullScaleFactor();
    // index: FullScaleIndex or ZeroIndex.
    void setFactor(int index);
    void store();
    void abort();

signals:
    void textChanged(KvAmpProcedure::Box box, const QString& text);
    void frequencyShownChanged(bool shown);

private:
    void setFrequencyShown(bool shown);
    void selectDc(Operation& op);
    void readFactors(Operation& op);
    void setOutput(Operation& op);
    void writeFactor(Operation& op, int index);

    std::array<QString, 5> m_boxes;
    bool m_frequencyShown = false;
    bool m_activated = false;
};
