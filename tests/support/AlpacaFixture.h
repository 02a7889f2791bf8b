// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "alpaca/ConnectionLimits.h"
#include "ascom/ClientGateway.h"
#include "ascom/ClientHost.h"
#include "core/HistorySampler.h"
#include "core/MessageLog.h"
#include "core/NightHistory.h"
#include "support/DriverFixture.h"

#include <memory>

namespace kelto::indi {
class IndiService;
}

namespace kelto::test {

// The network interface on a free loopback port, without discovery.
alpaca::AlpacaSettings loopbackNetwork();

// A driver on the simulator with its network interface (by default on a
// free loopback port, no discovery), set up as an absolute focuser with a
// maximum of 20000 and a short spacing after client moves (ismoving falls a
// few ticks after the motor stops).  It keeps the night's history and the
// operator's messages, as the program does.  Not connected: a client
// connects it.
struct AlpacaFixture {
    explicit AlpacaFixture(const QStringList &simArgs = {}, bool standalone = true,
                           const alpaca::ConnectionLimits &limits = {},
                           const alpaca::AlpacaSettings &network = loopbackNetwork());
    ~AlpacaFixture();

    quint16 port() const { return service->port(); }

    std::unique_ptr<DriverFixture> driver;
    NightHistory history;
    std::unique_ptr<MessageLog> messageLog;
    std::unique_ptr<HistorySampler> sampler;
    std::unique_ptr<ClientHost> host;
    std::unique_ptr<ClientGateway> gateway;
    std::unique_ptr<alpaca::AlpacaService> service;
};

// For a test class that starts one such driver per test: the fixture and
// short names for its parts (null while none runs).
struct AlpacaFixtureHolder {
    AlpacaFixtureHolder();
    ~AlpacaFixtureHolder();

    void startDriver(const QStringList &simArgs, bool standalone = true, const alpaca::ConnectionLimits &limits = {},
                     const alpaca::AlpacaSettings &network = loopbackNetwork());
    // The INDI interface beside it, on a free loopback port, as the program
    // runs both; it goes with stopDriver().
    void startIndi();
    void stopDriver();

    std::unique_ptr<indi::IndiService> indiService;
    std::unique_ptr<AlpacaFixture> alpacaDriver;
    DriverFixture *fx = nullptr;
    ClientHost *host = nullptr;
    ClientGateway *gateway = nullptr;
    alpaca::AlpacaService *service = nullptr;
};

} // namespace kelto::test
