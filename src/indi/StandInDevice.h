// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/FocuserDevice.h"
#include "indi/Session.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kelto::indi {

class StdioServer;

// The device an INDI server gets from a driver that cannot drive the
// focuser, because another driver runs on its settings: CONNECTION and
// DRIVER_INFO, and a connect that fails with `refusal`, which says where
// the focuser is served instead.  It stays up until the server lets it go,
// so that the server does not start it again and again.
class StandInDevice : public QObject, private DeviceHost, private ClientObjects {
    Q_OBJECT
public:
    StandInDevice(DeviceInfo info, QString refusal, QObject *parent = nullptr);
    ~StandInDevice() override;

    // Serves the server on standard input and output; false with `error`.
    bool start(QString &error);

signals:
    void ended(const QString &why);

private:
    DeviceSnapshot snapshot() override;
    void run(quint64 client, Kind kind, std::function<void(Focuser &)> operation,
             std::function<void(const std::optional<QString> &refusal)> done) override;
    void broadcast(const QByteArray &bytes) override;
    QString timestamp() override;
    void release(quint64 client) override;
    QStringList presentDevices() override;
    void after(int ms, std::function<void()> work) override;

    QString m_refusal;
    FocuserDevice m_device;
    std::unique_ptr<StdioServer> m_stdio;
};

} // namespace kelto::indi
