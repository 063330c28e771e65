#pragma once

#include "common/ScriptedLine.h"
#include "drivers/Instrument.h"
#include "drivers/InstrumentSession.h"

#include <memory>

// A 2600 driver on a scripted serial line, open, and the session around it.
struct SessionBench {
    SessionBench() {
        driver = Instrument::forFamily(serial.link, QStringLiteral("2600"));
        driver->setSerialPort(&serial.serial);
        serial.serial.setPortOpen(true);
    }
    ScriptedBench serial;
    std::unique_ptr<Instrument> driver;
    InstrumentSession session{driver, serial.link, &serial.serial};
};
