// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto {

struct DriverState;
class DriverError;

// The texts the operator is shown when the link fails; each is followed by
// the port text.
namespace failureText {
inline const QString CouldNotOpen = QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = ");
inline const QString ErrorInitializing = QStringLiteral("Error Initializing ZEPRA KELTO serial on Comm Port = ");
inline const QString DidNotRespond =
    QStringLiteral("ZEPRA KELTO did not respond to RP/S command on Comm Port, we must exit and disconnect ");
inline const QString Temp0 = QStringLiteral("Could not read Temp0 ZEPRA KELTO serial on Comm Port = ");
inline const QString Temp1 = QStringLiteral("Could not read Temp1 ZEPRA KELTO serial on Comm Port = ");
inline const QString SetupPush = QStringLiteral("Error completing setup ZEPRA KELTO serial on Comm Port = ");
inline const QString ClientSetupPush = QStringLiteral("Error completing Setup1 ZEPRA KELTO serial on Comm Port = ");
inline const QString RatePush = QStringLiteral("Problem setting rate request ZEPRA KELTO serial on Comm Port = ");
inline const QString InternalComp =
    QStringLiteral("Could not configure internal temp comp ZEPRA KELTO on Comm Port = ");
// A position reply in the wrong form, wherever it is read; the reply
// follows on a line of its own.
inline const QString BadPositionReply = QStringLiteral("Bad position reply from ZEPRA KELTO on Comm Port = ");
} // namespace failureText

// The port text of the failure messages: the stored "COM PortF", read again
// at the moment of the message.
QString comPortText(DriverState &s);

// Closes the port, ignoring a failure to do so (the port may be gone).
void closePortQuietly(DriverState &s);

// The one road every failure that loses the link takes: the port closed,
// the poll cycle stopped with nothing left queued or moving, every client
// disconnected, the operator told `message` and the port text (and
// `detail` on a line of its own when there is one), and the connect box
// unticked and enabled so that the operator's click or a client can link
// again.  A cause with a text of its own for the operator
// (DriverError::withLinkFailureText) is told with that text and its
// description instead.
// Returns `cause` marked as told; an error that was told already has
// been down this road and comes back unchanged, so the operator hears of
// one failure once.
//
//     catch (const DriverError &e) { throw failLink(s, failureText::CouldNotOpen, e); }
[[nodiscard]] DriverError failLink(DriverState &s, const QString &message, const DriverError &cause,
                                   const QString &detail = QString());

// Stops the cycle and disconnects the clients without telling anyone: for
// the link that ends with the driver itself.
void dropLink(DriverState &s);

} // namespace kelto
