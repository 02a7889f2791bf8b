// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OperatorActions.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "core/SetupFlow.h"
#include "device/LinkDevice.h"
#include "device/StoredPositions.h"
#include "device/Temperature.h"
#include "ui/InternalCompPanel.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QDebug>

namespace kelto {

namespace {

// The procedure has told the operator of its failure itself; the log notes
// where the action ended.
template <typename Procedure>
void runLoggingFailure(const char *what, Procedure procedure)
{
    // These procedures run inside slots, and Qt does not support an exception leaving a slot, so a
    // DriverError has to end here.
    try {
        procedure();
    } catch (const DriverError &e) {
        qWarning().noquote() << what << "ended:" << e.description();
    }
}

} // namespace

void connectOperatorActions(DriverState &s, frmHandBoxT &handBox, frmSetup &dialog)
{
    // As the context object of the connections below, the hand box takes them with it when it is
    // destroyed. The lambdas hold the state by reference, so it must outlive both windows.
    frmHandBoxT *hb = &handBox;
    new InternalCompPanel(s, handBox, hb);

    QObject::connect(hb, &frmHandBoxT::connectRequested, hb, [&s] {
        // A request while the port is already connected does nothing, so LinkDevice is not run a
        // second time on an open link.
        if (s.g_oSerial->IsConnected())
            return;
        runLoggingFailure("Connect", [&s] { LinkDevice(s); });
    });
    QObject::connect(hb, &frmHandBoxT::setupRequested, hb,
                     [&s] { runLoggingFailure("Setup", [&s] { SetupFromHandBox(s); }); });
    QObject::connect(hb, &frmHandBoxT::savePositionRequested, hb, [&s](int slot) { saveStoredPosition(s, slot); });
    QObject::connect(hb, &frmHandBoxT::gotoPositionRequested, hb, [&s](int slot) { gotoStoredPosition(s, slot); });
    // The dialog is the context here, since it is the sender.
    QObject::connect(&dialog, &frmSetup::readTemperatureRequested, &dialog,
                     [&s] { runLoggingFailure("Temperature", [&s] { ReadTemperature(s); }); });
}

} // namespace kelto
