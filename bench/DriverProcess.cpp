// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverProcess.h"

#include "alpaca/AlpacaSettings.h"
#include "core/DriverState.h"
#include "core/SettingsMigration.h"
#include "platform/ProfileStore.h"
#include "support/BlockingAlpacaClient.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace kelto::bench {

namespace {

// Runs the driver program as a child process and learns its port from what it prints. start() sets
// up the child's environment, limits and arguments, then gathers output in m_output until the
// listening line yields the port that clients connect to. drain() and stop() add later output to
// the same buffer, which the report methods print on failure. prepareSettings() and
// storedSetting() work on the store under the config home that the child gets as XDG_CONFIG_HOME,
// so settings have to be written before start().
const QByteArray ListeningLine = "Alpaca interface listening on http://127.0.0.1:";

// Has to match the directory the driver derives from XDG_CONFIG_HOME, or it would not see the
// prepared settings.
QString storeDirectory(const QString &configHome) { return configHome + QStringLiteral("/kelto-focuser"); }

} // namespace

DriverProcess::DriverProcess(QString configHome, QString devicePath)
    : m_configHome(std::move(configHome)), m_devicePath(std::move(devicePath))
{
}

DriverProcess::~DriverProcess() { stop(); }

bool DriverProcess::startOrReport(const char *bench)
{
    if (start())
        return true;
    std::fprintf(stderr, "%s: the driver did not start:\n%s\n", bench, m_output.constData());
    return false;
}

// Being const, it prints only the output gathered so far; drain() first brings in later lines.
bool DriverProcess::connectOrReport(BlockingAlpacaClient &client, const char *bench) const
{
    if (client.put("connected", "Connected=true").ok() && client.get("connected").value().toBool())
        return true;
    std::fprintf(stderr, "%s: the driver did not connect:\n%s\n", bench, m_output.constData());
    return false;
}

bool DriverProcess::start(int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    // Puts stderr into the same stream, so error messages reach m_output too.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A benchmark that dies must not leave a driver holding the terminal.
    m_process.setChildProcessModifier([soft = m_openFileSoftLimit, hard = m_openFileHardLimit] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        rlimit files{};
        if (soft > 0 && ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            // The hard limit is only ever lowered, as raising it needs privileges. The soft limit
            // is then held under it, because setrlimit refuses a soft limit above the hard one:
            // soft 4096 with hard 1024 gives 1024 for both.
            if (hard > 0)
                files.rlim_max = std::min<rlim_t>(rlim_t(hard), files.rlim_max);
            files.rlim_cur = std::min<rlim_t>(rlim_t(soft), files.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    });
    const QStringList args{QStringLiteral("-platform"),     QStringLiteral("offscreen"),
                           QStringLiteral("--port-map"),    QStringLiteral("2=") + m_devicePath,
                           QStringLiteral("--alpaca-port"), QStringLiteral("0"),
                           QStringLiteral("--indi-port"),   QStringLiteral("0")};

    m_sinceStart.start();
    // Another build of the program may be measured the same way.
    QString program = qEnvironmentVariable("KELTO_BENCH_DRIVER");
    if (program.isEmpty())
        program = QStringLiteral(KELTO_DRIVER_PATH);
    m_process.start(program, args);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The deadline can pass between the loop's check and this call, hence the minimum of 1 ms.
        if (!m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Nothing came but the child still runs; the loop condition decides whether time is
            // left.
            continue;
        }
        m_output += m_process.readAll();
        const qsizetype at = m_output.indexOf(ListeningLine);
        // Output can arrive in pieces, so the port counts as complete only once the slash after it
        // is there: "41" might still become "41234/".
        const qsizetype end = at < 0 ? -1 : m_output.indexOf('/', at + ListeningLine.size());
        if (end >= 0) {
            m_msToListening = msSinceStart();
            const qsizetype from = at + ListeningLine.size();
            m_port = quint16(m_output.mid(from, end - from).toUInt());
            // toUInt() gives 0 for text that is no number, which counts as a failed start.
            return m_port != 0;
        }
    }
    return false;
}

void DriverProcess::drain()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A wait of 0 ms lets QProcess fetch pending pipe data without an event loop running.
    m_process.waitForReadyRead(0);
    m_output += m_process.readAll();
}

bool DriverProcess::stop(int timeoutMs)
{
    // Also reached when the destructor follows an explicit stop(); the answer then comes from the
    // exit already recorded.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return false;
    }
    m_output += m_process.readAll();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void prepareSettings(const QString &configHome, const QList<QPair<QString, QString>> &values)
{
    ProfileStore store(storeDirectory(configHome));
    store.load();
    settings::runMainLadder(store);
    for (const auto &[name, value] : values)
        store.Write(DriverId, name, value);
    // Benchmarks may run side by side; none of them measures discovery.
    store.Write(kelto::PlatformDriverId, QStringLiteral("DiscoveryPort"), QStringLiteral("0"), alpaca::AlpacaSubkey);
}

QString storedSetting(const QString &configHome, const QString &name)
{
    ProfileStore store(storeDirectory(configHome));
    store.load();
    return store.Read(DriverId, name);
}

} // namespace kelto::bench
