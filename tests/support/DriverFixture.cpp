// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DriverFixture.h"

#include "app/Startup.h"
#include "core/RefreshHandBox.h"
#include "core/Shutdown.h"
#include "device/MotorPush.h"
#include "motion/PollCycle.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

namespace kelto::test {

namespace {

// Runs the driver against a simulated controller and cuts the bytes the simulator received into
// commands. The constructor hands settings, serial port and messages to Main(), openPort() then
// sets up the link directly, and ticks() runs the poll cycle by hand. The windows are reached
// through the shared state s, and the destructor deletes them while the members they work with
// still exist.
bool isDigitOrSign(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

} // namespace

// Each pass takes at least one byte, so the loop ends on any input and the pieces joined give the
// input back. "S:F00100#:RP" becomes "S", ":F00100#" and ":RP"; a byte that starts no known form
// stands alone.
QByteArrayList splitCommands(const QByteArray &bytes)
{
    QByteArrayList commands;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype start = i;
        if (bytes[i] == ':' && i + 1 < bytes.size()) {
            // One letter for moves and stored-position gotos, two for the rest.
            const char code = bytes[i + 1];
            // For ":CC1" this skips ":CC" and the loop below takes the "1"; for ":F00100#" it
            // skips ":F", then the digits, then the "#".
            i += (code == 'F' || code == 'G') ? 2 : 3;
            while (i < bytes.size() && isDigitOrSign(bytes[i]))
                ++i;
            if (i < bytes.size() && bytes[i] == '#')
                ++i;
        } else if (bytes[i] == '#' && i + 1 < bytes.size() && bytes[i + 1] == '\x06') {
            i += 2;
        } else {
            ++i;
        }
        // A cut-off ":R" moves i to 3 with only 2 bytes there, so the end is held to the size.
        commands << bytes.mid(start, std::min(i, bytes.size()) - start);
    }
    return commands;
}

DriverFixture::DriverFixture(int model, const QStringList &simArgs)
    : profile(dir.path()), portMap(profile), serial(portMap), sim(model, simArgs), m_model(model)
{
    StartupServices services;
    services.profile = &profile;
    services.serial = &serial;
    services.messages = &messages;
    services.standalone = true;
    Main(s, services);
    // openPort() selects port 2, so this mapping must be in place before it runs.
    portMap.setDevicePath(2, sim.devicePath());
}

DriverFixture::~DriverFixture()
{
    // Stopped first, so that no tick reaches the windows deleted below.
    if (s.g_oPollTimer)
        s.g_oPollTimer->stop();
    // The traffic window may never have been opened; deleting null does nothing.
    delete trafficWindowOf(s);
    delete setupDialogOf(s);
    delete handBoxOf(s);
    serial.SetConnected(false);
}

void DriverFixture::openPort()
{
    serial.SetPort(2);
    serial.SetSpeed(9600);
    serial.SetReceiveTimeout(2);
    serial.SetConnected(true);
    serial.ClearBuffers();
    sendMotorParameters(s);
    s.secondModel = m_model == 2;

    frmHandBoxT &hb = *handBoxOf(s);
    for (QWidget *w :
         {static_cast<QWidget *>(hb.cmdIn), static_cast<QWidget *>(hb.cmdOut), static_cast<QWidget *>(hb.ContIN),
          static_cast<QWidget *>(hb.ContOut), static_cast<QWidget *>(hb.ManStepSize),
          static_cast<QWidget *>(hb.sldFocusRate), static_cast<QWidget *>(hb.SliderSpeed)})
        w->setEnabled(true);
    // setChecked() emits no clicked(), so a slot on that signal does not start a connect of its
    // own.
    hb.ManualConnect->setChecked(true);
    hb.ManualConnect->setEnabled(false);
    // Drops the motor settings sent above, so a test's record begins with its own commands.
    sim.clearReceived();
}

PollCycle &DriverFixture::cycle()
{
    auto *c = handBoxOf(s)->findChild<PollCycle *>();
    if (!c)
        qFatal("start-up attached no poll cycle to the hand box");
    return *c;
}

void DriverFixture::ticks(int n)
{
    for (int i = 0; i < n; ++i)
        cycle().PollTick();
}

void DriverFixture::openTraffic(bool moveTicked)
{
    QTest::mouseClick(handBoxOf(s)->cmdTraffic, Qt::LeftButton);
    frmShowT *w = trafficWindowOf(s);
    if (!w)
        qFatal("the Traffic button opened no traffic window");
    // All four boxes are set outright, so the log does not depend on how they stood when the
    // window opened.
    w->chkMove->setChecked(moveTicked);
    w->chkMoving->setChecked(false);
    w->chkTemp->setChecked(false);
    w->chkOther->setChecked(false);
}

QString DriverFixture::traffic() const
{
    const frmShowT *w = trafficWindowOf(s);
    return w ? w->logText() : QString();
}

QByteArrayList DriverFixture::receivedCommands() { return splitCommands(sim.received()); }

QByteArrayList DriverFixture::receivedMoves()
{
    QByteArrayList moves;
    // Stored-position gotos (":G") are not counted as moves here.
    for (const QByteArray &c : receivedCommands())
        if (c.startsWith(":F"))
            moves << c;
    return moves;
}

QString DriverFixture::storedValue(const QString &name)
{
    // A value held only in the memory of `profile` and not yet written does not show up here.
    ProfileStore fresh(dir.path());
    return fresh.Read(DriverId, name);
}

} // namespace kelto::test
