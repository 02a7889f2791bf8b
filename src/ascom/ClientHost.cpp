// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientHost.h"

#include "ascom/Focuser.h"
#include "core/Display.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "motion/DriverShutdown.h"

#include <algorithm>

namespace kelto {

namespace {

// A standalone process keeps running for the operator after a client goes:
// the hand controls come back to life while the port is open.
void enableHandControlsAfterRelease(DriverState &s)
{
    if (!s.g_oSerial || !s.g_oSerial->IsConnected() || !s.g_oHandBox)
        return;
    s.g_oHandBox->giveBackHandControls(s.g_bCanTemp, false);
}

} // namespace

ClientHost::ClientHost(DriverState &s, QObject *parent) : QObject(parent), m_s(s) {}

// Objects still held at shutdown are dropped without their release notice:
// the hand box is already gone by then.
ClientHost::~ClientHost() = default;

Focuser *ClientHost::create()
{
    m_objects.push_back(std::make_unique<Focuser>(m_s));
    if (!m_s.g_bStandalone)
        ++m_s.g_iObjCount;
    return m_objects.back().get();
}

void ClientHost::release(Focuser *focuser)
{
    const auto it = std::find_if(m_objects.begin(), m_objects.end(),
                                 [focuser](const std::unique_ptr<Focuser> &p) { return p.get() == focuser; });
    if (it == m_objects.end())
        return;
    // The object goes whatever the notice runs into.
    std::unique_ptr<Focuser> released = std::move(*it);
    m_objects.erase(it);
    // Its client's connection goes with it; the others keep theirs.
    released->dropClient();

    bool processEnds = false;
    if (!m_s.g_bStandalone) {
        if (m_s.g_iObjCount > 1)
            --m_s.g_iObjCount;
        else
            processEnds = true;
    } else {
        enableHandControlsAfterRelease(m_s);
    }

    traffic::start(m_s, traffic::Category::Other, QStringLiteral("Link: ") + text::fromBool(m_s.g_bLinked));
    traffic::end(m_s, traffic::Category::Other, m_s.g_bStandalone ? QStringLiteral(" (done)") : QString());

    // The last client of a process that clients started: unloading the hand
    // box saves the settings and lets the process end, once the client has
    // its answer and the focuser has stopped.
    if (processEnds)
        shutDown(m_s, this, [this] { emit processEndRequested(); });
}

} // namespace kelto
