#pragma once

#include "common/SerialBench.h"
#include "link/EthernetLink.h"
#include "platform/UdpSocket.h"
#include "sim/SimEthernetModule.h"
#include "sim/SimInstrument.h"

#include <memory>
#include <vector>

// A window's context with the Ethernet link on datagrams in memory (virtual time), and
// simulated modules on loopback addresses of that network.
struct EthernetBench : SerialBench {
    MemoryUdpNetwork network{clock};
    EthernetPort ethernet{clock, dialogs, network.createSocket(), network.createSocket()};
    std::vector<std::unique_ptr<SimInstrument>> instruments;
    std::vector<std::unique_ptr<SimEthernetModule>> modules;

    EthernetBench() {
        ctx.link.ethernet = &ethernet;
        ethernet.interfaces = [] { return QList<NetworkInterfaceInfo>(); };
        ethernet.createSocket = [this] { return network.createSocket(); };
        settings.write(QStringLiteral("EthernetBroadcast"), QStringLiteral("127.255.255.255"));
    }
    ~EthernetBench() { ctx.link.ethernet = nullptr; }

    // A module with a 2600 calibrator behind it at the address, its MAC text as given.
    SimEthernetModule& moduleAt(const QString& address, const QString& mac) {
        instruments.push_back(std::make_unique<SimInstrument>(SimFamily::Cal2600, clock));
        modules.push_back(std::make_unique<SimEthernetModule>(
            *instruments.back(), clock, network.createSocket(), network.createSocket()));
        SimEthernetModule& module = *modules.back();
        module.setMac(mac);
        module.start(address, EthernetPort::DefaultManagementPort,
                     SimEthernetModule::DefaultDataPort);
        return module;
    }
};
