// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kelto::test {

// Runs kelto-sim for one test and talks to its control channel.
//
// Every call blocks on the simulator's own pipe without running the event
// loop, so it can be used while the code under test sits in a serial read on
// the same thread, or from a timer that fires inside one of the driver's
// pauses.  A control command that is refused or not answered in time is
// recorded as a test failure naming the command.
class SimController {
public:
    // Starts the simulator with --model and, unless extraArgs sets its own,
    // --speed 100, and waits for its device path.
    explicit SimController(int model = 2, QStringList extraArgs = {});
    ~SimController();
    SimController(const SimController &) = delete;
    SimController &operator=(const SimController &) = delete;

    bool isRunning() const;
    // The pseudo-terminal the driver opens (the newest one after reopenPort).
    QString devicePath() const { return m_devicePath; }

    // One control line; returns the text after "ok " ("" for a bare "ok").
    QString command(const QString &line);

    // The bytes the device received since the last clearReceived().
    QByteArray received();
    void clearReceived();

    qint32 position();
    void setPosition(qint32 steps);
    bool moving();
    void waitIdle(int timeoutMs = 5000);
    // "position" -> "120", "steptime" -> "50", ... from the state line.
    QMap<QString, QString> state();

    void setTemperature(double celsius);
    void setSensor(bool present);
    void setSilent(bool on);
    void setGarbage(bool on);
    void setShort(bool on);
    void setHandshake(char reply);
    void setDelay(int ms);
    void setModel(int model);
    // The port vanishes: a driver holding it open gets errors.
    void closePort();
    // A new terminal; returns its path (also devicePath() from now on).
    QString reopenPort();

private:
    bool readLine(QByteArray &line, int timeoutMs);
    void fail(const QString &message);

    QProcess m_process;
    QString m_devicePath;
};

} // namespace kelto::test
