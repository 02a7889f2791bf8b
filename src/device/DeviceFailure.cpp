#include "device/DeviceFailure.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/SettingValues.h"
#include "device/SerialPort.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>

namespace kelto {

QString ComPortText(DriverState &s) { return settings::readText(*s.g_oProfile, settings::ComPort); }

void ClosePortQuietly(DriverState &s)
{
    try {
        s.g_oSerial->SetConnected(false);
    } catch (const DriverError &) {
    }
}

void ReportDeviceFailure(DriverState &s, const QString &message, ConnectBox box)
{
    ClosePortQuietly(s);
    s.messages->show(message + ComPortText(s));
    if (box == ConnectBox::UntickAndEnable) {
        s.g_oHandBox->ManualConnect->setChecked(false);
        s.g_oHandBox->ManualConnect->setEnabled(true);
    }
}

} // namespace kelto
