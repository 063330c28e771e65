#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>

#include "drivers/InstrumentSession.h"

struct Context;

// The calibrator's clock beside the workstation's, without widgets: reads the calibrator's date
// and time ("T") and sets it ("SYSTEM:SETDATE ") to the workstation's time or to a date and time
// the technician picked, inside the setup mode. The window shows the texts held here.
class DateTimeProcedure : public QObject {
    Q_OBJECT
public:
    // owner: the window, which every operation is run for.
    DateTimeProcedure(Context& ctx, QObject* owner, QObject* parent = nullptr);

    // The window shows the hourglass while on is true.
    void setBusyIndicator(std::function<void(bool on)> indicator) {
        m_busyIndicator = std::move(indicator);
    }

    QDateTime computerTime() const;
    // The workstation's date and time as shown on screen, taken now.
    QString computerTimeText() const;
    // The calibrator's date and time as last read, "Invalid Reply", or "..." before the first
    // read.
    QString meterText() const { return m_meterText; }

    // Reads the calibrator's clock. False when another operation holds the instrument.
    QCoro::Task<bool> read();
    // Sets the calibrator's clock to the workstation's time, taken once.
    QCoro::Task<bool> setToComputerTime();
    // Sets it to the day, month and year of date and the hour and minute of time.
    QCoro::Task<bool> setTo(QDate date, QTime time);

signals:
    void meterTextChanged(const QString& text);
    // The workstation's clock should be shown again (after a set).
    void computerTimeRefreshed(const QString& text);

private:
    // Inside an operation its caller holds and awaits it at once.
    QCoro::Task<> read(Operation& op);
    QCoro::Task<bool> set(QDateTime at);
    void setMeterText(const QString& text);

    Context& m_ctx;
    QPointer<QObject> m_owner;
    std::function<void(bool)> m_busyIndicator;
    QString m_meterText = QStringLiteral("...");
};
