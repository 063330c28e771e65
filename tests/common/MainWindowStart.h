#pragma once

#include "app/MainWindow.h"
#include "common/SerialBench.h"
#include "drivers/StartUp.h"

#include <QtTest>

#include <memory>

// Shows the main window and lets its load (the start-up location) run on the bench's time line.
inline void showAndLoad(SerialBench& bench, MainWindow& form) {
    form.show();
    bench.clock.runUntil([&form] { return form.loaded(); });
    QVERIFY(form.loaded());
}

// The main window on the bench's stored link, shown and loaded.
inline std::unique_ptr<MainWindow> startMainWindow(SerialBench& bench) {
    SelectDriverFromSettings(bench.ctx);
    auto form = std::make_unique<MainWindow>(bench.ctx);
    showAndLoad(bench, *form);
    return form;
}
