// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Session.h"

#include "indi/IndiLog.h"
#include "indi/PropertyXml.h"
#include "indi/Request.h"

#include <exception>

namespace kelto::indi {

// Turns one client's bytes into actions on the device, one request at a time. receive() has them
// cut into elements and queues these in m_waiting; takeWaiting() hands them to take() until a
// request is under way, and the callback given to the device with that request sets the queue
// going again. A session must be owned by a shared_ptr, as take() calls shared_from_this().
Session::Session(quint64 id, FocuserDevice &device, ClientObjects &objects, SessionOutput &output)
    : m_id(id), m_device(device), m_objects(objects), m_output(output)
{
}

Session::~Session() { m_objects.release(m_id); }

bool Session::receive(QByteArrayView bytes)
{
    if (m_reader.failed() || m_turnedAway)
        return false;
    // Elements completed before a failure in the same bytes are still returned, so they are queued
    // ahead of the closing message below.
    for (XmlElement &e : m_reader.feed(bytes)) {
        m_spoke = true;
        m_lastHeard = std::chrono::steady_clock::now();
        m_waiting.push_back(std::move(e));
    }
    takeWaiting();
    if (m_turnedAway)
        return false;
    if (!m_reader.failed())
        return true;
    tell(m_device.message(QStringLiteral("Closing this connection: %1").arg(m_reader.error())));
    return false;
}

void Session::takeWaiting()
{
    // A request may finish inside m_device.handle(); the loop already running then goes on to the
    // next element, without a nested call.
    if (m_taking)
        return;
    m_taking = true;
    while (!m_inRequest && !m_turnedAway && !m_waiting.empty()) {
        // Moved out first: take() may clear the queue while it still uses e.
        const XmlElement e = std::move(m_waiting.front());
        m_waiting.pop_front();
        take(e);
    }
    m_taking = false;
}

void Session::take(const XmlElement &e)
{
    const QString device = e.attribute(u"device");
    const bool forUs = device == m_device.name();
    if (e.tag == u"getProperties") {
        if (!device.isEmpty() && !forUs)
            return;
        // Published to those who follow already, before this one joins.
        const QByteArray definitions = m_device.definitions(e.attribute(u"name"));
        m_follows = true;
        tell(definitions);
        return;
    }
    if (e.tag == u"pingRequest") {
        tell(xml::pingReply(e.attribute(u"uid")));
        return;
    }
    if (!requestKind(e.tag) || !forUs)
        return;
    if (m_mayAct && !m_mayAct(e)) {
        m_turnedAway = true;
        m_waiting.clear();
        return;
    }
    m_follows = true;
    m_inRequest = true;
    // Weak, so the callback does not keep the session alive and does nothing once it has gone.
    const std::weak_ptr<Session> self = weak_from_this();
    const auto finished = [self] {
        const std::shared_ptr<Session> s = self.lock();
        if (!s)
            return;
        s->m_inRequest = false;
        // Finished later: what waited behind it is taken now.
        if (!s->m_taking) {
            s->takeWaiting();
            if (!s->busy() && s->m_ready)
                s->m_ready();
        }
    };
    try {
        m_device.handle(e, shared_from_this(), finished);
    } catch (const std::exception &error) {
        // The driver's own refusals are answered inside; this is what is
        // left (out of memory and the like).
        qCWarning(lcIndi, "An INDI request failed: %s", error.what());
        tell(m_device.message(QStringLiteral("Internal error: %1").arg(QString::fromLocal8Bit(error.what()))));
        // If the callback never ran, the session would otherwise stay busy and the elements behind
        // this one would wait for good.
        m_inRequest = false;
    }
}

} // namespace kelto::indi
