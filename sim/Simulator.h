// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandParser.h"
#include "Controller.h"
#include "PtyDevice.h"
#include "WireFaults.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>

namespace kelto::sim {

struct SimulatorOptions {
    ControllerOptions controller;
    QString linkPath;
    int replyDelayMs = 1;
};

// Wires the terminal, the parser, the controller and the wire faults
// together, and carries out the control channel's commands.
//
// Replies leave after the reply delay, in the order of their commands; a pty
// passes bytes at once, and a driver that reads before the controller could
// have answered would go unnoticed without it.
//
// Control channel: one command a line; every line, even an empty or unknown
// one, gets exactly one answer line, "ok", "ok <text>" or "error <why>".
//   silent on|off          answer nothing (commands are still carried out)
//   garbage on|off         answer with as many "x" as the reply is long
//   short on|off           answer without the last character
//   answer <cmd> <text>    replace the reply to one command ("RP", "RQ2",
//                          "RI", "S"; the text is taken as typed, blanks too)
//   answer <cmd> silent    no reply to that command
//   answer <cmd> off       the controller's own reply again
//   handshake <char>       answer the handshake with char instead of "S"
//   delay <ms>             reply delay (1 ms at start, --delay)
//   close                  end the terminal and remove the symlink
//   reopen                 a new terminal (the symlink follows it):
//                          "ok /dev/pts/N"
//   temp <celsius>         sensor reading
//   sensor on|off          plug or unplug the sensor (":RT" -> "-888")
//   position [<n>]         set the counter; without n: "ok <n>"
//   moving                 "ok 1" while the motor runs, else "ok 0"
//   speed <factor>         motor speed-up
//   model 1|2              which controller to be
//   slot <0..4> <n>        preset a stored position
//   comp <name> <value>    deltat, steps, backlash, seconds, mode, or last
//                          (the ":RI" value), in the units of the wire
//   record                 "ok <hex>": every byte received since the last
//                          clear as two lowercase hex digits, no separators
//                          (":RP" -> "ok 3a5250"; nothing -> "ok")
//   clear                  empty the record
//   state                  "ok key=value ...": position moving direction
//                          remaining steptime offtime fastdelay stepmode
//                          phase coilsoff slots(a,b,c,d,e) model sensor temp
//                          deltat compsteps backlash compseconds compmode
//                          lastcomp handshake speed open silent garbage
//                          short delay
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const SimulatorOptions &options, QObject *parent = nullptr);

    bool start();
    void stop();
    QString devicePath() const { return m_pty.devicePath(); }
    QString errorString() const { return m_pty.errorString(); }

    // One control line in, its answer line ("ok ...", "error ...") out.
    QByteArray control(const QByteArray &line);

private:
    using Clock = std::chrono::steady_clock;
    using Handler = QByteArray (Simulator::*)(const QByteArray &args);
    struct ControlCommand {
        const char *name;
        Handler run;
    };
    static const ControlCommand s_commands[];

    void onReceived(const QByteArray &bytes);
    void queueReply(const QByteArray &bytes);
    void sendDueReplies();
    void scheduleReplies();

    QByteArray silentCommand(const QByteArray &args);
    QByteArray garbageCommand(const QByteArray &args);
    QByteArray shortCommand(const QByteArray &args);
    QByteArray closeCommand(const QByteArray &args);
    QByteArray reopenCommand(const QByteArray &args);
    QByteArray tempCommand(const QByteArray &args);
    QByteArray sensorCommand(const QByteArray &args);
    QByteArray positionCommand(const QByteArray &args);
    QByteArray movingCommand(const QByteArray &args);
    QByteArray handshakeCommand(const QByteArray &args);
    QByteArray delayCommand(const QByteArray &args);
    QByteArray speedCommand(const QByteArray &args);
    QByteArray recordCommand(const QByteArray &args);
    QByteArray clearCommand(const QByteArray &args);
    QByteArray stateCommand(const QByteArray &args);
    QByteArray modelCommand(const QByteArray &args);
    QByteArray slotCommand(const QByteArray &args);
    QByteArray compCommand(const QByteArray &args);
    QByteArray answerCommand(const QByteArray &args);

    Controller m_controller;
    WireFaults m_faults;
    CommandParser m_parser;
    PtyDevice m_pty;
    QByteArray m_record;
    int m_replyDelayMs;

    struct PendingReply {
        Clock::time_point due;
        QByteArray bytes;
    };
    std::deque<PendingReply> m_replies;
    QTimer m_replyTimer;
    QTimer m_updateTimer;
};

} // namespace kelto::sim
