// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/FocuserDevice.h"
#include "indi/StreamReader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace kelto::indi {

struct XmlElement;

// Lets go of the driver objects of clients that have gone (the driver's
// client host in the program).
class ClientObjects {
public:
    virtual ~ClientObjects() = default;
    // The client's object, if it has one, is released.
    virtual void release(quint64 client) = 0;
};

// Where a session's bytes go: its connection.
class SessionOutput {
public:
    virtual ~SessionOutput() = default;
    virtual void send(const QByteArray &bytes) = 0;
};

// One INDI client: the protocol of one connection, without the socket.  It
// takes the bytes the client sends and answers through its output:
// getProperties with the definitions, new…Vector through the device,
// pingRequest with pingReply; other elements are not for a device and are
// ignored.  Elements are taken one after the other: while the device deals
// with a request that waits on the driver, the elements behind it wait.
//
// The client becomes one client of the driver (its own driver object, as a
// network ClientID is) with its first request that acts on the focuser, not
// by looking, and stops being one when the session ends.
class Session : public Client, public std::enable_shared_from_this<Session> {
public:
    Session(quint64 id, FocuserDevice &device, ClientObjects &objects, SessionOutput &output);
    // Releases the client's driver object, if it has one.
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The bytes that came in.  False once the stream is broken or too large
    // to take in (a message has told the client why): the connection is to
    // be closed, and the session takes nothing more.
    bool receive(QByteArrayView bytes);

    // Elements are waiting behind a request under way: the connection reads
    // no more until `ready` has been called.
    bool busy() const { return m_inRequest || !m_waiting.empty(); }
    void whenReady(std::function<void()> ready) { m_ready = std::move(ready); }

    // It has asked for the device's properties (or acted on it), so it gets
    // every change from now on.
    bool follows() const { return m_follows; }

    // It has sent at least one complete element: a client, not a
    // connection that only holds a place.
    bool spoke() const { return m_spoke; }
    // When its last complete element came (when the session began, before
    // the first).
    std::chrono::steady_clock::time_point lastHeard() const { return m_lastHeard; }

    // Only the requests `mayAct` lets through are acted on: at any other
    // the session ends (receive() is false, turnedAway() true) without it,
    // or anything behind it, acted on.  Looking (getProperties, pings) is
    // always answered.
    void actOnlyOn(std::function<bool(const XmlElement &request)> mayAct) { m_mayAct = std::move(mayAct); }
    bool turnedAway() const { return m_turnedAway; }

    quint64 id() const override { return m_id; }
    void tell(const QByteArray &bytes) override { m_output.send(bytes); }
    bool maySetUp() const override { return m_maySetUp; }
    bool onThisMachine() const override { return m_onThisMachine; }
    // Where the client is, and whether its requests may change the setup;
    // none may until told.
    void setPeer(bool onThisMachine, bool maySetUp)
    {
        m_onThisMachine = onThisMachine;
        m_maySetUp = maySetUp;
    }

private:
    void takeWaiting();
    void take(const XmlElement &e);

    quint64 m_id;
    FocuserDevice &m_device;
    ClientObjects &m_objects;
    SessionOutput &m_output;
    StreamReader m_reader;
    std::deque<XmlElement> m_waiting;
    std::function<void()> m_ready;
    std::function<bool(const XmlElement &)> m_mayAct;
    std::chrono::steady_clock::time_point m_lastHeard = std::chrono::steady_clock::now();
    bool m_turnedAway = false;
    bool m_inRequest = false;
    bool m_taking = false;
    bool m_follows = false;
    bool m_spoke = false;
    bool m_maySetUp = false;
    bool m_onThisMachine = false;
};

} // namespace kelto::indi
