// SPDX-License-Identifier: GPL-3.0-or-later
#include "Simulator.h"

#include "WireFormat.h"

#include <cmath>
#include <optional>

namespace kelto::sim {

namespace {

// The record keeps the newest bytes once it grows past this (a demo run is
// never cleared).
constexpr qsizetype RecordLimit = 1 << 20;

// How often the motor and the automatic compensation are looked at when no
// command arrives; replies never wait for it.
constexpr int UpdateIntervalMs = 20;

// An empty payload leaves out the space, so the answer is exactly "ok"; a payload of "1" gives "ok
// 1".
QByteArray ok(const QByteArray &payload = {}) { return payload.isEmpty() ? QByteArray("ok") : "ok " + payload; }
QByteArray error(const QByteArray &why) { return "error " + why; }

// Any other word gives nothing, which the callers turn into a usage error instead of reading it as
// off.
std::optional<bool> onOff(const QByteArray &args)
{
    if (args == "on")
        return true;
    if (args == "off")
        return false;
    return std::nullopt;
}

std::optional<qint64> integer(const QByteArray &text)
{
    // The whole text has to be a number: "12x" gives nothing, not 12.
    bool good = false;
    const qint64 v = text.toLongLong(&good);
    return good ? std::optional(v) : std::nullopt;
}

std::optional<double> real(const QByteArray &text)
{
    bool good = false;
    const double v = text.toDouble(&good);
    return good && std::isfinite(v) ? std::optional(v) : std::nullopt;
}

} // namespace

// control compares the first word of a line with these names and calls the matching member, so a
// new command needs an entry here besides its method.
const Simulator::ControlCommand Simulator::s_commands[] = {
    {"silent", &Simulator::silentCommand}, {"garbage", &Simulator::garbageCommand},
    {"short", &Simulator::shortCommand},   {"close", &Simulator::closeCommand},
    {"reopen", &Simulator::reopenCommand}, {"temp", &Simulator::tempCommand},
    {"sensor", &Simulator::sensorCommand}, {"position", &Simulator::positionCommand},
    {"moving", &Simulator::movingCommand}, {"handshake", &Simulator::handshakeCommand},
    {"delay", &Simulator::delayCommand},   {"speed", &Simulator::speedCommand},
    {"record", &Simulator::recordCommand}, {"clear", &Simulator::clearCommand},
    {"state", &Simulator::stateCommand},   {"model", &Simulator::modelCommand},
    {"slot", &Simulator::slotCommand},     {"comp", &Simulator::compCommand},
    {"answer", &Simulator::answerCommand},
};

Simulator::Simulator(const SimulatorOptions &options, QObject *parent)
    : QObject(parent), m_controller(options.controller), m_pty(options.linkPath), m_replyDelayMs(options.replyDelayMs)
{
    // Both objects live in one thread, so onReceived runs inside readAvailable. control relies on
    // this: the bytes are fully handled when readAvailable returns.
    connect(&m_pty, &PtyDevice::received, this, &Simulator::onReceived);
    m_replyTimer.setSingleShot(true);
    // A coarse timer may be off by 5 percent, which would blur the configured delay.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, &Simulator::sendDueReplies);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] { m_controller.update(); });
}

bool Simulator::start()
{
    if (!m_pty.open())
        return false;
    m_updateTimer.start(UpdateIntervalMs);
    return true;
}

void Simulator::stop()
{
    m_updateTimer.stop();
    // Waiting replies are dropped before the terminal closes, so none is left to be sent into a
    // later one.
    m_replyTimer.stop();
    m_replies.clear();
    m_pty.close();
}

void Simulator::onReceived(const QByteArray &bytes)
{
    // Recorded before parsing, so bytes that the parser drops are in the record too.
    m_record += bytes;
    if (m_record.size() > RecordLimit)
        m_record.remove(0, m_record.size() - RecordLimit);
    // The parser keeps an unfinished command between calls, so one split over two reads comes out
    // with the second.
    for (const Command &command : m_parser.feed(bytes)) {
        // The controller acts on the command before m_faults sees the reply, so a move starts
        // whatever becomes of its answer.
        const auto reply = m_faults.apply(command, m_controller.handle(command));
        if (reply)
            queueReply(*reply);
    }
}

void Simulator::queueReply(const QByteArray &bytes)
{
    // The direct way is open only while nothing waits: after the delay is set back to 0, a new
    // reply would otherwise overtake the queued ones.
    if (m_replyDelayMs <= 0 && m_replies.empty()) {
        m_pty.write(bytes);
        return;
    }
    m_replies.push_back({Clock::now() + std::chrono::milliseconds(m_replyDelayMs), bytes});
    scheduleReplies();
}

void Simulator::sendDueReplies()
{
    const auto now = Clock::now();
    // Only the front is tested, so replies leave in the order they were queued. If the delay drops
    // from 500 to 100 ms, a newer reply may be due first but still waits behind the older one.
    while (!m_replies.empty() && m_replies.front().due <= now) {
        m_pty.write(m_replies.front().bytes);
        m_replies.pop_front();
    }
    scheduleReplies();
}

void Simulator::scheduleReplies()
{
    if (m_replies.empty())
        return;
    // Rounds up so that the timer does not fire early: 0.4 ms left becomes 1 ms, where cutting off
    // would give 0 and wake up repeatedly before the reply is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_replies.front().due - Clock::now());
    // A due time already past gives a negative wait, which is raised to 0. Starting a running
    // timer restarts it for the front reply.
    m_replyTimer.start(std::max<int>(0, int(wait.count())));
}

QByteArray Simulator::control(const QByteArray &line)
{
    // A test writes to the port and then asks: whatever reached the
    // terminal before the control line counts, though the event loop may
    // have seen the control line first.
    m_pty.readAvailable();
    const QByteArray trimmed = line.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    const QByteArray name = space < 0 ? trimmed : trimmed.left(space);
    // "answer" keeps its text as typed: a reply may be all blanks.
    const qsizetype nameEnd = line.indexOf(name) + name.size();
    // "answer RP  " skips one separating space and passes on "RP  " with both blanks, while "temp
    // 21 " passes on "21".
    const QByteArray args = name == "answer" ? line.mid(nameEnd + 1) : trimmed.mid(name.size()).trimmed();
    if (name.isEmpty())
        return error("empty command");
    for (const ControlCommand &command : s_commands) {
        if (name == command.name)
            return (this->*command.run)(args);
    }
    return error("unknown command '" + name + "'");
}

QByteArray Simulator::silentCommand(const QByteArray &args)
{
    const auto on = onOff(args);
    if (!on)
        return error("usage: silent on|off");
    m_faults.silent = *on;
    return ok();
}

QByteArray Simulator::garbageCommand(const QByteArray &args)
{
    const auto on = onOff(args);
    if (!on)
        return error("usage: garbage on|off");
    m_faults.garbage = *on;
    return ok();
}

QByteArray Simulator::shortCommand(const QByteArray &args)
{
    const auto on = onOff(args);
    if (!on)
        return error("usage: short on|off");
    m_faults.shortReplies = *on;
    return ok();
}

QByteArray Simulator::closeCommand(const QByteArray &)
{
    // A reply left in the queue could otherwise reach the terminal that a later reopen creates.
    // The update timer keeps running, so a move goes on while the terminal is closed.
    m_replyTimer.stop();
    m_replies.clear();
    m_pty.close();
    return ok();
}

QByteArray Simulator::reopenCommand(const QByteArray &)
{
    m_replyTimer.stop();
    m_replies.clear();
    // A new line: whatever half command the old one left is gone with it.
    m_parser = CommandParser();
    // Works on an open terminal too, because open closes the old one first. The controller, the
    // faults and the record keep their state.
    if (!m_pty.open())
        return error(m_pty.errorString().toLocal8Bit());
    // The new terminal may have another number, so the answer carries its path.
    return ok(m_pty.devicePath().toLocal8Bit());
}

QByteArray Simulator::tempCommand(const QByteArray &args)
{
    const auto celsius = real(args);
    if (!celsius)
        return error("usage: temp <celsius>");
    m_controller.setTemperature(*celsius);
    return ok();
}

QByteArray Simulator::sensorCommand(const QByteArray &args)
{
    const auto on = onOff(args);
    if (!on)
        return error("usage: sensor on|off");
    m_controller.setSensor(*on);
    return ok();
}

QByteArray Simulator::positionCommand(const QByteArray &args)
{
    if (args.isEmpty())
        return ok(QByteArray::number(m_controller.position()));
    const auto p = integer(args);
    if (!p)
        return error("usage: position [<steps>]");
    m_controller.setPosition(*p);
    return ok();
}

QByteArray Simulator::movingCommand(const QByteArray &) { return ok(m_controller.moving() ? "1" : "0"); }

QByteArray Simulator::handshakeCommand(const QByteArray &args)
{
    // Counts bytes, so a character that takes several in UTF-8 is refused. The argument arrives
    // trimmed, so a blank cannot be chosen.
    if (args.size() != 1)
        return error("usage: handshake <char>");
    m_controller.setHandshakeReply(args.at(0));
    return ok();
}

QByteArray Simulator::delayCommand(const QByteArray &args)
{
    const auto ms = integer(args);
    if (!ms || *ms < 0 || *ms > 60000)
        return error("usage: delay <ms>");
    // Replies already queued keep the due time they were given.
    m_replyDelayMs = int(*ms);
    return ok();
}

QByteArray Simulator::speedCommand(const QByteArray &args)
{
    const auto factor = real(args);
    // A factor of 0 would freeze a running move, and a negative one would make the step credit
    // fall.
    if (!factor || *factor <= 0)
        return error("usage: speed <factor>");
    m_controller.setSpeed(*factor);
    return ok();
}

// Hex keeps line ends and other control bytes in the record from breaking up the one-line answer.
QByteArray Simulator::recordCommand(const QByteArray &) { return ok(m_record.toHex()); }

QByteArray Simulator::clearCommand(const QByteArray &)
{
    m_record.clear();
    return ok();
}

QByteArray Simulator::stateCommand(const QByteArray &)
{
    return ok(m_controller.stateText() + " open=" + (m_pty.isOpen() ? "1" : "0") +
              " silent=" + (m_faults.silent ? "1" : "0") + " garbage=" + (m_faults.garbage ? "1" : "0") +
              " short=" + (m_faults.shortReplies ? "1" : "0") + " delay=" + QByteArray::number(m_replyDelayMs));
}

QByteArray Simulator::modelCommand(const QByteArray &args)
{
    // Compares the text itself, so "02" is refused and toInt below sees only a plain 1 or 2.
    if (args != "1" && args != "2")
        return error("usage: model 1|2");
    m_controller.setModel(args.toInt());
    return ok();
}

QByteArray Simulator::slotCommand(const QByteArray &args)
{
    // simplified turns runs of blanks into one, so "2   1500" still splits into exactly two parts.
    const QList<QByteArray> parts = args.simplified().split(' ');
    const auto slot = parts.size() == 2 ? integer(parts[0]) : std::nullopt;
    const auto p = parts.size() == 2 ? integer(parts[1]) : std::nullopt;
    // A position beyond the counter's limit still gets "ok", since setSlot clamps it.
    if (!slot || !p || !m_controller.setSlot(int(*slot), *p))
        return error("usage: slot <0..4> <steps>");
    return ok();
}

QByteArray Simulator::compCommand(const QByteArray &args)
{
    const QList<QByteArray> parts = args.simplified().split(' ');
    const auto value = parts.size() == 2 ? integer(parts[1]) : std::nullopt;
    // A value exists only when there were exactly two parts. "deltat 5000" is stored as 999 and
    // gets "ok", while "mode 3" gets the usage error.
    if (!value || !m_controller.setCompensation(parts[0], *value))
        return error("usage: comp deltat|steps|backlash|seconds|mode|last <value>");
    return ok();
}

QByteArray Simulator::answerCommand(const QByteArray &args)
{
    // Only the first space separates the key from the reply: "RP 1 2" sets the reply "1 2", and
    // "RP  " sets a single blank.
    const qsizetype space = args.indexOf(' ');
    const QByteArray key = space < 0 ? args : args.left(space);
    const QByteArray text = space < 0 ? QByteArray() : args.mid(space + 1);
    if (key.isEmpty() || text.isEmpty())
        return error("usage: answer <command> <reply>|silent|off");
    // "off" and "silent" are words of this command, so neither can be set as a literal reply.
    if (text == "off")
        m_faults.clearOverride(key);
    else if (text == "silent")
        m_faults.setOverride(key, std::nullopt);
    else
        m_faults.setOverride(key, text);
    return ok();
}

} // namespace kelto::sim
