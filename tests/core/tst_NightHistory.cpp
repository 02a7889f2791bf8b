// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NightHistory.h"

#include <QTest>

using namespace kelto;

namespace {

NightHistory::Sample sampleAt(qint64 timeMs, qint32 position = 0)
{
    return NightHistory::Sample{timeMs, position, 18.5, true};
}

} // namespace

// The night's history stays within its bounds however long the night is.
class tst_NightHistory : public QObject {
    Q_OBJECT

private slots:
    // One sample a second: after more than 12 hours the oldest have gone
    // and no more than 12 hours' worth are kept.
    void keepsTwelveHours()
    {
        NightHistory h;
        const qint64 start = 1'700'000'000'000;
        const int seconds = int(NightHistory::MaxSamples) + 100;
        for (int n = 0; n < seconds; ++n)
            h.add(sampleAt(start + qint64(n) * 1000, n));
        const auto kept = h.samplesAfter(0);
        QCOMPARE(kept.size(), NightHistory::MaxSamples);
        QCOMPARE(kept.front().position, 100);
        QCOMPARE(kept.back().position, seconds - 1);
    }

    // Samples taken more often than once a second are held to the count
    // all the same; a clock set forward drops what it made old.
    void boundedByCountAndAge()
    {
        NightHistory h;
        const qint64 start = 1'700'000'000'000;
        for (std::size_t n = 0; n < NightHistory::MaxSamples + 5000; ++n)
            h.add(sampleAt(start + qint64(n)));
        QCOMPARE(h.samplesAfter(0).size(), NightHistory::MaxSamples);

        for (std::size_t n = 0; n < NightHistory::MaxMarks + 10; ++n)
            h.add(NightHistory::Mark{start + qint64(n), NightHistory::MarkKind::Move, 0, 100});
        QCOMPARE(h.marksAfter(0).size(), NightHistory::MaxMarks);

        h.add(sampleAt(start + NightHistory::SpanMs + 1'000'000, 7));
        h.add(NightHistory::Mark{start + NightHistory::SpanMs + 1'000'000, NightHistory::MarkKind::Compensation, 7, 9});
        QCOMPARE(h.samplesAfter(0).size(), std::size_t(1));
        QCOMPARE(h.marksAfter(0).size(), std::size_t(1));
    }

    // A live chart asks for what came after what it has.
    void after()
    {
        NightHistory h;
        for (qint64 t : {1000, 2000, 3000})
            h.add(sampleAt(t, int(t)));
        h.add(NightHistory::Mark{2500, NightHistory::MarkKind::Move, 2000, 3000});
        QCOMPARE(h.samplesAfter(2000).size(), std::size_t(1));
        QCOMPARE(h.samplesAfter(2000).front().position, 3000);
        QCOMPARE(h.samplesAfter(3000).size(), std::size_t(0));
        QCOMPARE(h.marksAfter(2000).size(), std::size_t(1));
        QCOMPARE(h.marksAfter(2500).size(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(tst_NightHistory)
#include "tst_NightHistory.moc"
