#include "indi/Session.h"

#include "indi/IndiLog.h"
#include "indi/PropertyXml.h"
#include "indi/Request.h"

#include <exception>

namespace kelto::indi {

Session::Session(FocuserDevice &device, ClientObjects &objects, SessionOutput &output)
    : m_device(device), m_objects(objects), m_output(output)
{
}

Session::~Session()
{
    if (!m_focuser)
        return;
    // The connection has gone; a failure of the release has nobody left to
    // report to.
    try {
        m_objects.release(m_focuser);
    } catch (const std::exception &e) {
        qCWarning(lcIndi, "Releasing an INDI client's object failed: %s", e.what());
    }
}

Focuser &Session::focuser()
{
    if (!m_focuser)
        m_focuser = m_objects.create();
    return *m_focuser;
}

bool Session::receive(QByteArrayView bytes)
{
    if (m_reader.failed())
        return false;
    for (const XmlElement &e : m_reader.feed(bytes))
        take(e);
    if (!m_reader.failed())
        return true;
    tell(m_device.message(QStringLiteral("Closing this connection: %1").arg(m_reader.error())));
    return false;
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
    m_follows = true;
    try {
        m_device.handle(e, *this);
    } catch (const std::exception &error) {
        // The driver's own refusals are answered inside; this is what is
        // left (out of memory and the like).
        qCWarning(lcIndi, "An INDI request failed: %s", error.what());
        tell(m_device.message(QStringLiteral("Internal error: %1").arg(QString::fromLocal8Bit(error.what()))));
    }
}

} // namespace kelto::indi
