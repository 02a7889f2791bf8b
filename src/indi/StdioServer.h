// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace kelto::indi {

class ClientObjects;
class FocuserDevice;
class Session;

// The driver's standard input and output as one INDI client: the INDI
// server that started the driver, speaking for every client of its own.
// It lives on the thread of the device it serves.
//
// Nothing here waits on the pipes: input is read as it arrives, and output
// the server has not taken yet waits here and leaves as the pipe drains.
// As on a network connection, while a request waits on the driver the input
// behind it waits in the pipe.  The end of the input is the server letting
// the driver go (so is a pipe the server no longer reads at all: more than
// MaxPendingOutput bytes waiting): ended() is emitted, once.
class StdioServer : public QObject {
    Q_OBJECT
public:
    // The server's one connection is this client of the driver; network
    // connections are numbered from 1.
    static constexpr quint64 ClientId = 0;

    StdioServer(FocuserDevice &device, ClientObjects &objects, int input = 0, int output = 1,
                QObject *parent = nullptr);
    // What still waits for the server is given a moment to leave; the pipes
    // get their own blocking mode back (a terminal shared with a shell
    // would be left broken otherwise).
    ~StdioServer() override;

    // Starts reading; false with errorString() when the pipes cannot be used.
    bool start();
    // One made and started on standard input and output; null with `error`
    // set when they cannot be used.
    static std::unique_ptr<StdioServer> started(FocuserDevice &device, ClientObjects &objects, QString &error);
    QString errorString() const { return m_error; }

    // Still served: its input has not ended.
    bool open() const { return m_session != nullptr && !m_ended; }
    // To the server, once it follows the device.
    void broadcast(const QByteArray &bytes);

signals:
    void ended(const QString &why);

private:
    struct Output;

    void serve();
    void send(const QByteArray &bytes);
    void flush();
    void end(const QString &why);

    FocuserDevice &m_device;
    ClientObjects &m_objects;
    int m_input;
    int m_output;
    int m_inputFlags = -1;
    int m_outputFlags = -1;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    std::unique_ptr<Output> m_sink;
    std::shared_ptr<Session> m_session;
    QByteArray m_pending;
    QString m_error;
    bool m_serving = false;
    bool m_ended = false;
};

} // namespace kelto::indi
