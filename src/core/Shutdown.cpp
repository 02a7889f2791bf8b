#include "core/Shutdown.h"

#include "core/DriverState.h"

#include <QTimer>

namespace kelto {

namespace {

// A move checks for the halt request between its device exchanges, so it
// ends within a few of them; the poll cycle's own rhythm is quick enough
// to see it go.
constexpr int RecheckMs = 10;

bool busy(const DriverState &s) { return s.g_bmoving || s.motionUnderWay; }

void endWhenIdle(DriverState &s, QObject *context, std::function<void()> end)
{
    if (busy(s)) {
        QTimer::singleShot(RecheckMs, context,
                           [&s, context, end = std::move(end)]() mutable { endWhenIdle(s, context, std::move(end)); });
        return;
    }
    end();
}

} // namespace

void endAfterDeviceWork(DriverState &s, QObject *context, std::function<void()> end)
{
    QTimer::singleShot(0, context, [&s, context, end = std::move(end)]() mutable {
        // Asked once: a halt request taken by the move ends it, one asked
        // again would start the next single step.
        s.g_bPendingMove = false;
        s.pendingStoredSlot = -1;
        if (busy(s))
            s.g_bClientMoving = true;
        endWhenIdle(s, context, std::move(end));
    });
}

} // namespace kelto
