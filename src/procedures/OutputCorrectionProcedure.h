#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>

#include "OutputCorrectionRules.h"

#include <QCoro/QCoroTask>

struct Context;

// The output correction and hardware settings, without widgets: it holds what the window's boxes
// show, reads and writes the three AC correction factors, sends the raw hardware settings and
// writes a hardware latch once the technician has accepted the warning. Every exchange runs as
// one operation of the session for the window; a window closed during one stops it at its
// next exchange, without a message for what was left undone.
class OutputCorrectionProcedure : public QObject {
    Q_OBJECT
public:
    using Factor = OutputCorrection::Factor;
    using LatchBank = OutputCorrection::LatchBank;
    static constexpr int LatchBits = 8;

    OutputCorrectionProcedure(Context& ctx, QObject* owner, QObject* parent = nullptr);

    // The window shows the hourglass while on is true.
    void setBusyIndicator(std::function<void(bool on)> indicator) {
        m_busyIndicator = std::move(indicator);
    }

    QString factorText(Factor factor) const { return m_factors[int(factor)]; }
    void setFactorText(Factor factor, const QString& text);
    // Asks for the three factors, HF, LF, linearity, each into its box. The first failure
    // stops the sequence with "Error reading ..."; boxes already filled keep their new text.
    QCoro::Task<> read();
    // Writes the three factors as their boxes hold them, HF, LF, linearity. A box that does not
    // hold a decimal number stops the whole write before anything is sent; a write the
    // calibrator does not acknowledge with "*0" stops the sequence with "Error reading ...".
    QCoro::Task<> set();

    // Sends the hardware setting of that index with the value of its box; nothing is waited for.
    QCoro::Task<> sendHardwareSetting(int index, QString boxText);

    LatchBank latchBank() const { return m_bank; }
    // Fills the latch-number list for the bank and selects its first item.
    void selectLatchBank(LatchBank bank);
    QStringList latchNumberItems() const { return OutputCorrection::latchNumberItems(m_bank); }
    QString latchNumberText() const { return m_latchNumber; }
    void setLatchNumberText(const QString& text) { m_latchNumber = text; }
    QString latchDataText() const { return m_latchData; }
    // Typing into the data box leaves the bit boxes as they are.
    void setLatchDataText(const QString& text) { m_latchData = text; }
    bool bit(int index) const { return m_bits.at(index); }
    // Any bit box clicked: the data box becomes the byte of all eight.
    void setBit(int index, bool checked);

    bool latchEnabled() const { return m_latchEnabled; }
    // The warning first; on Yes the latch write is enabled for as long as the window is open.
    QCoro::Task<> enableLatch();
    // Writes the latch, or says which value is out of range and sends nothing.
    QCoro::Task<> setLatch();

signals:
    void factorTextChanged(OutputCorrectionProcedure::Factor factor, const QString& text);
    void latchNumbersChanged(const QStringList& items, const QString& selected);
    void latchDataTextChanged(const QString& text);
    void latchEnabledChanged(bool enabled);

private:
    void busy(bool on) const {
        if (m_busyIndicator) m_busyIndicator(on);
    }

    Context& m_ctx;
    QPointer<QObject> m_owner;
    std::function<void(bool)> m_busyIndicator;
    std::array<QString, 3> m_factors;
    LatchBank m_bank = LatchBank::Main;
    QString m_latchNumber = QStringLiteral("0");
    QString m_latchData;
    std::array<bool, LatchBits> m_bits{};
    bool m_latchEnabled = false;
};
