#pragma once

#include "common/SerialBench.h"
#include "sim/SimGpibBus.h"

// A SerialBench with a simulated GPIB bus where the machine's GPIB library would be.
struct GpibBench : SerialBench {
    SimGpibBus bus{clock};

    explicit GpibBench(const QString& family = QStringLiteral("2600")) : SerialBench(family) {
        ctx.gpib.setLibrary(&bus, &clock);
    }
    ~GpibBench() { ctx.gpib.setLibrary(nullptr); }

    Simulation& instrumentAt(int address, SimFamily family = SimFamily::Cal2600) {
        simulations.push_back(std::make_unique<Simulation>(family, clock, nullptr));
        simulations.back()->installOnGpib(bus, address);
        return *simulations.back();
    }
};
