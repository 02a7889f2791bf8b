// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/StandInDevice.h"

#include "indi/PropertyXml.h"
#include "indi/StdioServer.h"

#include <QTimer>

namespace kelto::indi {

// Serves a device with no focuser behind it: a Connect is answered with the refusal, and other
// operations end without error and without being run. The object itself is the host of m_device
// and the ClientObjects of the server that start() makes; before that, broadcasts go nowhere.
StandInDevice::StandInDevice(DeviceInfo info, QString refusal, QObject *parent)
    : QObject(parent), m_refusal(std::move(refusal)), m_device(std::move(info), static_cast<DeviceHost &>(*this))
{
}

// reset() empties the pointer before it destroys the server, so a broadcast made meanwhile is
// dropped by the test in broadcast().
StandInDevice::~StandInDevice() { m_stdio.reset(); }

bool StandInDevice::start(QString &error)
{
    m_stdio = StdioServer::started(m_device, static_cast<ClientObjects &>(*this), error);
    if (!m_stdio)
        return false;
    connect(m_stdio.get(), &StdioServer::ended, this, &StandInDevice::ended);
    return true;
}

DeviceSnapshot StandInDevice::snapshot()
{
    DeviceSnapshot d;
    d.standIn = true;
    return d;
}

void StandInDevice::run(quint64, Kind kind, std::function<void(Focuser &)>,
                        std::function<void(const std::optional<QString> &refusal)> done)
{
    // Nothing is ever connected here, so only a connect has anything to fail.
    done(kind == Kind::Connect ? std::optional(m_refusal) : std::nullopt);
}

void StandInDevice::broadcast(const QByteArray &bytes)
{
    if (m_stdio)
        m_stdio->broadcast(bytes);
}

QString StandInDevice::timestamp() { return xml::timestampNow(); }

void StandInDevice::release(quint64) {}

QStringList StandInDevice::presentDevices() { return {}; }

// With this object as context, work still waiting is dropped once the object is gone.
void StandInDevice::after(int ms, std::function<void()> work) { QTimer::singleShot(ms, this, std::move(work)); }

} // namespace kelto::indi
