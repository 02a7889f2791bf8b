// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SetupCheck.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace kelto::settings {
struct Setting;
}

// The setup as the setup page shows and sends it: its members by name, the
// settings' own names for the setup's values ("MaxStep", "Absolute"), and
// the reading of a setup sent.  Shared by the network side, which reads the
// request, and the driver's side, which answers it.
namespace kelto::alpaca {

// The port is the page's own pair of members; Reset Position a member that
// asks for it.
inline const QString ComPortMember = QStringLiteral("ComPort");
inline const QString PortPathMember = QStringLiteral("PortPath");
inline const QString ResetPositionMember = QStringLiteral("ResetPosition");

struct FlagMember {
    SetupFlag flag;
    const settings::Setting *setting;
};

// The dialog's fields the page offers: the focuser and motor settings, and
// the temperature's of the advanced side.
const std::array<setupfields::Field, 8> &pageNumbers();
// The ones the dialog carries in hidden fields: a setup may send them too,
// as the page does with the dialog's corrective value after one of them was
// refused (the stored value not passing its rule), so that the next save
// takes it as the dialog's next OK would.
const std::array<setupfields::Field, 3> &hiddenNumbers();
const std::array<FlagMember, 7> &pageFlags();
// The member's name: the name of the setting it is kept as.
QString memberName(setupfields::Field field);
QString memberName(SetupFlag flag);

// A setup sent from the page: a JSON object of members, each one it changes.
//   {"Absolute": false, "MaxInc": "500", "ComPort": 3, "PortPath": "/dev/ttyUSB0"}
// A number may come as text (checked as the dialog checks what is typed)
// or as a JSON number.
struct SetupRequest {
    SetupChange change;
    std::optional<int> com;
    std::optional<QString> portPath;
};

// The request, or the reason for a 400: not a JSON object, a member the
// page does not have, a value of the wrong kind.
std::variant<SetupRequest, QString> parseSetupRequest(const QByteArray &body);

// What the driver's side is asked for the page: the setup as it stands
// (no request), or the request taken.
struct SetupCall {
    std::optional<SetupRequest> save;
    // The page's own ClientID (0 for a script that sends none): the setup is
    // made as that client's call.
    quint32 client = 0;
    bool local = false;     // the peer is on this machine
    bool mayChange = false; // the peer may change the setup
};

struct SetupAnswer {
    int status = 200;
    QJsonObject body;
};

} // namespace kelto::alpaca
