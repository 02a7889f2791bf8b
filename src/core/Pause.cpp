#include "core/Pause.h"

#include "core/DriverError.h"

#include <QCoreApplication>
#include <QThread>

namespace kelto {

namespace {
bool g_exchangeOpen = false;
}

void DoEvents()
{
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (g_exchangeOpen)
        flags |= QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;
    QCoreApplication::processEvents(flags);
}

void Pause(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
    DoEvents();
}

DeviceExchangeScope::DeviceExchangeScope()
{
    if (g_exchangeOpen)
        throw DriverError(errors::DeviceBusy, QStringLiteral("kelto-focuser"),
                          QStringLiteral("Device exchange already in progress"));
    g_exchangeOpen = true;
}

DeviceExchangeScope::~DeviceExchangeScope() { g_exchangeOpen = false; }

bool DeviceExchangeScope::active() { return g_exchangeOpen; }

} // namespace kelto
