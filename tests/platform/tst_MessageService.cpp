// SPDX-License-Identifier: GPL-3.0-or-later
// Messages are shown, never waited on: a box with nobody at the computer
// must not hold the poll cycle or a client's call.  Only the last word of a
// process that cannot start waits for the operator.  A box shown while a
// dialog is in use belongs to it, so the operator can close the box and go
// on with the dialog.

#include "app/MessageRelay.h"
#include "platform/MessageService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace kelto;

namespace {

QList<QMessageBox *> boxes()
{
    QList<QMessageBox *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            found << box;
    return found;
}

// As the operator clicks: a window blocked by a modal dialog would not get it.
void clickOk(QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); }

} // namespace

class tst_MessageService : public QObject {
    Q_OBJECT

private slots:
    // The box is shown, and the text logged as a warning as well, so that
    // the journal of a bug report holds what the operator was told.
    void showReturnsAtOnce()
    {
        MessageService messages(MessageService::Mode::Interactive);
        QTest::ignoreMessage(QtWarningMsg, "Message: Could not open ZEPRA KELTO serial on Comm Port = 2");
        messages.show(QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2"));
        // Back here with the box still up: nobody has clicked it.
        QCOMPARE(boxes().size(), 1);
        QMessageBox *box = boxes().first();
        QCOMPARE(box->text(), QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2"));
        QCOMPARE(box->windowTitle(), QStringLiteral("ZEPRA_KELTO"));
        QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
        clickOk(box);
        QTRY_VERIFY(boxes().isEmpty());
    }

    // A process that cannot start tells why and ends: with a display it
    // waits until the box has been read, or the box would go with it unseen.
    void lastWordWaitsForTheOperator()
    {
        MessageService messages(MessageService::Mode::Interactive);
        QString seen;
        QTimer::singleShot(0, [&seen] {
            QTRY_COMPARE(boxes().size(), 1);
            seen = boxes().first()->text();
            clickOk(boxes().first());
        });
        QTest::ignoreMessage(QtWarningMsg, "Message: Another kelto-focuser (PID 4242) is already running");
        messages.showBeforeExit(QStringLiteral("Another kelto-focuser (PID 4242) is already running"));
        QCOMPARE(seen, QStringLiteral("Another kelto-focuser (PID 4242) is already running"));
        QTRY_VERIFY(boxes().isEmpty());
    }

    // Inside a modal dialog, and between two showings of it, the box is the
    // dialog's and takes the operator's click; so it is with the relay that
    // lets the INDI clients read the messages in front of the service, as
    // the program runs it.
    void boxesBelongToTheDialogInUse_data()
    {
        // clang-format off
        QTest::addColumn<bool>("whileShown");
        QTest::addColumn<bool>("relayed");
        QTest::newRow("while the dialog is shown") << true << false;
        QTest::newRow("between two showings") << false << false;
        QTest::newRow("while the dialog is shown, relayed") << true << true;
        QTest::newRow("between two showings, relayed") << false << true;
        // clang-format on
    }
    void boxesBelongToTheDialogInUse()
    {
        QFETCH(bool, whileShown);
        QFETCH(bool, relayed);
        MessageService service(MessageService::Mode::Interactive);
        MessageRelay relay(service);
        QStringList toClients;
        relay.relayTo([&toClients](const QString &text) { toClients << text; });
        Messages &messages = relayed ? static_cast<Messages &>(relay) : service;
        QDialog dialog;
        const MessageOwner owner(&messages, &dialog);
        if (!whileShown)
            messages.show(QStringLiteral("invalid input in Maximum Position"));
        QMessageBox *seen = nullptr;
        bool closed = false;
        QTimer::singleShot(0, &dialog, [&] {
            if (whileShown)
                messages.show(QStringLiteral("invalid input in Maximum Position"));
            QTRY_COMPARE(boxes().size(), 1);
            seen = boxes().first();
            clickOk(seen);
            QTRY_VERIFY(boxes().isEmpty());
            closed = true;
            dialog.reject();
        });
        if (!whileShown)
            QCOMPARE(boxes().first()->parentWidget(), &dialog);
        dialog.exec();
        QVERIFY(closed);
        QCOMPARE(toClients, relayed ? QStringList{QStringLiteral("invalid input in Maximum Position")} : QStringList());
    }
};

QTEST_MAIN(tst_MessageService)
#include "tst_MessageService.moc"
