#pragma once

#include "common/VirtualClock.h"
#include "common/MemorySettingsStore.h"
#include "common/ScriptedDialogs.h"
#include "drivers/Instrument.h"
#include "drivers/Context.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/MemorySerialPort.h"
#include "platform/SerialControl.h"
#include "platform/SerialPortTable.h"
#include "platform/Settings.h"
#include "sim/Simulation.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

// Everything a window needs, from fakes: virtual time, settings in memory, scripted boxes, and
// serial ports that exist only where a test puts something.
struct SerialBench {
    VirtualClock clock;
    MemorySettingsStore settings;
    ScriptedDialogs dialogs;
    // Before the ports and controls, so that a line still open at the end is closed while the
    // instrument behind it still exists.
    std::vector<std::unique_ptr<Simulation>> simulations;
    std::vector<std::unique_ptr<SerialDevice>> devices;
    OverlaySerialPortTable ports;
    SerialControl DVM1Comm{ports, clock};
    SerialControl ScannerComm{ports, clock};
    Context ctx{clock, settings, dialogs, DVM1Comm, ScannerComm};

    // The copies taken before each write stay inside the test.
    QTemporaryDir snapshotFolder;

    explicit SerialBench(const QString& family = QStringLiteral("2600")) {
        ctx.CurrentDriver = Instrument::forFamily(ctx.link, family);
        ctx.snapshotFolder = snapshotFolder.path();
    }

    Simulation& instrumentOn(int port, SimFamily family = SimFamily::Cal2600) {
        simulations.push_back(std::make_unique<Simulation>(family, clock, nullptr));
        simulations.back()->installOn(ports, port);
        return *simulations.back();
    }

    // A port that exists with nothing plugged in.
    void emptyPortOn(int port) {
        const QString name = devicePath(port);
        ports.setPort(port, name,
                      [name] { return std::make_unique<MemorySerialPort>(nullptr, name); });
    }

    // A port with a test's own far end behind it.
    template <typename Device>
    Device& deviceOn(int port, std::unique_ptr<Device> device) {
        Device& far = *device;
        devices.push_back(std::move(device));
        const QString name = devicePath(port);
        ports.setPort(port, name,
                      [&far, name] { return std::make_unique<MemorySerialPort>(&far, name); });
        return far;
    }

    static QString devicePath(int port) {
        return QStringLiteral("/dev/ttyBench") + QString::number(port);
    }
};
