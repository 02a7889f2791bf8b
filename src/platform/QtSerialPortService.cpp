// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtSerialPortService.h"

#include "core/DriverError.h"
#include "platform/PortMap.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cerrno>
#include <unistd.h>

namespace kelto {

namespace {

// Turns a COM number, a speed and a timeout into blocking traffic on one QSerialPort. SetPort and
// SetSpeed only store values, which reach the port with the next SetConnected(true). Send and
// ReceiveCount need an open link and throw DriverError without one. A device error closes the port
// through failLost, while a reply that merely times out leaves it open. m_requestedPath is what
// was asked for and m_openPath what was last opened, so the two can differ while a link is up.
bool sameDevice(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Resolving links lets a by-id name match the ttyUSB name it points to. A path that does not
    // exist resolves to an empty string, so without the isEmpty test two different missing devices
    // would count as the same one.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Qt reports a busy device and a forbidden one alike; the file's access
// bits tell them apart, and only the second is the operator's to fix.
QString openFailureReason(const QSerialPort &port, const QString &path)
{
    // QFileInfo::exists follows links, so a link whose adapter was pulled out also ends here.
    if (!QFileInfo::exists(path) || port.error() == QSerialPort::DeviceNotFoundError)
        return QStringLiteral("no such device");
    if (port.error() == QSerialPort::PermissionError) {
        const QByteArray local = QFile::encodeName(path);
        // errno is looked at only after access has failed. When the file's access bits allow both
        // reading and writing, the refusal is put down to another program holding the device.
        if (::access(local.constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return QStringLiteral("permission denied; add your user to the dialout group and log in again");
        return QStringLiteral("device busy, in use by another program");
    }
    return port.errorString();
}

} // namespace

QtSerialPortService::QtSerialPortService(PortMap &map, SerialDeviceList devices)
    : m_map(map), m_devices(std::move(devices))
{
}

QtSerialPortService::~QtSerialPortService()
{
    if (m_port.isOpen())
        m_port.close();
}

void QtSerialPortService::SetPort(qint16 comNumber)
{
    m_com = comNumber;
    // The path is fixed here, so a later setMappedPath for the same number takes effect only after
    // another SetPort.
    m_requestedPath = m_map.devicePath(comNumber);
}

QString QtSerialPortService::mappedPath(qint16 comNumber) const { return m_map.devicePath(comNumber); }

void QtSerialPortService::setMappedPath(qint16 comNumber, const QString &path) { m_map.setDevicePath(comNumber, path); }

void QtSerialPortService::SetSpeed(int baud) { m_baud = baud; }

// Zero and negative values are stored as 0: ReceiveCount then hardly waits at all, while Send
// falls back to one second.
void QtSerialPortService::SetReceiveTimeout(int seconds) { m_timeoutMs = seconds > 0 ? seconds * 1000 : 0; }

void QtSerialPortService::SetConnected(bool open)
{
    if (open) {
        this->open();
        return;
    }
    if (m_port.isOpen())
        m_port.close();
    // m_openPath keeps its value after a close; IsConnected asks the port itself, not the path.
    m_port.clearError();
}

void QtSerialPortService::open()
{
    // Also the state before any SetPort, when the message names COM0. The test comes ahead of the
    // one for an open link, so a bad number throws even then, and that link stays up.
    if (m_requestedPath.isEmpty()) {
        const QString reason = QStringLiteral("COM%1 is not a serial port number (%2 to %3)")
                                   .arg(m_com)
                                   .arg(PortMap::FirstCom)
                                   .arg(PortMap::LastCom);
        qWarning().noquote() << "Serial port not opened:" << reason;
        throw DriverError(errors::SerialOpenFailed, ErrorSource, reason);
    }

    if (m_port.isOpen()) {
        // A client connecting after the operator did asks for the same port
        // again; the link it would get is the one already there.
        if (!sameDevice(m_requestedPath, m_openPath))
            throw DriverError(errors::SerialOpenFailed, ErrorSource,
                              QStringLiteral("Could not open %1 (COM%2): the link is already open on %3")
                                  .arg(m_requestedPath)
                                  .arg(m_com)
                                  .arg(m_openPath));
        // A new speed is applied to the live link without closing it.
        if (m_port.baudRate() != m_baud)
            m_port.setBaudRate(m_baud);
        m_port.clearError();
        return;
    }

    m_port.setPortName(m_requestedPath);
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // The reason is worked out while the port still holds its error; failOpen clears that error
    // before it throws.
    if (!m_port.open(QIODevice::ReadWrite))
        failOpen(m_requestedPath, openFailureReason(m_port, m_requestedPath));
    // Reached only after a successful open, since failOpen never returns.
    m_openPath = m_requestedPath;
}

void QtSerialPortService::failOpen(const QString &path, QString reason)
{
    // The hint is empty unless the COM number is unmapped and its default device is missing. With
    // one, the text can read "/dev/ttyUSB0: no such device. No serial device is present".
    const QString hint = m_devices.hintFor(m_map, m_com);
    if (!hint.isEmpty())
        reason += QStringLiteral(". ") + hint;
    qWarning().noquote() << "Serial port" << path << "could not be opened:" << reason;
    m_port.clearError();
    // The operator reads this under the open-failure message: the device and
    // what is wrong with it, nothing more.
    throw DriverError(errors::SerialOpenFailed, ErrorSource, QStringLiteral("%1: %2").arg(path, reason));
}

void QtSerialPortService::failLost(qint32 number, const QString &what)
{
    // Qt's own text is no help here: after a pulled cable it names a stale
    // system error ("Inappropriate ioctl for device").
    const QString description = QStringLiteral("%1 %2; the device may have been unplugged").arg(what, m_openPath);
    // The error has to be logged before clearError resets it.
    qWarning().noquote() << description << "- error" << m_port.error();
    m_port.close();
    m_port.clearError();
    throw DriverError(number, ErrorSource, description);
}

bool QtSerialPortService::IsConnected() const { return m_port.isOpen(); }

void QtSerialPortService::ClearBuffers()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::AllDirections);
}

void QtSerialPortService::discardInput()
{
    if (!m_port.isOpen())
        return;
    // What the driver has read into its own buffer, and what the system
    // holds for it.
    m_port.readAll();
    m_port.clear(QSerialPort::Input);
}

void QtSerialPortService::Send(const QByteArray &text)
{
    if (!m_port.isOpen())
        throw DriverError(errors::SerialNotOpen, ErrorSource, QStringLiteral("The serial port is not open"));
    // write only queues the bytes in the port's buffer; the loop below waits until they have been
    // handed to the system.
    if (m_port.write(text) != text.size())
        failLost(errors::SerialWriteFailed, QStringLiteral("Could not write to"));
    while (m_port.bytesToWrite() > 0) {
        // The limit applies to each wait, not to the whole text, so a long text may take longer as
        // long as some bytes keep leaving. A wait that runs out is treated as a lost device and
        // closes the port.
        if (!m_port.waitForBytesWritten(m_timeoutMs > 0 ? m_timeoutMs : 1000))
            failLost(errors::SerialWriteFailed, QStringLiteral("Could not write to"));
    }
}

QByteArray QtSerialPortService::ReceiveCount(int n)
{
    if (!m_port.isOpen())
        throw DriverError(errors::SerialNotOpen, ErrorSource, QStringLiteral("The serial port is not open"));
    if (n <= 0)
        return {};

    // One deadline covers the whole reply, so bytes trickling in do not extend it: with 2000 ms
    // allowed and a first byte after 1500 ms, about 500 ms remain for the rest.
    const QDeadlineTimer deadline(m_timeoutMs);
    while (m_port.bytesAvailable() < n) {
        if (m_port.waitForReadyRead(int(deadline.remainingTime())))
            continue;
        const QSerialPort::SerialPortError error = m_port.error();
        // A timeout is left to the deadline test below; other errors mean the link is gone, and
        // failLost closes it.
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
            failLost(errors::SerialNotOpen, QStringLiteral("Could not read from"));
        if (deadline.hasExpired())
            break;
    }

    if (m_port.bytesAvailable() < n) {
        // Counted before readAll empties the buffer, so the message can say, for example, "4 of 9
        // bytes".
        const qint64 got = m_port.bytesAvailable();
        // What did arrive belongs to this reply and would shift every later
        // one if it stayed.
        m_port.readAll();
        m_port.clearError();
        throw DriverError(errors::SerialTimeout, ErrorSource,
                          QStringLiteral("Timed out waiting for received data (%1 of %2 bytes from %3)")
                              .arg(got)
                              .arg(n)
                              .arg(m_openPath));
    }
    return m_port.read(n);
}

bool QtSerialPortService::moreInputWithin(int ms)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.bytesAvailable() > 0)
        return true;
    const bool arrived = m_port.waitForReadyRead(ms);
    // Silence is an ordinary answer here, so the error left by the wait is not kept.
    if (!arrived)
        m_port.clearError();
    return arrived || m_port.bytesAvailable() > 0;
}

} // namespace kelto
