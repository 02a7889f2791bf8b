#pragma once

#include "indi/FocuserDevice.h"
#include "indi/StreamReader.h"

#include <QByteArray>
#include <QByteArrayView>

namespace kelto {
class Focuser;
}

namespace kelto::indi {

struct XmlElement;

// Hands out the driver objects clients act through (the driver's client
// host in the program).
class ClientObjects {
public:
    virtual ~ClientObjects() = default;
    // May throw DriverError; the request that needed the object is then
    // answered with its description.
    virtual Focuser *create() = 0;
    virtual void release(Focuser *focuser) = 0;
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
// ignored.
//
// The client becomes one client of the driver (its own driver object, as a
// network ClientID is) with its first request that acts on the focuser, not
// by looking, and stops being one when the session ends.
class Session : public Client {
public:
    Session(FocuserDevice &device, ClientObjects &objects, SessionOutput &output);
    // Releases the client's driver object, if it has one.
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The bytes that came in.  False once the stream is broken or too large
    // to take in (a message has told the client why): the connection is to
    // be closed, and the session takes nothing more.
    bool receive(QByteArrayView bytes);

    // It has asked for the device's properties (or acted on it), so it gets
    // every change from now on.
    bool follows() const { return m_follows; }

    // At shutdown the host drops the objects itself, without the notices a
    // release gives.
    void leaveObjectToHost() { m_focuser = nullptr; }

    Focuser &focuser() override;
    void tell(const QByteArray &bytes) override { m_output.send(bytes); }

private:
    void take(const XmlElement &e);

    FocuserDevice &m_device;
    ClientObjects &m_objects;
    SessionOutput &m_output;
    StreamReader m_reader;
    Focuser *m_focuser = nullptr;
    bool m_follows = false;
};

} // namespace kelto::indi
