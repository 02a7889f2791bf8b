// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/DeviceSnapshot.h"
#include "indi/Property.h"

#include <QList>
#include <QString>
#include <QStringList>

// The focuser's properties, in the standard vocabulary INDI clients look
// for, built from the driver's state and the device's own states.
namespace kelto::indi {

namespace names {
inline const QString Connection = QStringLiteral("CONNECTION");
inline const QString Connect = QStringLiteral("CONNECT");
inline const QString Disconnect = QStringLiteral("DISCONNECT");
inline const QString DriverInfo = QStringLiteral("DRIVER_INFO");
inline const QString AbsPosition = QStringLiteral("ABS_FOCUS_POSITION");
inline const QString AbsPositionValue = QStringLiteral("FOCUS_ABSOLUTE_POSITION");
inline const QString RelPosition = QStringLiteral("REL_FOCUS_POSITION");
inline const QString RelPositionValue = QStringLiteral("FOCUS_RELATIVE_POSITION");
inline const QString Motion = QStringLiteral("FOCUS_MOTION");
inline const QString Inward = QStringLiteral("FOCUS_INWARD");
inline const QString Outward = QStringLiteral("FOCUS_OUTWARD");
inline const QString Abort = QStringLiteral("FOCUS_ABORT_MOTION");
inline const QString AbortValue = QStringLiteral("ABORT");
inline const QString Max = QStringLiteral("FOCUS_MAX");
inline const QString MaxValue = QStringLiteral("FOCUS_MAX_VALUE");
inline const QString Temperature = QStringLiteral("FOCUS_TEMPERATURE");
inline const QString TemperatureValue = QStringLiteral("TEMPERATURE");
inline const QString TempComp = QStringLiteral("TEMP_COMPENSATION");
inline const QString Enabled = QStringLiteral("INDI_ENABLED");
inline const QString Disabled = QStringLiteral("INDI_DISABLED");
inline const QString Presets = QStringLiteral("PRESET_GOTO");
// PRESET_1 ... PRESET_5 for the stored positions 0 ... 4.
QString presetElement(int slot);
inline const QString StoredPositions = QStringLiteral("Presets");
inline const QString Sync = QStringLiteral("FOCUS_SYNC");
inline const QString SyncValue = QStringLiteral("FOCUS_SYNC_VALUE");
inline const QString Reverse = QStringLiteral("FOCUS_REVERSE_MOTION");
inline const QString ConnectionMode = QStringLiteral("CONNECTION_MODE");
inline const QString Serial = QStringLiteral("CONNECTION_SERIAL");
inline const QString DevicePort = QStringLiteral("DEVICE_PORT");
inline const QString PortValue = QStringLiteral("PORT");
inline const QString SystemPorts = QStringLiteral("SYSTEM_PORTS");
// PORT_1, PORT_2 ... for the devices present, in their order.
QString systemPortElement(int index);
inline const QString ConfigProcess = QStringLiteral("CONFIG_PROCESS");
inline const QString ConfigLoad = QStringLiteral("CONFIG_LOAD");
inline const QString ConfigSave = QStringLiteral("CONFIG_SAVE");
inline const QString ConfigDefault = QStringLiteral("CONFIG_DEFAULT");
inline const QString ConfigPurge = QStringLiteral("CONFIG_PURGE");
inline const QString Debug = QStringLiteral("DEBUG");
inline const QString Enable = QStringLiteral("ENABLE");
inline const QString Disable = QStringLiteral("DISABLE");
} // namespace names

inline constexpr int StoredPositionCount = 5;

// DRIVER_INFO.  The interface is a bit mask of what the device is; clients
// look for the focuser bit (8) to treat it as a focuser.
struct DeviceInfo {
    QString name; // the device name every element carries
    QString driverName;
    QString driverExec;
    QString driverVersion;
    QString driverInterface = QStringLiteral("8");
};

// What the device keeps of its own, shared by all its clients as a real
// device's property values are.
struct DeviceStates {
    State connection = State::Idle;
    State absPosition = State::Idle;
    State relPosition = State::Idle;
    State presets = State::Idle;
    State motion = State::Idle;
    State abort = State::Idle;
    State tempComp = State::Idle;
    State sync = State::Idle;
    State reverse = State::Idle;
    State max = State::Ok;
    State connectionMode = State::Ok;
    State devicePort = State::Idle;
    State systemPortsState = State::Idle;
    State configProcess = State::Idle;
    State debug = State::Idle;
    bool inward = true;  // the direction of relative moves
    qint32 relSteps = 0; // the last relative move asked for
    // The serial devices offered in SYSTEM_PORTS, as last looked up.
    QStringList systemPorts;
};

// CONNECTION and DRIVER_INFO always, and the Control Panel's connection and
// options (the serial port, saving and loading the settings, the device
// trace) unless the device only stands in; the rest only while linked, and
// each only where the focuser has it (absolute position in absolute mode,
// the temperature with a sensor, compensation where a client may switch it,
// presets on the second model).
QList<Property> focuserProperties(const DeviceInfo &info, const DeviceSnapshot &d, const DeviceStates &st);

} // namespace kelto::indi
