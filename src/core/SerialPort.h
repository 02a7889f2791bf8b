// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace kelto {

// The serial link to the controller.  Texts are ASCII, one byte a character.
// Every operation may throw DriverError (number, source, description).
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual void SetPort(qint16 comNumber) = 0;
    virtual void SetSpeed(int baud) = 0;
    virtual void SetReceiveTimeout(int seconds) = 0;
    // true opens the port, false closes it; closing a closed port is harmless.
    virtual void SetConnected(bool open) = 0;
    virtual bool IsConnected() const = 0;
    // Discards unread input and unsent output.
    virtual void ClearBuffers() = 0;
    // Discards unread input only: output already written may still be on
    // its way to the device.
    virtual void discardInput() = 0;
    // Writes the bytes as they are; no terminator is added.
    virtual void Send(const QByteArray &text) = 0;
    // Exactly n bytes within the receive timeout, or a DriverError: a partial
    // reply is a failure, never a short result.
    virtual QByteArray ReceiveCount(int n) = 0;
    // True when unread input is waiting or arrives within ms milliseconds.
    virtual bool moreInputWithin(int ms) = 0;

    // The device file behind a COM number, as the service maps the numbers
    // to devices; an empty path gives the number its default device again.
    virtual QString mappedPath(qint16 comNumber) const = 0;
    virtual void setMappedPath(qint16 comNumber, const QString &path) = 0;
};

} // namespace kelto
