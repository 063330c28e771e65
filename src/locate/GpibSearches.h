#pragma once

#include <QObject>

#include "LocateSearch.h"
#include "drivers/InstrumentSession.h"

struct Context;

// "Find DMM" of the link options on GPIB: checks the board, then every address from 1 to 30 for
// a listener, asks each listener who it is and offers what was found so far; stops at the first
// Yes, else lists the findings. A cancel request (or a stop of the operation) ends the scan
// once the listener being asked has answered, without a word about what was left unscanned.
class GpibBusScan : public LocateSearch {
    Q_OBJECT
public:
    explicit GpibBusScan(Context& ctx, QObject* parent = nullptr);

    QCoro::Task<> run(Operation& op);

signals:
    // The technician took the instrument at this address.
    void chosen(int address);

private:
    Context& m_ctx;
};

// "Change Address" of the link options: tells the instrument at one address to move to another,
// gives it a moment there and checks that it answers. A cancel request does not cut the change
// short: once the instrument has been told to move, the technician learns where it went.
class GpibAddressChange : public LocateSearch {
    Q_OBJECT
public:
    explicit GpibAddressChange(Context& ctx, QObject* parent = nullptr);

    QCoro::Task<> run(Operation& op, qint16 from, qint16 to);

signals:
    // The instrument answers at its new address (emitted before the box that says so).
    void changed(int address);

private:
    Context& m_ctx;
};
