// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

namespace kelto::test {

// A pseudo-terminal pair: the driver opens slavePath() as its serial
// device, the test plays the controller on the master side.  The master is
// raw, so bytes pass unchanged in both directions.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Bytes to the driver.
    void write(const QByteArray &bytes);
    // Up to n bytes from the driver, waiting at most timeoutMs for them.
    QByteArray read(int n, int timeoutMs = 1000);
    // Whatever the driver sends within quietMs of silence.
    QByteArray drain(int quietMs = 50);

    // The device disappears, as when its USB cable is pulled.
    void closeMaster();

private:
    int m_master = -1;
    QString m_slavePath;
};

// A controller stand-in on its own thread, so it answers while the driver's
// thread is blocked in a read.  It serves a script: for each step it reads
// the command it expects, waits `delayMs`, then writes the reply chunks with
// `gapMs` between them.  Everything seen on the wire goes into a log of
// "<" (received) and ">" (sent) entries in the order it happened, so a test
// can tell whether a second command came before or after a reply.
class ScriptedDevice {
public:
    struct Step {
        QByteArray expect;
        QList<QByteArray> reply;
        int delayMs = 0;
        int gapMs = 0;
    };

    ScriptedDevice(PtyPair &pty, QList<Step> script);
    ~ScriptedDevice();

    // Stops after the script and whatever follows within quietMs, and
    // returns the log.
    QStringList finish(int quietMs = 100);

private:
    void run();
    void logEntry(char direction, const QByteArray &bytes);

    PtyPair &m_pty;
    QList<Step> m_script;
    std::mutex m_mutex;
    QStringList m_log;
    std::atomic<bool> m_stop{false};
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace kelto::test
