// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kelto::sim {

// Control lines on stdin, one answer line each on stdout.  End of input only
// stops the reading: the simulator goes on serving the terminal (the demo
// starts it with stdin on /dev/null).
class ControlChannel : public QObject {
    Q_OBJECT
public:
    // handler gets a line without its line end and returns the answer line.
    using Handler = std::function<QByteArray(const QByteArray &line)>;

    explicit ControlChannel(Handler handler, QObject *parent = nullptr);

    // Writes one line to stdout at once; a reader that went away is ignored.
    static void writeLine(const QByteArray &line);

private:
    void readInput();
    void stop();
    void dispatch(QByteArray line);

    Handler m_handler;
    QByteArray m_pending;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelto::sim
