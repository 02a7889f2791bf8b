// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelto {

namespace {
int g_pipe[2] = {-1, -1};

// A service manager's stop, Ctrl-C, and a terminal or SSH session that
// went away.
constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber)
{
    const unsigned char n = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe work here: the event loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &n, 1);
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char n = 0;
        while (::read(g_pipe[0], &n, 1) == 1)
            emit terminationRequested(n);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int n : EndingSignals)
        ::sigaction(n, &sa, nullptr);
    // A reader of the driver's output that has gone (a closed pipe) must not
    // end the driver before it has halted the motor and saved: writes to it
    // fail instead.
    ::signal(SIGPIPE, SIG_IGN);
}

void TerminationSignals::listen()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
}

TerminationSignals::~TerminationSignals()
{
    for (const int n : EndingSignals)
        ::signal(n, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace kelto
