// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverState.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "support/RecordingMessages.h"
#include "support/SimController.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmShowT.h"

#include <QByteArrayList>
#include <QStringList>
#include <QTemporaryDir>

namespace kelto {
class PollCycle;
}

namespace kelto::test {

// A driver started the way the program starts it, on a fresh settings store
// in a temporary folder, with COM 2 (the default port) pointing at a
// simulated controller.  Start-up shows the real hand box and loads the
// real setup dialog; messages are recorded instead of shown.  The port stays
// closed and the poll timer stopped until the test says otherwise.
//
// The simulator gets `simArgs` (for instance {"--speed", "500"} or
// {"--no-sensor"}); its own default speed-up is 100.
class DriverFixture {
public:
    explicit DriverFixture(int model = 2, const QStringList &simArgs = {});
    ~DriverFixture();
    DriverFixture(const DriverFixture &) = delete;
    DriverFixture &operator=(const DriverFixture &) = delete;

    // What the connect leaves behind, without its handshake and settle wait:
    // COM 2 open at 9600 with the 2-second timeout, the five motor settings
    // sent (so the sent copies match), the model recorded, move buttons and
    // sliders enabled, the connect box ticked and disabled.  The simulator's record is cleared
    // afterwards and the timer is not started.  As after a real connect, the
    // speed slider's request left by start-up (g_bPushRate) is still
    // pending: the first tick sends the slider's step time.
    void openPort();

    // The cycle start-up attached to the poll timer.
    PollCycle &cycle();
    // n ticks run one after another, as the timer would run them.
    void ticks(int n = 1);

    // Opens the traffic window with the Move / Halt box ticked or not (the
    // other category boxes unticked).
    void openTraffic(bool moveTicked = true);
    // The traffic log as it stands, "" while the window is closed.
    QString traffic() const;

    // The bytes the simulator received, cut into commands: ":RP", "S",
    // ":F00100#", ":CC1", ...
    QByteArrayList receivedCommands();
    // Only the move commands among them.
    QByteArrayList receivedMoves();

    // The stored text of a key, read back from the file by a fresh store.
    QString storedValue(const QString &name);

    QTemporaryDir dir;
    ProfileStore profile;
    PortMap portMap;
    QtSerialPortService serial;
    RecordingMessages messages;
    SimController sim;
    DriverState s;

private:
    int m_model;
};

// Cuts a stream of commands as the controller reads them.
QByteArrayList splitCommands(const QByteArray &bytes);

} // namespace kelto::test
