// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/Pause.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace kelto;

// Checks that Pause serves the event loop while it waits, and that a second DeviceExchangeScope is
// refused while one is alive. What active() reports outlives the single test, so
// scopeEndsTheExchange checks that destruction clears it.
class tst_Pause : public QObject {
    Q_OBJECT
private slots:
    void pauseRunsPendingEvents()
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] { ran = true; });
        Pause(1);
        QVERIFY(ran);
    }

    // Events are served while the pause runs, not only after it: a timer
    // due halfway through fires halfway through.
    void pauseServesEventsForItsWholeLength()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 firedAt = -1;
        QTimer::singleShot(40, Qt::PreciseTimer, this, [&] { firedAt = clock.elapsed(); });
        Pause(300);
        QVERIFY(clock.elapsed() >= 300);
        // An event served only after the pause would give at least 300; one left at -1 never
        // fired.
        QVERIFY2(firedAt >= 40 && firedAt < 300, qPrintable(QString::number(firedAt)));
    }

    void exchangesDoNotNest()
    {
        DeviceExchangeScope outer;
        QVERIFY(DeviceExchangeScope::active());
        QVERIFY_THROWS_EXCEPTION(DriverError, DeviceExchangeScope{});
        // The refused inner scope must not end the exchange that outer still holds.
        QVERIFY(DeviceExchangeScope::active());
    }

    void scopeEndsTheExchange()
    {
        {
            DeviceExchangeScope s;
        }
        QVERIFY(!DeviceExchangeScope::active());
    }
};

QTEST_GUILESS_MAIN(tst_Pause)
#include "tst_Pause.moc"
