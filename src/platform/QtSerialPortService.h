// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SerialPort.h"
#include "platform/SerialDeviceList.h"

#include <QSerialPort>
#include <QString>

namespace kelto {

class PortMap;

// The serial link on a Qt serial port: COM numbers become device files
// through the port map; 8 data bits, no parity, one stop bit, no flow
// control.  All calls are blocking and run on the GUI thread without an
// event loop of their own.
class QtSerialPortService : public SerialPort {
public:
    static inline const QString ErrorSource = QStringLiteral("kelto-focuser serial");

    // `devices` names the adapters present when the default device of an
    // unmapped COM number is missing, so the operator can pick one.
    explicit QtSerialPortService(PortMap &map, SerialDeviceList devices = SerialDeviceList());
    ~QtSerialPortService() override;

    // Resolves the device file at once; an unknown COM number fails at open.
    void SetPort(qint16 comNumber) override;
    void SetSpeed(int baud) override;
    void SetReceiveTimeout(int seconds) override;
    // Opening the device that is already open keeps it open; asking for a
    // different one while open fails.
    void SetConnected(bool open) override;
    bool IsConnected() const override;
    void ClearBuffers() override;
    void discardInput() override;
    void Send(const QByteArray &text) override;
    // Bytes past n stay buffered for the next read.
    QByteArray ReceiveCount(int n) override;
    bool moreInputWithin(int ms) override;
    // Through the port map, kept in the settings.
    QString mappedPath(qint16 comNumber) const override;
    void setMappedPath(qint16 comNumber, const QString &path) override;

    // The device file last opened, for log lines and messages.
    QString devicePath() const { return m_openPath; }

private:
    void open();
    // Closes after the device has gone away, so IsConnected tells the truth.
    [[noreturn]] void failLost(qint32 number, const QString &what);
    [[noreturn]] void failOpen(const QString &path, QString reason);

    PortMap &m_map;
    SerialDeviceList m_devices;
    QSerialPort m_port;
    qint16 m_com = 0;
    QString m_requestedPath;
    QString m_openPath;
    int m_baud = 9600;
    int m_timeoutMs = 2000;
};

} // namespace kelto
