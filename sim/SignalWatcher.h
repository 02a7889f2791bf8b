// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelto::sim {

// Turns SIGTERM and SIGINT into a Qt signal, so the simulator ends through
// its event loop and can remove its symlink on the way out.  One instance.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested();

private:
    static void onSignal(int);
    void drain();

    static int s_pipe[2];
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelto::sim
