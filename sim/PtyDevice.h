// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace kelto::sim {

// The controller's end of a pseudo-terminal.  The driver opens the slave
// (/dev/pts/N, or the symlink) as it would open a USB serial adapter.
//
// The simulator keeps a descriptor of the slave open itself, so the master
// stays usable while no driver has the port open; otherwise every close by
// the driver would hang the master up.  close() ends the terminal: the
// device node disappears, a driver holding it open gets errors, and the
// symlink is removed so the path really is gone.  open() makes a new
// terminal and points the symlink at it.
class PtyDevice : public QObject {
    Q_OBJECT
public:
    explicit PtyDevice(QString linkPath = {}, QObject *parent = nullptr);
    ~PtyDevice() override;

    // A new terminal in raw mode; false with errorString() on failure.
    bool open();
    void close();
    bool isOpen() const { return m_master >= 0; }

    QString devicePath() const { return m_devicePath; }
    QString errorString() const { return m_error; }

    // Bytes that do not fit (no reader for a long time) are dropped.
    void write(const QByteArray &bytes);

    // Takes in what the driver has written so far, without waiting for the
    // event loop to notice it.
    void readAvailable();

signals:
    void received(const QByteArray &bytes);

private:
    bool fail(const QString &what);
    bool createLink();
    void removeLink();

    QString m_linkPath;
    QString m_devicePath;
    QString m_error;
    int m_master = -1;
    int m_slaveHold = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelto::sim
