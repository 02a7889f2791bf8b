// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/BlockingAlpacaClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

namespace kelto::bench {

using test::AlpacaReply;
using test::BlockingAlpacaClient;

// The driver program itself, started as an operator starts it (hand box
// shown, offscreen), with its settings under configHome, COM 2 mapped to
// devicePath and the network interface on a free loopback port.
class DriverProcess {
public:
    DriverProcess(QString configHome, QString devicePath);
    ~DriverProcess();
    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;

    // Starts it and waits for the network interface's "listening" line,
    // which the program prints once start-up has shown the hand box.
    // False when it does not come in time; output() then tells why.
    bool start(int timeoutMs = 15000);
    // start(), telling on stderr what the program printed when it failed;
    // `bench` names the benchmark in that message.
    bool startOrReport(const char *bench);
    // Connects the focuser through client and checks that it reads back
    // connected; on failure tells on stderr as startOrReport() does.
    bool connectOrReport(BlockingAlpacaClient &client, const char *bench) const;
    // The program starts with these limits on open files (soft, and hard
    // when not 0); 0, the default, leaves them as this process has them.
    void setOpenFileLimits(long soft, long hard = 0)
    {
        m_openFileSoftLimit = soft;
        m_openFileHardLimit = hard;
    }

    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    // From the call that started the process to the "listening" line.
    double msToListening() const { return m_msToListening; }
    // From the call that started the process to now.
    double msSinceStart() const { return double(m_sinceStart.nsecsElapsed()) / 1e6; }

    // Takes in what the program printed, so its pipe never fills.
    void drain();
    QByteArray output() const { return m_output; }

    // SIGTERM, as a desktop session ends it; true on a clean exit.
    bool stop(int timeoutMs = 10000);

private:
    QString m_configHome;
    QString m_devicePath;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    double m_msToListening = 0;
    long m_openFileSoftLimit = 0;
    long m_openFileHardLimit = 0;
    QElapsedTimer m_sinceStart;
};

// Writes the settings a first start would write into configHome, then the
// given names and texts of the driver's own section over them, so the
// driver starts with them as if the operator had set them up.  The
// network interface's discovery responder is turned off.
void prepareSettings(const QString &configHome, const QList<QPair<QString, QString>> &values);

// The stored text of a key of the driver's own section.
QString storedSetting(const QString &configHome, const QString &name);

} // namespace kelto::bench
