// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SerialDeviceList.h"
#include "support/ProgramRun.h"

#include <QTest>

using namespace kelto;
using namespace kelto::test;

// The informational flags of both programs, run as a user would run them
// over SSH: no display, no platform chosen.
class tst_ProgramFlags : public QObject {
    Q_OBJECT
private slots:
    // Each row names a program, its arguments and the pieces of text it must print. The paths and
    // the version text come from macros set at build time.
    void answersWithoutADisplay_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("printed"); // on standard output, in this order

        const QString driver = QStringLiteral(KELTO_DRIVER_PATH);
        const QString sim = QStringLiteral(KELTO_SIM_PATH);
        const QStringList driverVersion{QStringLiteral("kelto-focuser " KELTO_VERSION_TEXT "\n"),
                                        QStringLiteral("License GPL-3.0-or-later")};
        // Listed in the order in which the help must show them, because the test searches forward
        // only.
        const QStringList driverFlags{"--embedding", "--port-map <N=PATH>", "--alpaca-bind <ADDR>",
                                      "--alpaca-port <N>", "--allow-remote-setup", "--list-ports"};

        QTest::newRow("driver --help") << driver << QStringList{"--help"} << QStringList{"Usage: "} + driverFlags;
        QTest::newRow("driver -h") << driver << QStringList{"-h"} << driverFlags;
        QTest::newRow("driver --version") << driver << QStringList{"--version"} << driverVersion;
        // Asks for a platform that needs a display. The version must still be printed, so the
        // answer cannot depend on that platform starting.
        QTest::newRow("driver -v after a Qt flag")
            << driver << QStringList{"-platform", "xcb", "-v"} << driverVersion;
        // Qt's own flags need the application object, which then runs offscreen.
        QTest::newRow("driver --help-all")
            << driver << QStringList{"--help-all"} << QStringList{"--list-ports", "-platform"};
        QTest::newRow("simulator --help")
            << sim << QStringList{"--help"} << QStringList{"Usage: ", "--model", "--link", "--speed"};
        QTest::newRow("simulator --version")
            << sim << QStringList{"--version"} << QStringList{QStringLiteral("kelto-sim " KELTO_VERSION_TEXT "\n")};
        // clang-format on
    }
    void answersWithoutADisplay()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, printed);

        // The result keeps the two output streams apart, which lets the checks below tell the
        // answer from diagnostics.
        const ProgramResult result = runProgram(program, arguments);
        QVERIFY2(result.finished, "still running");
        QCOMPARE(result.exitCode, 0);
        // The search resumes at the previous hit, so a text found only further up counts as
        // missing. That enforces the order of the list.
        qsizetype from = 0;
        for (const QString &text : printed) {
            from = result.out.indexOf(text, from);
            QVERIFY2(from >= 0, qPrintable(text + " not in:\n" + result.out));
        }
        // A single expected text has to be the complete output, so the simulator's version line
        // must stand alone. With several texts, other output may lie between them.
        if (printed.size() == 1)
            QCOMPARE(result.out, printed.first());
        // Asking for information must not produce the notice about a missing display.
        QVERIFY2(!result.err.contains("running headless"), qPrintable(result.err));
    }

    // The same list, in the same order, as the setup dialog offers.
    void listPortsPrintsTheDevicesPresent()
    {
        const ProgramResult result = runProgram(QStringLiteral(KELTO_DRIVER_PATH), {"--list-ports"});
        QVERIFY2(result.finished, "still running");
        QCOMPARE(result.exitCode, 0);
        // The expected list is computed in the test process with the driver's own class, so the
        // test works with whatever devices the machine has.
        const QStringList present = SerialDeviceList().present();
        // Without a device standard output stays empty and the explanation goes to the error
        // stream. The exit code is 0 in both cases, so a script can read the list without
        // filtering.
        QCOMPARE(result.out, present.isEmpty() ? QString() : present.join('\n') + '\n');
        QCOMPARE(result.err.contains("no serial device is present"), present.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ProgramFlags)
#include "tst_ProgramFlags.moc"
