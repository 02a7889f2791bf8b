#pragma once

#include <QString>

namespace kelto {

struct DriverState;

// The port text of the failure messages: the stored "COM PortF", read again
// at the moment of the message.
QString ComPortText(DriverState &s);

// Closes the port, ignoring a failure to do so (the port may be gone).
void ClosePortQuietly(DriverState &s);

// The device-failure rule: the port closed, the operator told `message`
// followed by the port text, and, where the procedure says so, the connect
// box unticked and enabled so the operator can connect again.
enum class ConnectBox { Keep, UntickAndEnable };
void ReportDeviceFailure(DriverState &s, const QString &message, ConnectBox box);

} // namespace kelto
