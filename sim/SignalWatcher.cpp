// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelto::sim {

// Carries SIGTERM and SIGINT from the signal handler to the event loop: onSignal writes a byte
// into this pipe, and the notifier on its read end has drain emit terminationRequested. The pipe
// is static because a plain signal handler receives no object.
int SignalWatcher::s_pipe[2] = {-1, -1};

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full pipe cannot stall the handler and the loop in drain ends once the
    // pipe is empty.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("kelto-sim: no pipe for signals");
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    // Installed last, when the pipe can already take a byte.
    struct sigaction action {};
    action.sa_handler = &SignalWatcher::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void SignalWatcher::onSignal(int)
{
    // Only async-signal-safe work here: the event loop does the rest.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

void SignalWatcher::drain()
{
    char buffer[16];
    while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {}
    emit terminationRequested();
}

} // namespace kelto::sim
