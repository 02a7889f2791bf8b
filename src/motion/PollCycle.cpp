#include "motion/PollCycle.h"
#include "motion/MotionSupport.h"

#include "ascom/TempComp.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/Pause.h"
#include "core/SettingValues.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"
#include "device/MotorPush.h"
#include "device/SerialPort.h"
#include "device/Temperature.h"
#include "motion/MoveAbsolute.h"
#include "motion/MoveRelative.h"
#include "ui/Traffic.h"
#include "ui/frmHandBoxT.h"

#include <QTimer>
#include <QtDebug>

namespace kelto {

using traffic::Category;

namespace {

// Passes every message on and notes that one was shown, so the tick knows
// whether the operator has already been told about the error that ends it.
class NoticingMessages : public Messages {
public:
    explicit NoticingMessages(Messages *inner) : m_inner(inner) {}
    void show(const QString &text, const QString &title, Icon icon) override
    {
        shown = true;
        if (m_inner)
            m_inner->show(text, title, icon);
    }
    bool shown = false;

private:
    Messages *m_inner;
};

// Puts the noticing wrapper in front of the message service for one tick.
class MessageWatch {
public:
    explicit MessageWatch(DriverState &s) : m_s(s), m_inner(s.messages), m_wrapper(s.messages)
    {
        s.messages = &m_wrapper;
    }
    ~MessageWatch() { m_s.messages = m_inner; }
    MessageWatch(const MessageWatch &) = delete;
    MessageWatch &operator=(const MessageWatch &) = delete;

    bool shown() const { return m_wrapper.shown; }

private:
    DriverState &m_s;
    Messages *m_inner;
    NoticingMessages m_wrapper;
};

// Runs a requested procedure once and drops the request even when the
// procedure fails, so a failing request is not tried again on every tick.
void serveRequest(DriverState &s, bool &request, void (*procedure)(DriverState &))
{
    if (!request)
        return;
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{request};
    procedure(s);
}

void readPosition(DriverState &s)
{
    try {
        Pause(5);
        s.g_lPosition = motion::PositionFromReply(device::query(
            *s.g_oSerial, protocol::readPosition(), protocol::replyLength::Position, 5));
        settings::writeInt(*s.g_oProfile, settings::Position, s.g_lPosition);
        s.g_oHandBox->Position(s.g_lPosition);
    } catch (const DriverError &) {
        ReportDeviceFailure(s, QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::UntickAndEnable);
        throw;
    }
}

// The argument of the relative move for a hand-box button code; false for
// a code that moves nothing.
bool buttonMove(const DriverState &s, std::int32_t code, std::int32_t &move)
{
    switch (code) {
    case BTN_IN:
    case BTN_CONT_IN:
        move = s.g_bAbsolute ? s.g_lPosition - s.g_lManualStep : -s.g_lManualStep;
        return true;
    case BTN_OUT:
    case BTN_CONT_OUT:
        move = s.g_bAbsolute ? s.g_lManualStep + s.g_lPosition : s.g_lManualStep;
        return true;
    default:
        return false;
    }
}

} // namespace

PollCycle::PollCycle(DriverState &s, QObject *parent) : QObject(parent), m_s(s)
{
    connect(s.g_oPollTimer, &QTimer::timeout, this, &PollCycle::PollTick);
}

void PollCycle::PollTick()
{
    DriverState &s = m_s;
    // Timers still fire inside an exchange's pause.  A tick now could not
    // talk to the device and would only lose the hand box's one-shot press,
    // so it leaves everything as it is; the repeating timer comes back in
    // 10 ms.
    if (DeviceExchangeScope::active())
        return;

    MessageWatch messages(s);
    try {
        s.g_oPollTimer->stop();
        const std::int32_t code = s.g_oHandBox->ButtonState();
        const std::int32_t held = s.g_oHandBox->BtnState1();

        // A tick that finds the cycle busy only clears the flag, so a
        // stale flag costs one tick instead of stopping the cycle.
        if (s.g_bmoving) {
            traffic::end(s, Category::Always, QStringLiteral("Startup g_bmoving true!"));
            s.g_bmoving = false;
            DoEvents();
            s.g_oPollTimer->start();
            return;
        }

        s.g_bmoving = true;
        serveRequest(s, s.g_bPushParams, PushMotorSettings);
        serveRequest(s, s.g_bPushSetup, PushClientSetup);
        serveRequest(s, s.g_bPushRate, PushStepRate);
        serveRequest(s, s.g_bPushInternalComp, ConfigureInternalComp);

        // The countdown spaces queued client moves; it is loaded before
        // the move so that it runs from the move's end.
        if (s.g_lMoveDelayCount > 0) {
            --s.g_lMoveDelayCount;
        } else if (s.g_bPendingMove) {
            s.g_lMoveDelayCount = s.g_lSGPMove2Delay;
            MoveAbsolute(s, s.g_lPendingTarget);
            s.g_bPendingMove = false;
        }

        if (held != 0) {
            traffic::end(s, Category::Always, QStringLiteral("Button process!") + text::fromInt(code));
            s.g_iButtonState = code;
            std::int32_t move = 0;
            if (buttonMove(s, code, move)) {
                std::int32_t compFlag = 0;
                MoveRelative(s, move, compFlag);
            }
        }

        SendChangedMotorParameters(s);

        const bool hadProbe = s.g_bCanTemp;
        ++s.g_iPollCount;
        if (s.g_iPollCount >= 100) {
            s.g_iPollCount = 0;
            // The probe has gone: g_bmoving stays set on purpose, so the
            // next tick is spent in the guard.
            if (!TemperatureStep(s)) {
                s.g_oPollTimer->start();
                return;
            }
        }
        if (hadProbe)
            TempCompStep(s);

        s.g_oHandBox->temp(s.g_dTempAvg);
        if (s.g_iPollCount == 0 && s.g_oSerial->IsConnected())
            readPosition(s);
        s.g_oHandBox->Position(s.g_lPosition);

        s.g_bmoving = false;
        DoEvents();
        s.g_oPollTimer->start();
    } catch (const DriverError &e) {
        const QString number =
            QStringLiteral("0x") + QString::number(quint32(e.number()), 16).toUpper().rightJustified(8, QLatin1Char('0'));
        qWarning().noquote() << "Poll cycle error" << number << e.source() << e.description();
        traffic::line(s, Category::Always,
                      QStringLiteral("Poll cycle error ") + number + QStringLiteral(": ") + e.description());
        // Left set, these would make every following tick fail the same
        // way (or be spent in the guard).
        s.g_bmoving = false;
        s.g_bPendingMove = false;
        // An error of a check leaves the link intact and the cycle goes on;
        // after a device failure the next connect starts the timer.
        const bool goesOn = s.g_oSerial->IsConnected();
        // With the timer stopped the spacing countdown would never run
        // out, and a client waiting for IsMoving to fall would wait for
        // ever on a move that has ended.
        if (!goesOn)
            s.g_lMoveDelayCount = 0;
        if (!messages.shown())
            s.messages->show((goesOn ? QStringLiteral("Poll cycle error: ") : QStringLiteral("Poll cycle stopped: ")) +
                             e.description());
        if (goesOn)
            s.g_oPollTimer->start();
    }
}

} // namespace kelto
