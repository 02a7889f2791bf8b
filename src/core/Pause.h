// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace kelto {

// Wait ms milliseconds serving events all the while, then one more round
// of pending events.  Inside a device exchange (between a command and its
// reply) operator input is held back, and the clients' calls wait too (see
// DriverThreadQueue), so nothing can start a second exchange on the wire;
// between exchanges everything runs.
void Pause(int ms);

// One round of pending events, with the same rule as Pause.
void doEvents();

// Pause(ms) that ends as soon as `done` holds, without the last round of
// events: true when it ended so.  `done` is tested when the pause begins
// and whenever wakePauses() is called during it, by whatever made it hold
// (a halt asked for).
bool pauseUntil(int ms, const std::function<bool()> &done);

// The pauses under way in pauseUntil test their condition again.
void wakePauses();

// Marks the span of one device exchange.  While one is alive, pauses let only
// non-input events run, and a poll tick that fires is skipped.  Exchanges do
// not nest: opening a second one while another is open throws DriverError
// (DeviceBusy) before anything reaches the wire.
class DeviceExchangeScope {
public:
    DeviceExchangeScope();
    ~DeviceExchangeScope();
    DeviceExchangeScope(const DeviceExchangeScope &) = delete;
    DeviceExchangeScope &operator=(const DeviceExchangeScope &) = delete;

    static bool active();
    // `then` runs once, when the exchange now open has closed (at once when
    // none is open).  It runs inside the exchange's caller, so it should only
    // schedule what is to happen.
    static void whenClosed(std::function<void()> then);
};

} // namespace kelto
