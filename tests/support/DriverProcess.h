// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelto::test {

// The driver program itself, as an operator or a service manager starts
// it: offscreen, its settings below configHome (XDG_CONFIG_HOME), the
// network interface on a free loopback port, plus `args`.  What it prints
// is collected; the process is killed when this goes.
class DriverProcess {
public:
    explicit DriverProcess(QString configHome, QStringList args = {});
    ~DriverProcess();
    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;

    // Runs in the child before the program starts (limits, signals).
    void setChildSetup(std::function<void()> setup);
    // An environment variable for the program (DISPLAY and QT_QPA_PLATFORM
    // for a real display).
    void setEnvironment(const QString &name, const QString &value);
    // The program's output goes to a pipe of this object's own, which
    // closeOutput() closes: from then on nobody reads it, as when the
    // reader of a service's log has gone.  Call before start().
    void useOwnOutputPipe();
    void closeOutput();

    // Starts the program; false when it cannot be started at all.
    bool start();
    // Waits for the line the driver prints once start-up has finished;
    // false when the process ends first, or after a timeout that only
    // tells "never" from "late".
    bool waitReady(int timeoutMs = 30000);
    // Waits for the process to end (same kind of timeout).
    bool waitFinished(int timeoutMs = 30000);

    void terminate(); // SIGTERM
    void kill();      // SIGKILL, waiting for the end

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    // The port of the network interface, once the driver has said it.
    std::optional<quint16> alpacaPort();
    // The port of the INDI interface, once the driver has said it.
    std::optional<quint16> indiPort();
    // Everything printed so far (the log goes to stderr).
    QString log();

    QString settingsFolder() const { return m_configHome + QStringLiteral("/kelto-focuser"); }
    QString settingsFile() const { return settingsFolder() + QStringLiteral("/profile.json"); }

private:
    void take();
    // The port in the first line of the output that `line` matches, its
    // first capture.
    std::optional<quint16> portSaid(const QRegularExpression &line);

    QString m_configHome;
    QStringList m_args;
    QProcess m_process;
    QByteArray m_output;
    std::function<void()> m_childSetup;
    int m_outputPipe[2] = {-1, -1};
};

// Sends one request to a driver's network interface on loopback and returns
// the whole answer (head and body), or what came before the timeout.
QByteArray alpacaRequest(quint16 port, const QByteArray &method, const QByteArray &member, const QByteArray &form,
                         int timeoutMs = 15000);

} // namespace kelto::test
