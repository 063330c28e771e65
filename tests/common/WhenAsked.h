#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "sim/SimInstrument.h"
#include "sim/Simulation.h"

// Runs fn once, the first time the instrument is asked who it is: the moment a search waits for
// its reply, when a click can still arrive.
inline void whenAskedWhoItIs(Simulation& simulation, std::function<void()> fn) {
    SimInstrument* instrument = &simulation.instrument();
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto onExchange = [connection, fn = std::move(fn)](const QString& command) {
        if (!command.startsWith(QLatin1String("*IDN?"))) return;
        // Disconnecting may end this closure: run a copy of what it holds.
        const std::function<void()> run = fn;
        QObject::disconnect(*connection);
        run();
    };
    *connection = QObject::connect(instrument, &SimInstrument::exchanged, instrument, onExchange);
}
