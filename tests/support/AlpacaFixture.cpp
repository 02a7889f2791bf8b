// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AlpacaFixture.h"

#include "core/SerialPort.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "ui/frmSetup.h"

namespace kelto::test {

// Port 0 lets the system pick a free port, so test runs side by side do not compete for one.
alpaca::AlpacaSettings loopbackNetwork()
{
    alpaca::AlpacaSettings settings;
    settings.port = 0;
    settings.discoveryPort = 0;
    return settings;
}

// Built from the inside out: each part holds a reference to the ones before it. The service gets
// its page sources and limits before start(), so the first client already meets them.
AlpacaFixture::AlpacaFixture(const QStringList &simArgs, bool standalone, const alpaca::ConnectionLimits &limits,
                             const alpaca::AlpacaSettings &network)
{
    driver = std::make_unique<DriverFixture>(2, simArgs);
    DriverState &s = driver->s;
    // The log wraps the driver's own message sink and must be built before it takes that sink's
    // place in the state.
    messageLog = std::make_unique<MessageLog>(*s.messages);
    s.messages = messageLog.get();
    s.history = &history;
    sampler = std::make_unique<HistorySampler>(s, history);
    s.g_bStandalone = standalone;
    s.g_bAbsolute = true;
    setupDialogOf(s)->MaxStep(20000);
    s.g_lSGPMove2Delay = 10;
    host = std::make_unique<ClientHost>(s);
    gateway = std::make_unique<ClientGateway>(s, *host);
    service = std::make_unique<alpaca::AlpacaService>(*gateway, driver->profile, driver->profile.filePath());
    service->setPageSources(&history, messageLog.get());
    service->setConnectionLimits(limits);
    if (!service->start(network))
        qFatal("the network interface did not start");
}

AlpacaFixture::~AlpacaFixture()
{
    // Taken down in the reverse order, users before what they use.
    service.reset();
    gateway.reset();
    host.reset();
    sampler.reset();
    if (driver) {
        // The log and the history belong to this fixture, so the state must let go of them before
        // disconnecting, which may still use it.
        driver->s.messages = &driver->messages;
        driver->s.history = nullptr;
    }
    if (driver && driver->s.g_oSerial)
        driver->s.g_oSerial->SetConnected(false);
}

AlpacaFixtureHolder::AlpacaFixtureHolder() = default;

// Defaulted here, where the types behind the owning pointers are complete.
AlpacaFixtureHolder::~AlpacaFixtureHolder() = default;

// Needs a running driver: the gateway is dereferenced.
void AlpacaFixtureHolder::startIndi()
{
    indiService = std::make_unique<indi::IndiService>(*gateway);
    indi::IndiSettings settings;
    settings.port = 0;
    if (!indiService->start(settings))
        qFatal("the INDI interface did not start");
}

void AlpacaFixtureHolder::startDriver(const QStringList &simArgs, bool standalone,
                                      const alpaca::ConnectionLimits &limits, const alpaca::AlpacaSettings &network)
{
    // Ends the old driver first; the assignment alone would build the new one beside it.
    alpacaDriver.reset();
    alpacaDriver = std::make_unique<AlpacaFixture>(simArgs, standalone, limits, network);
    // Borrowed pointers, valid until the next startDriver() or stopDriver().
    fx = alpacaDriver->driver.get();
    host = alpacaDriver->host.get();
    gateway = alpacaDriver->gateway.get();
    service = alpacaDriver->service.get();
}

void AlpacaFixtureHolder::stopDriver()
{
    // Goes first, as it refers to the driver's gateway.
    indiService.reset();
    alpacaDriver.reset();
    fx = nullptr;
    host = nullptr;
    gateway = nullptr;
    service = nullptr;
}

} // namespace kelto::test
