// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverState.h"
#include "core/TrafficLog.h"
#include "support/WindowSet.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmShowT.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kelto;

namespace {

// Checks a log window through its text calls, its buttons and its size, and then through the
// traffic functions that write to it by way of DriverState. The operation tables are played by
// run() on a new window for each row, and the whole log is compared afterwards. Most tests call
// the window directly; closingEndsLogging and categories first store it in g_oTrafficWindow,
// because the traffic functions find their window there.
const QString CrLf = QStringLiteral("\r\n");

// One operation on the window: "S:text" TrafficStart, "C:text" TrafficChar,
// "E:text" TrafficEnd, "L:text" TrafficLine, "clear" and "disable" click
// the buttons.
void run(frmShowT &w, const QString &op)
{
    // The two button words are tested before the letter switch, since they have no colon and no
    // text to cut off.
    if (op == QLatin1String("clear"))
        return w.cmdClear->click();
    if (op == QLatin1String("disable"))
        return w.cmdDisable->click();
    // Skips the letter and the colon, so "E:" passes an empty text.
    const QString text = op.mid(2);
    switch (op.at(0).toLatin1()) {
    case 'S': return w.TrafficStart(text);
    case 'C': return w.TrafficChar(text);
    case 'E': return w.TrafficEnd(text);
    case 'L': return w.TrafficLine(text);
    }
    // QFAIL returns from this helper only: the row is marked as failed, but the loop in
    // appending() goes on with the next operation.
    QFAIL(qPrintable(QStringLiteral("unknown operation ") + op));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after.
class tst_TrafficWindow : public QObject {
    Q_OBJECT
private slots:
    void designState()
    {
        DriverState s;
        frmShowT w(s);
        QCOMPARE(w.windowTitle(), QStringLiteral("ASCOM API Traffic"));
        QVERIFY(w.windowFlags().testFlag(Qt::Tool));
        // Closing such a window makes Qt delete it, so a test may keep it on the stack only if it
        // never closes it.
        QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(w.txtTraffic->isReadOnly());
        QVERIFY(w.txtTraffic->font().fixedPitch());
        QCOMPARE(w.txtTraffic->y(), 56); // 840 twips
        QCOMPARE(w.cmdDisable->text(), QStringLiteral("Disable"));
        QCOMPARE(w.cmdClear->text(), QStringLiteral("Clear"));
        const QList<std::tuple<QCheckBox *, QString, bool>> boxes{
            {w.chkMove, QStringLiteral("Move / Halt"), true},
            {w.chkMoving, QStringLiteral("IsMoving"), false},
            {w.chkTemp, QStringLiteral("Temp Related"), false},
            {w.chkOther, QStringLiteral("Other Calls"), false},
        };
        for (const auto &[box, caption, ticked] : boxes) {
            QCOMPARE(box->text(), caption);
            QCOMPARE(box->isChecked(), ticked);
        }
        QVERIFY(w.logText().isEmpty());
    }

    void appending_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("log");

        // An end is joined on without a separator, so the space before "(done)" comes from the
        // operation itself. A char on an open line does get a space, as in "A x y".
        QTest::newRow("start and end make one line") << QStringList{"S:Halt", "E: (done)"} << "Halt (done)\r\n";
        QTest::newRow("second start opens a new line") << QStringList{"S:A", "S:B"} << "A\r\nB";
        QTest::newRow("char on a fresh window") << QStringList{"C:x"} << "x";
        QTest::newRow("char after clear") << QStringList{"S:A", "clear", "C:x"} << "x";
        QTest::newRow("char after end") << QStringList{"S:A", "E:!", "C:x"} << "A!\r\nx";
        QTest::newRow("char after start") << QStringList{"S:A", "C:x", "C:y"} << "A x y";
        QTest::newRow("end without start") << QStringList{"E:A"} << "A\r\n";
        QTest::newRow("line after an open line") << QStringList{"S:A", "L:B"} << "A\r\nB\r\n";
        QTest::newRow("line after a line") << QStringList{"L:A", "L:B", "S:C"} << "A\r\nB\r\nC";
        // Had the paused "E:e" been taken as ending the line, the last char would follow a line
        // break instead of giving "A x".
        QTest::newRow("paused calls leave no trace, open line stays open")
            << QStringList{"S:A", "disable", "S:B", "C:c", "E:e", "L:l", "disable", "C:x"} << "A x";
        QTest::newRow("paused calls leave no trace, ended line stays ended")
            << QStringList{"L:A", "disable", "S:B", "C:c", "disable", "C:x"} << "A\r\nx";
        // Clearing also forgets the open line: x arrives without a leading space.
        QTest::newRow("clear works while paused")
            << QStringList{"S:A", "disable", "clear", "disable", "C:x"} << "x";

        const QString a1998(1998, QLatin1Char('a'));
        // The first line fills 2000 characters, 1998 plus CR and LF. "b" with its line end adds 3,
        // so 3 leave at the front and 1995 a's remain.
        QTest::newRow("oldest text dropped beyond 2000")
            << QStringList{"L:" + a1998, "L:b"} << QString(1995, QLatin1Char('a')) + "\r\nb\r\n";
        QTest::newRow("exactly 2000 kept whole")
            << QStringList{"S:" + a1998, "E:"} << a1998 + CrLf;
        const QString b1999(1999, QLatin1Char('b'));
        // The empty line leaves CR LF, and 1999 more make 2001. Only the CR is dropped, so the log
        // begins with a lone LF.
        QTest::newRow("cut between carriage return and line feed")
            << QStringList{"L:", "S:" + b1999} << "\n" + b1999;
        // clang-format on
    }

    void appending()
    {
        QFETCH(QStringList, ops);
        QFETCH(QString, log);
        DriverState s;
        frmShowT w(s);
        for (const QString &op : ops)
            run(w, op);
        QCOMPARE(w.logText(), log);
        QVERIFY(w.txtTraffic->textCursor().atEnd());
        // The text box reports line breaks as a single LF, so the expected log is converted on a
        // copy before comparing.
        QCOMPARE(w.txtTraffic->toPlainText(), QString(log).replace(CrLf, QStringLiteral("\n")));
    }

    void disableButtonCaptionAndLogKept()
    {
        DriverState s;
        frmShowT w(s);
        w.TrafficLine(QStringLiteral("kept"));
        w.cmdDisable->click();
        // The caption names what the next click will do, not the present state.
        QCOMPARE(w.cmdDisable->text(), QStringLiteral("Enable"));
        QCOMPARE(w.logText(), QStringLiteral("kept\r\n"));
        w.cmdDisable->click();
        QCOMPARE(w.cmdDisable->text(), QStringLiteral("Disable"));
    }

    void resizeRules()
    {
        DriverState s;
        frmShowT w(s);
        // 15 twips make one pixel here: 1425 / 15 = 95.
        w.TextOffset(1425); // 95 px
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        w.resize(500, 400);
        // The width stays fixed whatever is asked for; only the height follows.
        QCOMPARE(w.width(), 361); // 5415 twips
        QCOMPARE(w.height(), 400);
        QCOMPARE(w.txtTraffic->height(), 400 - 95);

        w.resize(361, 50);
        // (1425 + 400) / 15 = 121.67, rounded to 122, is the least height, which leaves 27 pixels
        // for the text.
        QCOMPARE(w.height(), 122); // offset + 400 twips
        QCOMPARE(w.txtTraffic->height(), 122 - 95);

        w.resize(361, 150);
        // A height of 150 was allowed under the old offset. The new minimum is 3400 / 15, rounded
        // to 227, so setting the offset must itself enlarge the window.
        w.TextOffset(3000); // 200 px; the window is too low for it now
        QCOMPARE(w.height(), 227);
        QCOMPARE(w.txtTraffic->height(), 27);
    }

    void closingEndsLogging()
    {
        DriverState s;
        // Created with new because closing it hands its deletion to Qt.
        auto *w = new frmShowT(s);
        s.g_oTrafficWindow = w;
        QPointer<frmShowT> watcher(w);
        w->show();
        traffic::line(s, traffic::Category::Always, QStringLiteral("before"));
        QCOMPARE(w->logText(), QStringLiteral("before\r\n"));

        QVERIFY(w->close());
        // Checked before the event loop runs again: the state must let go of the window on
        // closing, not only when it is destroyed.
        QVERIFY(!trafficWindowOf(s));
        QVERIFY(!traffic::enabled(s, traffic::Category::Always));
        traffic::start(s, traffic::Category::Always, QStringLiteral("after"));
        // The deletion is deferred, so the closed window may still exist here, and its log must
        // not have grown.
        if (watcher)
            QCOMPARE(watcher->logText(), QStringLiteral("before\r\n"));
        // Keeps processing events until the deferred deletion has happened; the start after it
        // then shows that no pointer to the destroyed window is used.
        QTRY_VERIFY(watcher.isNull());
        traffic::start(s, traffic::Category::Always, QStringLiteral("after"));
    }

    void categories_data()
    {
        // clang-format off
        QTest::addColumn<int>("category");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<bool>("logged");

        using C = traffic::Category;
        const QStringList design{"chkMove"};
        QTest::newRow("Move, design boxes") << int(C::Move) << design << true;
        QTest::newRow("Moving, design boxes") << int(C::Moving) << design << false;
        QTest::newRow("Temp, design boxes") << int(C::Temp) << design << false;
        QTest::newRow("Other, design boxes") << int(C::Other) << design << false;
        // Ticks all the other boxes, so a Move call let through by the wrong box would show up.
        QTest::newRow("Move unticked") << int(C::Move) << QStringList{"chkMoving", "chkTemp", "chkOther"} << false;
        QTest::newRow("Moving ticked") << int(C::Moving) << QStringList{"chkMoving"} << true;
        QTest::newRow("Temp ticked") << int(C::Temp) << QStringList{"chkTemp"} << true;
        QTest::newRow("Other ticked") << int(C::Other) << QStringList{"chkOther"} << true;
        QTest::newRow("Always, no box ticked") << int(C::Always) << QStringList{} << true;
        // clang-format on
    }

    void categories()
    {
        QFETCH(int, category);
        QFETCH(QStringList, ticked);
        QFETCH(bool, logged);
        DriverState s;
        frmShowT w(s);
        s.g_oTrafficWindow = &w;
        // Sets every box both ways, since chkMove starts out ticked and would otherwise stay so in
        // rows that leave it out.
        for (QCheckBox *box : {w.chkMove, w.chkMoving, w.chkTemp, w.chkOther})
            box->setChecked(ticked.contains(box->objectName()));

        const auto c = traffic::Category(category);
        QCOMPARE(traffic::enabled(s, c), logged);
        traffic::start(s, c, QStringLiteral("A"));
        traffic::addChar(s, c, QStringLiteral("b"));
        traffic::end(s, c, QStringLiteral("!"));
        traffic::line(s, c, QStringLiteral("L"));
        // "A" and "b" give "A b", the end makes it "A b!" with a line break, and "L" adds a line
        // of its own. A category that is off must leave the log empty after all four calls.
        QCOMPARE(w.logText(), logged ? QStringLiteral("A b!\r\nL\r\n") : QString());
    }
};

QTEST_MAIN(tst_TrafficWindow)
#include "tst_TrafficWindow.moc"
