#pragma once

#include <QString>

namespace kelto {

// The settings store the driver reads and writes: text values keyed by
// (driver ID, subkey, name).  A name never written reads as the empty text.
// Every operation may throw DriverError.
class Profile {
public:
    virtual ~Profile() = default;

    virtual void SetDeviceType(const QString &deviceType) = 0;
    virtual void Register(const QString &driverId, const QString &description) = 0;
    virtual QString Read(const QString &driverId, const QString &name, const QString &subkey = QString()) = 0;
    virtual void Write(const QString &driverId, const QString &name, const QString &value,
                       const QString &subkey = QString()) = 0;
};

} // namespace kelto
