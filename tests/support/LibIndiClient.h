// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Built into the INDI tests alone, which link Debian's INDI client library.
#include <QList>
#include <QStringList>
#include <QTest>

#include <baseclient.h>
#include <basedevice.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kelto::test {

inline const char *const Device = "ZEPRA KELTO";
inline constexpr int Never = 30000; // tells a wait that will never end from a slow one

// What one client has learnt of a property.
struct Seen {
    bool defined = false;
    IPState state = IPS_IDLE;
    QList<IPState> states; // every state it was sent, in order
    std::map<std::string, double> numbers;
    std::map<std::string, bool> switches;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::string> labels; // of the elements, as last defined
};

// A real INDI client: Debian's libindi BaseClient, which reads the stream on
// a thread of its own.  What it learns is kept under a lock and read by the
// test's thread, which keeps running the driver's event loop while it
// waits.
class IndiClient : public INDI::BaseClient {
public:
    explicit IndiClient(quint16 port, const std::string &host = "127.0.0.1")
    {
        setServer(host.c_str(), port);
        if (!connectServer())
            qFatal("libindi could not connect to port %u", port);
    }
    ~IndiClient() override { disconnectServer(); }

    Seen seen(const std::string &property)
    {
        std::lock_guard lock(m_mutex);
        return m_properties[property];
    }
    QStringList messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Every state and value one element of a number property was sent, its
    // deletions in between not withstanding.
    QList<std::pair<IPState, double>> history(const std::string &property, const std::string &element)
    {
        std::lock_guard lock(m_mutex);
        return m_history[{property, element}];
    }
    INDI::BaseDevice device() { return getDevice(Device); }

    // Waits, running the driver, until the property satisfies `ok`.
    bool waitFor(const std::string &property, const std::function<bool(const Seen &)> &ok)
    {
        return QTest::qWaitFor([&] { return ok(seen(property)); }, Never);
    }
    bool waitForMessage(const QString &text)
    {
        return QTest::qWaitFor([&] { return messages().join('\n').contains(text); }, Never);
    }

    void setText(const char *property, const char *element, const char *text)
    {
        sendNewText(Device, property, element, text);
    }
    void setNumber(const char *property, const char *element, double value)
    {
        sendNewNumber(Device, property, element, value);
    }
    // As KStars switches: the others Off, this one On.
    void setSwitch(const char *property, const char *element)
    {
        INDI::PropertySwitch p = device().getSwitch(property);
        if (!p.isValid()) {
            qWarning("no switch %s to set", property);
            return;
        }
        p.reset();
        p.findWidgetByName(element)->setState(ISS_ON);
        sendNewSwitch(p);
    }

    // Returns once the client has read everything the driver sent before
    // this point: the answer to a ping comes after it.
    bool sync()
    {
        const std::string uid = std::to_string(++m_pings);
        sendPingRequest(uid.c_str());
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(m_mutex);
                return m_pongs.count(uid) > 0;
            },
            Never);
    }

protected:
    void newProperty(INDI::Property p) override { record(p, true); }
    void updateProperty(INDI::Property p) override { record(p, true); }
    void removeProperty(INDI::Property p) override
    {
        std::lock_guard lock(m_mutex);
        m_properties[p.getName()] = Seen();
    }
    void newPingReply(std::string uid) override
    {
        std::lock_guard lock(m_mutex);
        m_pongs.insert(uid);
    }
    void newMessage(INDI::BaseDevice d, int id) override
    {
        std::lock_guard lock(m_mutex);
        m_messages << QString::fromStdString(d.messageQueue(id));
    }

private:
    void record(INDI::Property p, bool defined)
    {
        std::lock_guard lock(m_mutex);
        Seen &s = m_properties[p.getName()];
        s.defined = defined;
        s.state = p.getState();
        s.states << s.state;
        if (auto *n = p.getNumber())
            for (const auto &w : *n) {
                s.numbers[w.getName()] = w.getValue();
                s.labels[w.getName()] = w.getLabel();
                m_history[{p.getName(), w.getName()}] << std::pair{s.state, w.getValue()};
            }
        if (auto *sw = p.getSwitch())
            for (const auto &w : *sw) {
                s.switches[w.getName()] = w.getState() == ISS_ON;
                s.labels[w.getName()] = w.getLabel();
            }
        if (auto *t = p.getText())
            for (const auto &w : *t)
                s.texts[w.getName()] = w.getText();
    }

    std::mutex m_mutex;
    std::map<std::string, Seen> m_properties;
    std::map<std::pair<std::string, std::string>, QList<std::pair<IPState, double>>> m_history;
    QStringList m_messages;
    std::set<std::string> m_pongs;
    int m_pings = 0;
};

inline bool isOn(const Seen &s, const std::string &element)
{
    const auto it = s.switches.find(element);
    return s.defined && it != s.switches.end() && it->second;
}

inline double number(const Seen &s, const std::string &element)
{
    const auto it = s.numbers.find(element);
    return it == s.numbers.end() ? -1e9 : it->second;
}

} // namespace kelto::test
