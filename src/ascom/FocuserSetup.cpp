// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/FocuserSetup.h"

#include "ascom/Focuser.h"
#include "ascom/FocuserErrors.h"
#include "core/Display.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Profile.h"
#include "core/RunningSave.h"
#include "core/SerialPort.h"
#include "core/SettingValues.h"
#include "core/SetupChanges.h"
#include "core/SetupCheck.h"
#include "core/SetupFlow.h"
#include "core/TextFormat.h"
#include "core/Trace.h"
#include "core/TrafficLog.h"
#include "device/DeviceFailure.h"
#include "device/MotorPush.h"

namespace kelto {

namespace {

using refusal::raise;
using traffic::Category;

// A port object that does not exist yet counts as closed; the null test has to come first.
bool portOpen(const DriverState &s) { return s.g_oSerial && s.g_oSerial->IsConnected(); }

// The write of the position into the device's counter failed: the link is
// lost as after any failed write.
const QString SyncFailed = QStringLiteral("Could not set the position of ZEPRA KELTO serial on Comm Port = ");

// One client call in the traffic log: its line, then " (done)" once it went
// through; a refusal leaves the line as it was.
template <class Call>
void logged(DriverState &s, const QString &line, Call call)
{
    // Nothing is caught here: an exception from the call skips the end line and travels on to the
    // client.
    traffic::start(s, Category::Other, line);
    call();
    traffic::end(s, Category::Other, QStringLiteral(" (done)"));
}

} // namespace

// Reaches the focuser's private state as its friend, so both objects work on the same DriverState.
// The focuser must outlive this object, which keeps only a reference.
FocuserSetup::FocuserSetup(Focuser &focuser) : m_focuser(focuser), m_s(focuser.m_s) {}

// A standing refusal wins over waiting: the answer is then false, so that a caller goes ahead and
// gets the refusal at once instead of waiting for a device that would not help.
bool FocuserSetup::mustWait() const { return setupRefusal(m_s).isEmpty() && setupWaitsForTheDevice(m_s); }

void FocuserSetup::refuseWhileSetUpElsewhere() const
{
    // An empty text means the setup is free; any other text becomes the error's description.
    if (const QString refusal = setupRefusal(m_s); !refusal.isEmpty())
        raise(errors::SetupInUse, refusal);
}

void FocuserSetup::refuseWhilePortOpen(const QString &what) const
{
    // Checked before the port, so when both reasons hold the client hears SetupInUse, not
    // SetupRefused.
    refuseWhileSetUpElsewhere();
    if (portOpen(m_s))
        raise(errors::SetupRefused,
              QStringLiteral("%1 can be changed only while the focuser is disconnected").arg(what));
}

void FocuserSetup::syncPosition(qint32 position)
{
    logged(m_s, QStringLiteral("SyncPosition: ") + text::fromInt(position), [&] {
        m_focuser.checkConnected();
        if (!m_s.g_bAbsolute)
            raise(errors::NotImplemented, QStringLiteral("A relative focuser has no position to set"));
        refuseWhileSetUpElsewhere();
        // The limit moves are held to.
        const qint32 maximum = m_s.g_oHandBox->setupMaxStep();
        // Both ends are allowed: with a maximum of 5000, 0 and 5000 pass while -1 and 5001 are
        // refused. Nothing has been changed up to here.
        if (position < 0 || position > maximum)
            raise(errors::OutOfRange, QStringLiteral("Sync requested beyond limit: a position is 0 to %1, not %2")
                                          .arg(maximum)
                                          .arg(position));
        // The state comes first because sendPosition is given only the state, not the number.
        setPosition(m_s, position);
        try {
            sendPosition(m_s);
        } catch (const DriverError &e) {
            // The failure is turned into a lost link and thrown on, which skips the two steps
            // below.
            throw failLink(m_s, SyncFailed, e);
        }
        // Reached only once the write has gone through, so the hand box and the saved setting do
        // not take on a position the device was never given.
        m_s.g_oHandBox->Position(position);
        settings::saveIntWhileRunning(m_s, settings::Position, position);
    });
}

void FocuserSetup::reverseMotion(bool reversed)
{
    logged(m_s, QStringLiteral("ReverseMotion: ") + text::fromBool(reversed), [&] {
        m_focuser.checkConnected();
        refuseWhileSetUpElsewhere();
        // The qualifier is needed: inside this class the plain name finds the member, which hides
        // the free function. A relative focuser is accepted here, unlike in syncPosition.
        kelto::reverseMotion(m_s, reversed);
    });
}

void FocuserSetup::setMaxStep(const QString &typed)
{
    logged(m_s, QStringLiteral("MaxStep: ") + text::fromInt(m_s.g_lMaxStep) + QStringLiteral(" -> ") + typed, [&] {
        m_focuser.checkConnected();
        refuseWhileSetUpElsewhere();
        SetupChange change;
        // Only this one field is filled in, still as typed text, so the setup's own rules read it
        // and a bad value is turned down before anything is taken.
        change.numbers[setupfields::Field::MaxStep] = typed;
        const CheckedSetup checked = checkSetup(m_s, change);
        if (!checked.accepted()) {
            QStringList said;
            for (const setupfields::Correction &c : checked.readings.at(setupfields::Field::MaxStep).corrections)
                if (!c.message.isEmpty())
                    said << c.message;
            // Corrections without a message are skipped and the rest joined, so "a", "" and "b"
            // give "a; b". If none has a message, the typed text itself is quoted.
            raise(errors::OutOfRange, said.isEmpty() ? QStringLiteral("%1 is no maximum position").arg(typed)
                                                     : said.join(QStringLiteral("; ")));
        }
        SetupFromPage(m_s, checked);
    });
}

void FocuserSetup::setPortPath(const QString &typed)
{
    // Trimmed before it is logged, so the log shows the path that is handed on. An empty one is
    // not refused here.
    const QString path = typed.trimmed();
    logged(m_s, QStringLiteral("PortPath: ") + path, [&] {
        refuseWhilePortOpen(QStringLiteral("The serial port"));
        // The path is mapped to a COM number, so without a usable stored number there is nothing
        // to attach it to.
        const std::optional<qint16> com = settings::comPortInUse(*m_s.g_oProfile);
        if (!com)
            raise(errors::SetupRefused, QStringLiteral("The stored port \"%1\" is not a COM port number")
                                            .arg(settings::readText(*m_s.g_oProfile, settings::ComPort)));
        m_s.g_oSerial->setMappedPath(*com, path);
    });
}

void FocuserSetup::loadSettings()
{
    logged(m_s, QStringLiteral("LoadSettings"), [&] {
        refuseWhilePortOpen(QStringLiteral("The settings"));
        reloadSettings(m_s);
    });
}

void FocuserSetup::confirmSaved()
{
    logged(m_s, QStringLiteral("SaveSettings"), [&] {
        // Writes nothing itself: it only reports whether settings are still waiting to be written,
        // and needs neither a connection nor a free setup.
        if (m_s.g_oProfile->holdsUnwritten())
            raise(errors::ProfileFailed, QStringLiteral("The settings could not all be written to %1 yet: the "
                                                        "driver writes them once the file can be written again")
                                             .arg(m_s.g_oProfile->location()));
    });
}

void FocuserSetup::traceDeviceTraffic(bool on)
{
    // Works whether the port is open or closed.
    logged(m_s, QStringLiteral("DeviceTrace: ") + text::fromBool(on), [&] { trace::setOn(trace::Trace::Device, on); });
}

} // namespace kelto
