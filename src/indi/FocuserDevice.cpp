// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/FocuserDevice.h"

#include "ascom/Focuser.h"
#include "ascom/FocuserSetup.h"
#include "core/PollTimer.h"
#include "core/TextFormat.h"
#include "core/Trace.h"
#include "indi/PropertyXml.h"
#include "indi/Request.h"
#include "platform/PeerAddress.h"
#include "platform/PortMap.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

namespace kelto::indi {

namespace {

// Takes 64 bits so that a sum of position and steps is formed whole and only then limited:
// 2147483647 + 1 becomes 2147483647 instead of overflowing.
qint32 clampToInt32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

// The publisher's name comes from m_info, as `info` has been moved from by then. Members are
// initialised in the order of their declaration, so m_info has to stay declared before
// m_publisher.
FocuserDevice::FocuserDevice(DeviceInfo info, DeviceHost &host)
    : m_info(std::move(info)), m_host(host), m_publisher(m_info.name)
{
}

// Finds the handler for a property name. The true in the third field is the `setup` flag, which
// makes handle refuse the request unless the client may set up. Null means no handler; handle uses
// that to tell an unknown property from one that is merely not defined now.
const FocuserDevice::Command *FocuserDevice::findCommand(QStringView property)
{
    static const std::array<Command, 15> Commands{{
        {names::Connection, &FocuserDevice::connection},
        {names::AbsPosition, &FocuserDevice::absPosition},
        {names::RelPosition, &FocuserDevice::relPosition},
        {names::Motion, &FocuserDevice::motion},
        {names::Abort, &FocuserDevice::abort},
        {names::TempComp, &FocuserDevice::tempComp},
        {names::Presets, &FocuserDevice::presets},
        {names::Sync, &FocuserDevice::sync, true},
        {names::Reverse, &FocuserDevice::reverse, true},
        {names::Max, &FocuserDevice::max, true},
        {names::ConnectionMode, &FocuserDevice::connectionMode, true},
        {names::DevicePort, &FocuserDevice::devicePort, true},
        {names::SystemPorts, &FocuserDevice::systemPorts, true},
        {names::ConfigProcess, &FocuserDevice::configProcess, true},
        {names::Debug, &FocuserDevice::debug, true},
    }};
    for (const Command &c : Commands)
        if (c.property == property)
            return &c;
    return nullptr;
}

// Brings m_states in line with a snapshot by comparing it with the link and motion seen last time.
// publish calls it before the properties are built, so they carry the states worked out here.
void FocuserDevice::followDriver(const DeviceSnapshot &d)
{
    if (d.linked != m_wasLinked) {
        // A new link starts with fresh states; the properties of the old one
        // are deleted with it.  A link lost under the clients (the port
        // closed by a failure) leaves the connection in Alert.
        const bool lost = linkLost(d);
        // The chosen direction and the port list outlive the link: relPosition takes its sign from
        // the first, and systemPorts looks up the chosen index in the second.
        DeviceStates fresh;
        fresh.inward = m_states.inward;
        fresh.systemPorts = m_states.systemPorts;
        m_states = fresh;
        m_connectFailed = lost;
        // Moved on only after linkLost has been asked, which compares against the old value.
        m_wasLinked = d.linked;
    }
    // Any motion shows on the positions, whoever started it.
    if (d.moving && !m_wasMoving)
        for (State *s : {&m_states.absPosition, &m_states.relPosition})
            if (*s != State::Busy)
                *s = State::Busy;
    // Only a Busy state is ended here. A failure or a closed port outranks an abort, so a move
    // both halted and failed ends in Alert, not Idle. The flags are cleared on each snapshot
    // without motion, so they do not colour a later move.
    if (!d.moving) {
        const State end = (m_moveFailed || !d.portOpen) ? State::Alert : m_moveAborted ? State::Idle : State::Ok;
        for (State *s : {&m_states.absPosition, &m_states.relPosition, &m_states.presets})
            if (*s == State::Busy)
                *s = end;
        m_moveAborted = false;
        m_moveFailed = false;
    }
    m_wasMoving = d.moving;

    // A connect under way outranks what the snapshot says, even if the link is already up for
    // another client.
    if (m_connecting > 0)
        m_states.connection = State::Busy;
    else if (!d.linked)
        m_states.connection = m_connectFailed ? State::Alert : State::Idle;
    else
        m_states.connection = d.portOpen ? State::Ok : State::Alert;
}

// True only until followDriver has taken in the change, since that sets m_wasLinked; a lost link
// is therefore announced once.
bool FocuserDevice::linkLost(const DeviceSnapshot &d) const { return m_wasLinked && !d.linked && !d.portOpen; }

// Takes one snapshot, updates the states from it and broadcasts what the publisher reports as
// changed. When the link has just been lost it publishes twice: first as if still linked, with the
// running states in Alert, then as things are.
void FocuserDevice::publish(QStringView answered)
{
    const DeviceSnapshot d = m_host.snapshot();
    if (linkLost(d)) {
        // What was under way failed with the link: the clients see it so
        // before the link's properties go.
        DeviceSnapshot last = d;
        last.linked = true;
        for (State *s : {&m_states.absPosition, &m_states.relPosition, &m_states.presets})
            if (*s == State::Busy)
                *s = State::Alert;
        m_states.connection = State::Alert;
        const QByteArray failed = m_publisher.publish(focuserProperties(m_info, last, m_states), m_host.timestamp());
        if (!failed.isEmpty())
            m_host.broadcast(failed);
    }
    // Has to follow the lost-link publish: it moves m_wasLinked on and replaces the states that
    // were just set to Alert.
    followDriver(d);
    const QByteArray changes =
        m_publisher.publish(focuserProperties(m_info, d, m_states), m_host.timestamp(), answered);
    if (!changes.isEmpty())
        m_host.broadcast(changes);
}

QByteArray FocuserDevice::definitions(QStringView property)
{
    // A client that looks at the ports sees the devices present now.
    m_states.systemPorts = m_host.presentDevices();
    // The publisher must hold the current properties before the definitions are read from it; a
    // change found on the way, such as a new port list, is broadcast.
    publish();
    return m_publisher.definitions(property, m_host.timestamp());
}

QByteArray FocuserDevice::message(const QString &text) { return xml::message(m_info.name, text, m_host.timestamp()); }

void FocuserDevice::broadcastMessage(const QString &text) { m_host.broadcast(message(text)); }

// A message that comes while a position or preset is Busy is taken as the failure of that move.
// The state is not changed at once: followDriver ends it in Alert when a snapshot shows no motion.
void FocuserDevice::operatorMessage(const QString &text)
{
    for (State s : {m_states.absPosition, m_states.relPosition, m_states.presets})
        m_moveFailed = m_moveFailed || s == State::Busy;
    broadcastMessage(text);
    publish();
}

// One request being dealt with: its client (gone, perhaps, by the time an
// outcome comes back), the defined property it is about ("" for none) and
// what to run once it has been dealt with.
struct FocuserDevice::Call {
    // Held weakly, so a driver call under way does not keep a departed client alive; tell then
    // drops its bytes.
    std::weak_ptr<Client> client;
    // Kept apart from the client, so that driver calls and the trace can still name the session
    // when the client is gone.
    quint64 id = 0;
    std::function<void()> finished;
    QString property;
    // A driver call is under way; it finishes the request when it is back.
    bool pending = false;
    // The request as the client trace shows it; empty while it is off.
    QString traced;
    // The client runs on this machine.
    bool local = false;

    void tell(const QByteArray &bytes) const
    {
        if (const auto c = client.lock())
            c->tell(bytes);
    }
    void finish() const
    {
        if (finished)
            finished();
    }
};

// Ends a request: the publish comes first, so that the trace shows the state the request led to,
// and `finished` runs last. A property that is not defined after the publish is traced as "not
// acted on".
void FocuserDevice::finish(const Call &c)
{
    publish(c.property);
    if (!c.traced.isEmpty()) {
        const Property *p = m_publisher.find(c.property);
        trace::clientCall(QStringLiteral("INDI client %1").arg(c.id), c.traced,
                          p ? xml::stateText(p->state) : QStringLiteral("not acted on"));
    }
    c.finish();
}

// "newNumberVector ABS_FOCUS_POSITION FOCUS_ABSOLUTE_POSITION=1200"
QString FocuserDevice::traceText(const XmlElement &request)
{
    QStringList parts{request.tag, request.attribute(u"name")};
    for (const XmlElement &one : request.children)
        parts << one.attribute(u"name") + u'=' + one.text.trimmed();
    return parts.join(u' ');
}

// Checks a request, parses it, joins the client to the link if need be and runs the property's
// handler. Each way out runs `finished` once: directly for another device's request, through
// finish(Call) after a refusal or a handler that is done when it returns, and from the callback
// when a driver call is pending.
void FocuserDevice::handle(const XmlElement &request, const std::shared_ptr<Client> &client,
                           std::function<void()> finished)
{
    Call call{client, client->id(), std::move(finished), QString(), false, QString(), client->onThisMachine()};
    if (request.attribute(u"device") != m_info.name) {
        call.finish();
        return;
    }
    if (trace::isOn(trace::Trace::Clients))
        call.traced = traceText(request);
    // Judged by what the driver is now, not by the last publish.
    publish();
    const QString name = request.attribute(u"name");
    const Command *command = findCommand(name);
    const Property *defined = m_publisher.find(name);
    // The order of the tests decides the answer: a handler without a definition means not
    // available now, a definition without a handler means read-only. The right to set up is
    // checked last, on a property that could otherwise be written.
    QString problem;
    if (!defined && !command)
        problem = QStringLiteral("%1 has no property \"%2\"").arg(m_info.name, name);
    else if (!defined)
        problem = QStringLiteral("%1 is not available now: %2")
                      .arg(name, m_host.snapshot().linked ? QStringLiteral("this focuser does not offer it")
                                                          : QStringLiteral("the focuser is not connected"));
    else if (!command || defined->perm == Perm::ReadOnly)
        problem = QStringLiteral("%1 is read-only").arg(name);
    else if (command->setup && !client->maySetUp())
        problem = QStringLiteral("%1: %2").arg(name, platform::remoteSetupRefusal());
    // Set before a refusal is answered, so that finish names the property to the publisher then
    // too.
    if (defined)
        call.property = name;
    if (!problem.isEmpty()) {
        call.tell(message(problem));
        finish(call);
        return;
    }
    // A copy: the definitions may change before the request is acted on.
    const Property property = *defined;
    const ParsedRequest parsed = parseRequest(request, property);
    if (!parsed.problem.isEmpty()) {
        call.tell(message(parsed.problem));
        finish(call);
        return;
    }
    // Everything is captured by copy and the Call taken by value, because this may run from the
    // join's callback, long after handle has returned. The handler marks its driver call as
    // pending on that same Call, which is why it is tested only afterwards.
    const auto act = [this, handler = command->handler, r = parsed.request, property](Call c) {
        (this->*handler)(r, property, c);
        if (!c.pending)
            finish(c);
    };
    // An INDI client sees the link as connected and uses it: it joins the
    // link with its first request, as a client of its own, without a
    // CONNECT of its own (it has none to send for a link that is up).
    // An abort joins in its own operation, which does not wait its turn.
    if (command->handler == &FocuserDevice::connection || command->handler == &FocuserDevice::abort ||
        !m_host.snapshot().linked) {
        act(call);
        return;
    }
    m_host.run(
        call.id, DeviceHost::Kind::Connect,
        [](Focuser &f) {
            // Makes the join harmless to repeat: from a client's second request on, there is
            // nothing left to do here.
            if (!f.isClientConnected())
                f.Connected(true);
        },
        [this, call, act](const std::optional<QString> &refusal) {
            // A refused join is told to this client alone and the handler never runs, so the
            // property keeps its state.
            if (refusal) {
                call.tell(message(*refusal));
                finish(call);
                return;
            }
            act(call);
        });
}

// Nothing comes back when the request was at fault; the client has been told by then, so the
// caller just returns. A negative index is a different answer and is let through: abort, presets,
// systemPorts and configProcess each test for it.
std::optional<int> FocuserDevice::chosen(const Request &r, const Property &p, Call &c)
{
    const SwitchChoice choice = chosenSwitch(r, p);
    if (!choice.problem.isEmpty()) {
        c.tell(message(choice.problem));
        return std::nullopt;
    }
    return choice.index;
}

std::optional<bool> FocuserDevice::chosenIs(const Request &r, const Property &p, Call &c, const QString &onName)
{
    const auto choice = chosen(r, p, c);
    if (!choice)
        return std::nullopt;
    return p.elements[*choice].name == onName;
}

void FocuserDevice::startMove(State DeviceStates::*owner, Call &c, std::function<void(Focuser &)> operation)
{
    // Success leaves the state Busy, not Ok, as the motion may still be running when the call
    // returns; followDriver ends it. Both flags are cleared so that an earlier abort or failure
    // does not decide how this move ends.
    settle(
        owner, c, std::move(operation),
        [this] {
            m_moveAborted = false;
            m_moveFailed = false;
        },
        State::Busy);
}

// Runs one driver operation for a request and sets its state from the outcome: `reached` on
// success, Alert on a refusal, which is broadcast rather than told to the asker alone.
void FocuserDevice::settle(State DeviceStates::*state, Call &c, std::function<void(Focuser &)> operation,
                           std::function<void()> succeeded, State reached, DeviceHost::Kind kind)
{
    // Set before `c` is copied and before the handler returns; otherwise act would finish the
    // request at once and the callback would finish it again.
    c.pending = true;
    m_host.run(c.id, kind, std::move(operation),
               [this, state, c, succeeded = std::move(succeeded), reached](const std::optional<QString> &refusal) {
                   if (refusal) {
                       m_states.*state = State::Alert;
                       broadcastMessage(*refusal);
                   } else {
                       m_states.*state = reached;
                       // Has to run before finish publishes: with m_moveAborted set too late, a
                       // halted move could be shown as Ok instead of Idle.
                       if (succeeded)
                           succeeded();
                   }
                   finish(c);
               });
}

void FocuserDevice::connection(const Request &r, const Property &p, Call &c)
{
    const auto connecting = chosenIs(r, p, c, names::Connect);
    if (!connecting)
        return;
    // A new connect or disconnect clears the Alert an earlier failure left.
    m_connectFailed = false;
    c.pending = true;
    if (*connecting) {
        // A count, not a flag: with two clients connecting, the state stays Busy until both calls
        // are back.
        ++m_connecting;
        // Every client sees the connect under way: it takes seconds.
        publish();
        m_host.run(
            c.id, DeviceHost::Kind::Connect, [](Focuser &f) { f.Connected(true); },
            [this, c](const std::optional<QString> &refusal) {
                // Lowered before finish publishes, or this connect would still be shown as Busy.
                --m_connecting;
                if (refusal) {
                    m_connectFailed = true;
                    broadcastMessage(*refusal);
                }
                finish(c);
            });
        return;
    }
    m_host.run(
        c.id, DeviceHost::Kind::Other, [](Focuser &f) { f.Connected(false); },
        [this, c](const std::optional<QString> &refusal) {
            if (refusal)
                broadcastMessage(*refusal);
            // Disconnecting one client need not take the link down. The snapshot taken after the
            // call tells, and only the asker hears of it.
            if (m_host.snapshot().linked)
                c.tell(message(QStringLiteral("%1 stays connected for other clients").arg(m_info.name)));
            finish(c);
        });
}

void FocuserDevice::absPosition(const Request &r, const Property &, Call &c)
{
    // Only the form of the number is checked here; a target that Move refuses comes back through
    // settle as an Alert.
    const auto target = text::toInt32(*r.value(names::AbsPositionValue));
    if (!target) {
        c.tell(message(QStringLiteral("%1: %2 is not a position").arg(r.name, *r.value(names::AbsPositionValue))));
        return;
    }
    startMove(&DeviceStates::absPosition, c, [target = *target](Focuser &f) { f.Move(target); });
}

void FocuserDevice::relPosition(const Request &r, const Property &, Call &c)
{
    const auto steps = text::toInt32(*r.value(names::RelPositionValue));
    if (!steps) {
        c.tell(message(QStringLiteral("%1: %2 is not a step count").arg(r.name, *r.value(names::RelPositionValue))));
        return;
    }
    // Kept before the move is tried, so the count asked for is recorded even if the move is
    // refused.
    m_states.relSteps = *steps;
    // Widened before the sign is turned, because the negative of -2147483648 does not fit into 32
    // bits.
    const qint64 signedSteps = m_states.inward ? -qint64(*steps) : qint64(*steps);
    const bool absolute = m_host.snapshot().absolute;
    // From position 1000, 200 steps inward become Move(800) on an absolute focuser and Move(-200)
    // on a relative one. The position is read when the operation runs, not when the request came
    // in.
    startMove(&DeviceStates::relPosition, c, [absolute, signedSteps](Focuser &f) {
        // An absolute focuser moves to a target, a relative one by a count.
        // A target past the range of a position is past the limit too.
        f.Move(absolute ? clampToInt32(f.Position() + signedSteps) : clampToInt32(signedSteps));
    });
}

void FocuserDevice::motion(const Request &r, const Property &p, Call &c)
{
    const auto inward = chosenIs(r, p, c, names::Inward);
    if (!inward)
        return;
    // Only remembered, for the sign of the next relative move. No driver call is made, so act
    // finishes the request as soon as this returns.
    m_states.inward = *inward;
    m_states.motion = State::Ok;
}

void FocuserDevice::abort(const Request &r, const Property &p, Call &c)
{
    const auto choice = chosen(r, p, c);
    if (!choice)
        return;
    // A request that chooses no element halts nothing and just resets the state.
    if (*choice < 0) {
        m_states.abort = State::Idle;
        return;
    }
    settle(
        &DeviceStates::abort, c,
        [](Focuser &f) {
            // handle passes an abort on without the usual join, so this client may not have joined
            // the link yet.
            f.joinLink();
            f.Halt();
        },
        [this] { m_moveAborted = true; }, State::Ok, DeviceHost::Kind::Halt);
}

void FocuserDevice::tempComp(const Request &r, const Property &p, Call &c)
{
    if (const auto on = chosenIs(r, p, c, names::Enabled))
        settle(&DeviceStates::tempComp, c, [on = *on](Focuser &f) { f.TempComp(on); });
}

// When nothing comes back the client has already been told, with `what` ending the sentence, as in
// "is not a position"; the caller only has to return.
std::optional<qint32> FocuserDevice::wholeNumber(const Request &r, const QString &element, const QString &what, Call &c)
{
    const QString given = r.value(element).value_or(QString());
    const auto value = text::toInt32(given);
    if (!value)
        c.tell(message(QStringLiteral("%1: %2 is not %3").arg(r.name, given, what)));
    return value;
}

// Runs one change through FocuserSetup. While mustWait holds, the change is left undone and tried
// again after PollIntervalMs, until it is made or refused; the request stays pending throughout.
void FocuserDevice::change(State DeviceStates::*state, Call &c, std::function<void(FocuserSetup &)> change)
{
    c.pending = true;
    // Shared between the operation, which sets it, and the callback, which reads it. A change that
    // had to wait also comes back without a refusal, and only this tells it from one that was
    // made.
    auto made = std::make_shared<bool>(false);
    m_host.run(
        c.id, DeviceHost::Kind::Other,
        [change, made](Focuser &f) {
            FocuserSetup setup(f);
            if (setup.mustWait())
                return;
            *made = true;
            change(setup);
        },
        [this, state, c, change, made](const std::optional<QString> &refusal) mutable {
            // A refusal ends the waiting even though nothing was made. The member is called
            // through `this->` because the parameter of the same name hides it.
            if (!refusal && !*made) {
                // Asked again once the work on the device may have ended.
                m_host.after(PollIntervalMs, [this, state, c, change]() mutable { this->change(state, c, change); });
                return;
            }
            m_states.*state = refusal ? State::Alert : State::Ok;
            if (refusal)
                broadcastMessage(*refusal);
            finish(c);
        });
}

void FocuserDevice::sync(const Request &r, const Property &, Call &c)
{
    if (const auto position = wholeNumber(r, names::SyncValue, QStringLiteral("a position"), c))
        change(&DeviceStates::sync, c, [v = *position](FocuserSetup &f) { f.syncPosition(v); });
}

void FocuserDevice::reverse(const Request &r, const Property &p, Call &c)
{
    if (const auto reversed = chosenIs(r, p, c, names::Enabled))
        change(&DeviceStates::reverse, c, [reversed = *reversed](FocuserSetup &f) { f.reverseMotion(reversed); });
}

// The number as the client wrote it, read by the setup dialog's own rule.
void FocuserDevice::max(const Request &r, const Property &, Call &c)
{
    // A missing element is passed on as empty text; judging it is left to setMaxStep.
    const QString typed = r.value(names::MaxValue).value_or(QString());
    change(&DeviceStates::max, c, [typed](FocuserSetup &f) { f.setMaxStep(typed); });
}

// Serial is the one mode there is: nothing to change.
void FocuserDevice::connectionMode(const Request &r, const Property &p, Call &c)
{
    if (chosen(r, p, c))
        m_states.connectionMode = State::Ok;
}

void FocuserDevice::devicePort(const Request &r, const Property &, Call &c)
{
    const QString path = r.value(names::PortValue).value_or(QString()).trimmed();
    // Comes on top of the setup check in handle: a client on another machine may be allowed to set
    // up and still be refused this path. The refusal goes to that client alone.
    if (const auto refusal = c.local ? std::nullopt : PortMap::refusedFromAfar(path)) {
        m_states.devicePort = State::Alert;
        c.tell(message(*refusal));
        return;
    }
    change(&DeviceStates::devicePort, c, [path](FocuserSetup &f) { f.setPortPath(path); });
}

void FocuserDevice::systemPorts(const Request &r, const Property &p, Call &c)
{
    const auto choice = chosen(r, p, c);
    // With no port chosen the request still finishes, and the state stays as it was.
    if (!choice || *choice < 0)
        return;
    // The list the property was last defined from.
    const QString path = m_states.systemPorts.value(*choice);
    // The path is captured, not the index: definitions may replace the list while the change is
    // waiting to be made.
    change(&DeviceStates::systemPortsState, c, [path](FocuserSetup &f) { f.setPortPath(path); });
}

void FocuserDevice::configProcess(const Request &r, const Property &p, Call &c)
{
    const auto choice = chosen(r, p, c);
    if (!choice || *choice < 0)
        return;
    const QString &element = p.elements[*choice].name;
    if (element == names::ConfigLoad) {
        change(&DeviceStates::configProcess, c, [](FocuserSetup &f) { f.loadSettings(); });
    } else if (element == names::ConfigSave) {
        change(&DeviceStates::configProcess, c, [](FocuserSetup &f) { f.confirmSaved(); });
    } else {
        // The settings file is the one configuration there is; its
        // defaults are the first start's, and nothing of it is removed.
        m_states.configProcess = State::Alert;
        c.tell(message(QStringLiteral("%1 is not offered: the settings are kept in the driver's settings file and "
                                      "changed in its setup dialog, its Control Panel or the file")
                           .arg(element)));
    }
}

void FocuserDevice::debug(const Request &r, const Property &p, Call &c)
{
    if (const auto on = chosenIs(r, p, c, names::Enable))
        change(&DeviceStates::debug, c, [on = *on](FocuserSetup &f) { f.traceDeviceTraffic(on); });
}

void FocuserDevice::presets(const Request &r, const Property &p, Call &c)
{
    const auto choice = chosen(r, p, c);
    if (!choice)
        return;
    // Choosing no preset starts nothing and leaves the state alone; act still finishes the
    // request.
    if (*choice < 0)
        return;
    // Only a move started here makes the presets Busy, while followDriver shows any motion on the
    // two positions as well. The slot is the chosen element's index, so the first preset is slot
    // 0.
    startMove(&DeviceStates::presets, c, [slot = *choice](Focuser &f) { f.gotoStoredPosition(slot); });
}

} // namespace kelto::indi
