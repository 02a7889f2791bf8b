// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/DeviceSnapshot.h"
#include "indi/FocuserProperties.h"
#include "indi/Publisher.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace kelto {
class Focuser;
class FocuserSetup;
} // namespace kelto

namespace kelto::indi {

struct Property;
struct Request;
struct XmlElement;

// The client a request comes from.
class Client {
public:
    virtual ~Client() = default;
    // Its number, unique in this process: its own driver object is the
    // one made for this number.
    virtual quint64 id() const = 0;
    // Bytes for this client alone.
    virtual void tell(const QByteArray &bytes) = 0;
    // It may change the setup: it is on this machine (or allowed to from
    // elsewhere), or it is the INDI server that started the driver, whose
    // own configuration decides who reaches it.
    virtual bool maySetUp() const = 0;
    // It runs on this machine (the INDI server that started the driver
    // counts as such): one elsewhere names only devices as the port.
    virtual bool onThisMachine() const = 0;
};

// What the device needs from around it: the driver's state, the driver's
// thread, a way to reach every client that follows the device, and the time.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    virtual DeviceSnapshot snapshot() = 0;
    // What an operation is to the driver's thread, where operations run one
    // after the other in the order they came: one that connects waits for a
    // connect under way and takes its outcome; a halt does not wait its
    // turn, and the motion sees it at once.
    enum class Kind { Other, Connect, Halt };
    // `operation` runs on the driver's thread through the client's own
    // driver object (made at its first use).  `done` gets the driver's
    // refusal back on the device's thread (none when it succeeded); by then
    // the snapshot shows what the operation did.
    virtual void run(quint64 client, Kind kind, std::function<void(Focuser &)> operation,
                     std::function<void(const std::optional<QString> &refusal)> done) = 0;
    virtual void broadcast(const QByteArray &bytes) = 0;
    virtual QString timestamp() = 0;
    // The serial devices present, to offer in SYSTEM_PORTS; looked up anew
    // at each call.
    virtual QStringList presentDevices() = 0;
    // `work` on the device's thread after `ms` milliseconds, unless the
    // device has gone by then.
    virtual void after(int ms, std::function<void()> work) = 0;
};

// The one focuser device the INDI interface serves, on the interface's own
// thread.  Every request acts through the requesting client's own driver
// object, on the driver's thread, so limits, halts and refusals are those
// every client of the driver gets; the device turns the outcome into
// property states: Busy while a move it knows of runs, Ok when it has
// ended, Idle after an abort, Alert with a message when the driver refused
// or the device failed.
//
// A request that needs the driver's thread is finished when its outcome is
// back; meanwhile the device publishes and serves other clients' requests,
// and keeps nothing across the wait that they could invalidate.
class FocuserDevice {
public:
    FocuserDevice(DeviceInfo info, DeviceHost &host);

    const QString &name() const { return m_info.name; }

    // Brings every following client up to date with the driver's state;
    // the property `answered` is sent even when it has not changed.
    void publish(QStringView answered = {});
    // The link went with the port under the clients, not by their disconnect.
    bool linkLost(const DeviceSnapshot &d) const;

    // The answer to getProperties: every property defined now, or the one
    // named ("" for all).
    QByteArray definitions(QStringView property);

    // A new…Vector from a client.  One for another device is ignored; one
    // that cannot be acted on gets a message to that client.  `finished`
    // runs once the request has been dealt with, at once or later.
    void handle(const XmlElement &request, const std::shared_ptr<Client> &client, std::function<void()> finished);

    // A message element from this device.
    QByteArray message(const QString &text);

    // A message the driver showed the operator: every client sees it, and a
    // move running meanwhile ends in Alert.
    void operatorMessage(const QString &text);

private:
    struct Call;
    using Handler = void (FocuserDevice::*)(const Request &, const Property &, Call &);
    struct Command {
        const QString &property;
        Handler handler;
        // It changes the setup, which not every client may.
        bool setup = false;
    };
    static const Command *findCommand(QStringView property);

    void connection(const Request &r, const Property &p, Call &c);
    void absPosition(const Request &r, const Property &p, Call &c);
    void relPosition(const Request &r, const Property &p, Call &c);
    void motion(const Request &r, const Property &p, Call &c);
    void abort(const Request &r, const Property &p, Call &c);
    void tempComp(const Request &r, const Property &p, Call &c);
    void presets(const Request &r, const Property &p, Call &c);
    void sync(const Request &r, const Property &p, Call &c);
    void reverse(const Request &r, const Property &p, Call &c);
    void max(const Request &r, const Property &p, Call &c);
    void connectionMode(const Request &r, const Property &p, Call &c);
    void devicePort(const Request &r, const Property &p, Call &c);
    void systemPorts(const Request &r, const Property &p, Call &c);
    void configProcess(const Request &r, const Property &p, Call &c);
    void debug(const Request &r, const Property &p, Call &c);

    // The whole number a request gives its only element, or nothing when
    // the client has been told it is none.
    std::optional<qint32> wholeNumber(const Request &r, const QString &element, const QString &what, Call &c);
    // Runs a change of the setup through the client's own driver object,
    // once the driver does no work on the device (as a setup from the page
    // waits); its property's state is the outcome.
    void change(State DeviceStates::*state, Call &c, std::function<void(FocuserSetup &)> change);

    // The switch a request leaves On (-1 for none); nothing when the client
    // has been told why the request cannot be acted on.
    std::optional<int> chosen(const Request &r, const Property &p, Call &c);
    // Of a two-way switch: whether the one left On is `onName`; nothing as
    // with chosen().
    std::optional<bool> chosenIs(const Request &r, const Property &p, Call &c, const QString &onName);

    // Runs a move-starting operation: `owner` is Busy until the move ends,
    // or Alert with the driver's reason when it was refused.
    void startMove(State DeviceStates::*owner, Call &c, std::function<void(Focuser &)> operation);
    // Runs an operation whose outcome is the property's state: `reached`
    // (and `succeeded` run), or Alert with the driver's reason.
    void settle(State DeviceStates::*state, Call &c, std::function<void(Focuser &)> operation,
                std::function<void()> succeeded = {}, State reached = State::Ok,
                DeviceHost::Kind kind = DeviceHost::Kind::Other);

    // The request has been dealt with: its property goes out as its answer
    // (a client waits for one, whatever the outcome), then `finished` runs.
    void finish(const Call &c);
    static QString traceText(const XmlElement &request);
    void followDriver(const DeviceSnapshot &d);
    void broadcastMessage(const QString &text);

    DeviceInfo m_info;
    DeviceHost &m_host;
    Publisher m_publisher;
    DeviceStates m_states;
    int m_connecting = 0;
    bool m_connectFailed = false;
    bool m_wasMoving = false;
    bool m_moveAborted = false;
    bool m_moveFailed = false;
    bool m_wasLinked = false;
};

} // namespace kelto::indi
