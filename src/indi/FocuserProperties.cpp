// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/FocuserProperties.h"

#include <algorithm>
#include <limits>

namespace kelto::indi {

namespace {

// Turns what is known about the focuser at one moment into the list of INDI properties it has
// then. focuserProperties() decides which properties exist from the flags in the snapshot, and one
// small function per property builds it: vector() makes the head, and text(), toggle() and steps()
// make the elements. Values come mostly from the snapshot and the property states mostly from
// DeviceStates, which also supplies the relative step count, the direction and the list of ports.
// Nothing is kept between calls, so each list stands for the arguments it was built from and has
// to be built again after they change.
const QString MainControl = QStringLiteral("Main Control");
const QString ConnectionGroup = QStringLiteral("Connection");
const QString Options = QStringLiteral("Options");
const QString PresetsGroup = QStringLiteral("Presets");
const QString SwitchOn = QStringLiteral("On");
const QString SwitchOff = QStringLiteral("Off");

// Moves and connects take seconds; the hint keeps a client from giving up
// on one that is still running.
constexpr double LongActionSeconds = 60;

Element text(const QString &name, const QString &label, const QString &value)
{
    Element e;
    e.name = name;
    e.label = label;
    e.text = value;
    return e;
}

// Two-way switches are built from two of these, one given a flag and the other its negation, so
// exactly one of the pair is On.
Element toggle(const QString &name, const QString &label, bool on)
{
    Element e;
    e.name = name;
    e.label = label;
    e.on = on;
    return e;
}

// The value travels as a double, which holds every 32-bit step count exactly, and the format
// prints it without decimals. The lower bound stays at Element's default; a caller that needs
// another sets it afterwards, as max() and storedPositions() do.
Element steps(const QString &name, double value, double max)
{
    Element e;
    e.name = name;
    e.label = QStringLiteral("Steps");
    e.number = value;
    e.format = QStringLiteral("%.0f");
    e.max = max;
    e.step = 1;
    return e;
}

// A stored position as the operator describes it; its number where the
// description is empty.
QString positionLabel(const DeviceSnapshot &d, int slot)
{
    // Trimming first makes a description of blanks count as empty, so slot 0 then reads "Position
    // 1".
    const QString description = d.positionDescriptions.at(std::size_t(slot)).trimmed();
    return description.isEmpty() ? QStringLiteral("Position %1").arg(slot + 1) : description;
}

// The elements, the rule and the timeout are left at Property's defaults. A builder whose switches
// may all be Off, or whose action takes long, has to set them itself.
Property vector(Kind kind, const QString &name, const QString &label, const QString &group, Perm perm, State state)
{
    Property p;
    p.kind = kind;
    p.name = name;
    p.label = label;
    p.group = group;
    p.perm = perm;
    p.state = state;
    return p;
}

Property connection(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::Connection, QStringLiteral("Connection"), MainControl, Perm::ReadWrite,
                        st.connection);
    p.timeout = LongActionSeconds;
    // The switches show the link the snapshot reports, not what was last asked for: after a
    // connect that left no link, Disconnect is On whatever st.connection says.
    p.elements = {toggle(names::Connect, QStringLiteral("Connect"), d.linked),
                  toggle(names::Disconnect, QStringLiteral("Disconnect"), !d.linked)};
    return p;
}

Property driverInfo(const DeviceInfo &info)
{
    Property p = vector(Kind::Text, names::DriverInfo, QStringLiteral("Driver Info"), QStringLiteral("General Info"),
                        Perm::ReadOnly, State::Idle);
    p.elements = {text(QStringLiteral("DRIVER_NAME"), QStringLiteral("Name"), info.driverName),
                  text(QStringLiteral("DRIVER_EXEC"), QStringLiteral("Exec"), info.driverExec),
                  text(QStringLiteral("DRIVER_VERSION"), QStringLiteral("Version"), info.driverVersion),
                  text(QStringLiteral("DRIVER_INTERFACE"), QStringLiteral("Interface"), info.driverInterface)};
    return p;
}

Property absPosition(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Number, names::AbsPosition, QStringLiteral("Absolute Position"), MainControl,
                        Perm::ReadWrite, st.absPosition);
    p.timeout = LongActionSeconds;
    // The upper bound is the current maximum position, so the range offered here changes with the
    // one max() shows.
    p.elements = {steps(names::AbsPositionValue, d.position, d.maxStep)};
    return p;
}

Property relPosition(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Number, names::RelPosition, QStringLiteral("Relative Position"), MainControl,
                        Perm::ReadWrite, st.relPosition);
    p.timeout = LongActionSeconds;
    // The largest single move the setup dialog reports to clients.
    p.elements = {steps(names::RelPositionValue, st.relSteps, d.maxIncrement)};
    return p;
}

Property motion(const DeviceStates &st)
{
    Property p =
        vector(Kind::Switch, names::Motion, QStringLiteral("Direction"), MainControl, Perm::ReadWrite, st.motion);
    p.elements = {toggle(names::Inward, QStringLiteral("Focus In"), st.inward),
                  toggle(names::Outward, QStringLiteral("Focus Out"), !st.inward)};
    return p;
}

Property abort(const DeviceStates &st)
{
    Property p =
        vector(Kind::Switch, names::Abort, QStringLiteral("Abort Motion"), MainControl, Perm::ReadWrite, st.abort);
    p.rule = Rule::AtMostOne;
    // Built Off every time, so it works as a button and holds no state; that needs the rule above,
    // which allows no switch to be On.
    p.elements = {toggle(names::AbortValue, QStringLiteral("Abort"), false)};
    return p;
}

Property max(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p =
        vector(Kind::Number, names::Max, QStringLiteral("Max. Position"), MainControl, Perm::ReadWrite, st.max);
    // Here maxStep is the value and not the bound: with itself as the bound, a client that keeps
    // to the range could lower the maximum but not raise it again.
    p.elements = {steps(names::MaxValue, d.maxStep, std::numeric_limits<qint32>::max())};
    p.elements.first().min = 1;
    return p;
}

Property sync(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Number, names::Sync, QStringLiteral("Sync"), MainControl, Perm::ReadWrite, st.sync);
    // Shows the present position, the same number as absPosition(), and offers the same range.
    p.elements = {steps(names::SyncValue, d.position, d.maxStep)};
    return p;
}

Property reverse(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p =
        vector(Kind::Switch, names::Reverse, QStringLiteral("Reverse Motion"), Options, Perm::ReadWrite, st.reverse);
    p.elements = {toggle(names::Enabled, QStringLiteral("Enabled"), d.reversed),
                  toggle(names::Disabled, QStringLiteral("Disabled"), !d.reversed)};
    return p;
}

// The controller speaks on a serial port only.
Property connectionMode(const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::ConnectionMode, QStringLiteral("Connection Mode"), ConnectionGroup,
                        Perm::ReadWrite, st.connectionMode);
    p.elements = {toggle(names::Serial, QStringLiteral("Serial"), true)};
    return p;
}

Property devicePort(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p =
        vector(Kind::Text, names::DevicePort, QStringLiteral("Ports"), ConnectionGroup, Perm::ReadWrite, st.devicePort);
    p.elements = {text(names::PortValue, QStringLiteral("Port"), d.portPath)};
    return p;
}

// One switch for each serial device present, in the order of the list, the
// one in use On.  Named by number: clients keep names to 63 characters, and
// a device's path may be longer.
Property systemPorts(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::SystemPorts, QStringLiteral("System Ports"), ConnectionGroup,
                        Perm::ReadWrite, st.systemPortsState);
    // The port in use may be missing from the list, for example when its device is unplugged; then
    // every switch is Off, which this rule permits.
    p.rule = Rule::AtMostOne;
    for (qsizetype i = 0; i < st.systemPorts.size(); ++i) {
        const QString &path = st.systemPorts[i];
        // The label is the part after the last slash, "ttyUSB0" for "/dev/ttyUSB0", but the whole
        // path is compared, so two devices with the same last part are not confused. A name such
        // as PORT_2 means the second entry of this very list, so it has to be looked up in the
        // list it was built from.
        p.elements.append(
            toggle(names::systemPortElement(int(i)), path.section(QLatin1Char('/'), -1), path == d.portPath));
    }
    return p;
}

Property configProcess(const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::ConfigProcess, QStringLiteral("Configuration"), Options, Perm::ReadWrite,
                        st.configProcess);
    p.rule = Rule::AtMostOne;
    // All four are actions and go out Off; the outcome shows in the property's state alone.
    p.elements = {toggle(names::ConfigLoad, QStringLiteral("Load"), false),
                  toggle(names::ConfigSave, QStringLiteral("Save"), false),
                  toggle(names::ConfigDefault, QStringLiteral("Default"), false),
                  toggle(names::ConfigPurge, QStringLiteral("Purge"), false)};
    return p;
}

Property debug(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::Debug, QStringLiteral("Debug"), Options, Perm::ReadWrite, st.debug);
    p.elements = {toggle(names::Enable, QStringLiteral("Enable"), d.deviceTrace),
                  toggle(names::Disable, QStringLiteral("Disable"), !d.deviceTrace)};
    return p;
}

// The second model's stored positions, as the device reported them at
// connect and on each Save, under the operator's descriptions.
Property storedPositions(const DeviceSnapshot &d)
{
    // One missing value is enough to put the whole property in Alert, since the state belongs to
    // the vector and not to an element.
    const bool known = std::all_of(d.storedPositionValues.begin(), d.storedPositionValues.end(),
                                   [](const std::optional<qint32> &v) { return v.has_value(); });
    Property p = vector(Kind::Number, names::StoredPositions, QStringLiteral("Stored Positions"), PresetsGroup,
                        Perm::ReadOnly, known ? State::Ok : State::Alert);
    for (int slot = 0; slot < StoredPositionCount; ++slot) {
        // A slot without a value is sent as 0, which looks like a real position; the Alert above
        // is what tells them apart. Values of 1200 and none go out as 1200 and 0, in Alert.
        Element e = steps(names::presetElement(slot), d.storedPositionValues.at(std::size_t(slot)).value_or(0),
                          std::numeric_limits<qint32>::max());
        e.label = positionLabel(d, slot);
        // Widened to the full 32-bit range, so whatever number the device reported, negative ones
        // included, lies within the bounds.
        e.min = std::numeric_limits<qint32>::min();
        p.elements.append(e);
    }
    return p;
}

// While the driver's average holds no reading, the last one is shown in
// Alert: it is not the temperature now.
Property temperature(const DeviceSnapshot &d)
{
    Property p = vector(Kind::Number, names::Temperature, QStringLiteral("Temperature"), MainControl, Perm::ReadOnly,
                        d.temperatureCurrent ? State::Ok : State::Alert);
    Element e;
    e.name = names::TemperatureValue;
    e.label = QStringLiteral("Celsius");
    e.number = d.temperatureC;
    e.format = QStringLiteral("%6.2f");
    // These bounds only describe the range to clients; a reading outside them is passed on
    // unchanged.
    e.min = -50;
    e.max = 70;
    p.elements = {e};
    return p;
}

Property tempComp(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::TempComp, QStringLiteral("Temperature Compensation"), Options,
                        Perm::ReadWrite, st.tempComp);
    // The element names are the ones reverse() uses; they need to be unique within a vector, not
    // across the device.
    p.elements = {toggle(names::Enabled, SwitchOn, d.tempCompOn), toggle(names::Disabled, SwitchOff, !d.tempCompOn)};
    return p;
}

Property presets(const DeviceSnapshot &d, const DeviceStates &st)
{
    Property p = vector(Kind::Switch, names::Presets, QStringLiteral("Go to Stored Position"), PresetsGroup,
                        Perm::ReadWrite, st.presets);
    p.rule = Rule::AtMostOne;
    p.timeout = LongActionSeconds;
    for (int slot = 0; slot < StoredPositionCount; ++slot)
        p.elements.append(toggle(names::presetElement(slot), positionLabel(d, slot), false));
    return p;
}

} // namespace

// Counts from 1 while the list counts from 0: index 0 gives PORT_1. Code that turns a name back
// into an index has to subtract the 1.
QString names::systemPortElement(int index) { return QStringLiteral("PORT_%1").arg(index + 1); }

QString names::presetElement(int slot) { return QStringLiteral("PRESET_%1").arg(slot + 1); }

// Works by stages, each early return ending the list for a device that has got no further: first
// the connection and driver details, then what can be set up without a link, then what needs the
// linked device. A new property belongs in the stage whose snapshot fields it can rely on.
QList<Property> focuserProperties(const DeviceInfo &info, const DeviceSnapshot &d, const DeviceStates &st)
{
    QList<Property> list{connection(d, st), driverInfo(info)};
    if (d.standIn)
        return list;
    list.append(connectionMode(st));
    list.append(devicePort(d, st));
    // Without a serial device there would be a switch vector with no switches, so it is left out.
    if (!st.systemPorts.isEmpty())
        list.append(systemPorts(d, st));
    list.append(configProcess(st));
    list.append(debug(d, st));
    if (!d.linked)
        return list;
    // Relative moves are offered to every linked focuser, a target position just to one that
    // reports itself absolute.
    if (d.absolute)
        list.append(absPosition(d, st));
    list.append(relPosition(d, st));
    list.append(motion(st));
    list.append(abort(st));
    list.append(max(d, st));
    list.append(sync(d, st));
    list.append(reverse(d, st));
    if (d.hasSensor)
        list.append(temperature(d));
    if (d.tempCompAvailable)
        list.append(tempComp(d, st));
    // One flag governs both, so the buttons appear together with the values they go to.
    if (d.storedPositions) {
        list.append(storedPositions(d));
        list.append(presets(d, st));
    }
    return list;
}

} // namespace kelto::indi
