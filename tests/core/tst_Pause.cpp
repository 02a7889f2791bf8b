#include "core/DriverError.h"
#include "core/Pause.h"

#include <QTest>
#include <QTimer>

using namespace kelto;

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

    void exchangesDoNotNest()
    {
        DeviceExchangeScope outer;
        QVERIFY(DeviceExchangeScope::active());
        QVERIFY_THROWS_EXCEPTION(DriverError, DeviceExchangeScope{});
        QVERIFY(DeviceExchangeScope::active());
    }

    void scopeEndsTheExchange()
    {
        { DeviceExchangeScope s; }
        QVERIFY(!DeviceExchangeScope::active());
    }
};

QTEST_GUILESS_MAIN(tst_Pause)
#include "tst_Pause.moc"
