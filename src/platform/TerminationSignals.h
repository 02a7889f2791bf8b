// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelto {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the event loop, so a
// service manager, Ctrl-C or a dropped SSH session closes the driver as the
// operator's close box does (the motor halted, position and window place
// saved, port closed) instead of killing it.  SIGPIPE is ignored for the
// whole process.
//
// The signals are caught from construction on, but reported only from
// listen() on: one that arrives while start-up still runs waits, so the
// driver ends after start-up has stored its settings, never in the middle.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Reports the signals caught so far, on the event loop's next round,
    // and every later one.
    void listen();

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelto
