// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace kelto {

class Profile;

// Which device file stands behind each COM number the driver's settings
// speak of.  Kept in the settings store beside the driver's own keys, under
// a driver ID of its own so the driver's key set stays as it is.  A COM
// number without an entry maps to the first USB-serial adapters in order:
// COM1 is /dev/ttyUSB0, COM2 /dev/ttyUSB1, and so on.
class PortMap {
public:
    static constexpr int FirstCom = 1;
    static constexpr int LastCom = 36;

    static inline const QString Subkey = QStringLiteral("PortMap");

    explicit PortMap(Profile &profile);

    // The stored path, else defaultPath(com); empty for a number outside
    // FirstCom..LastCom.
    QString devicePath(int com) const;

    // True when COM `com` has an entry of its own, so the default is not used.
    bool isMapped(int com) const;

    // An empty path removes the entry, so the default applies again.
    void setDevicePath(int com, const QString &path);

    // defaultPath(1) -> "/dev/ttyUSB0"; empty outside FirstCom..LastCom.
    static QString defaultPath(int com);

    // The start flag's "N=PATH": parseMapping("3=/dev/ttyACM0") -> {3, "/dev/ttyACM0"}.
    // Fails for N outside FirstCom..LastCom or an empty PATH.
    static std::optional<std::pair<int, QString>> parseMapping(QString text);

    static bool validCom(int com) { return com >= FirstCom && com <= LastCom; }

    // The port a setup chose, stored as the setup dialog has always stored
    // it: "COM PortF" with a blank before the number (" 5"), also for no
    // port (0), but left alone when that port is stored already ("2" stays
    // "2"); then the device path of a valid port, where it differs (an empty
    // path gives the default back).  True when the path's entry changed.
    static bool storeChoice(Profile &profile, int com, const QString &path);

    // From another computer only a device can be named, never any file of
    // this machine: the text that refuses `path` (trimmed), or none.  An
    // empty path, the default device, is one.
    static std::optional<QString> refusedFromAfar(const QString &path);

private:
    static QString entryName(int com);
    QString stored(int com) const;

    Profile &m_profile;
};

} // namespace kelto
