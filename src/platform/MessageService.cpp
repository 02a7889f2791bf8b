// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MessageService.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMessageBox>

namespace kelto {

MessageService::Mode MessageService::modeForPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ? Mode::Log
                                                                                          : Mode::Interactive;
}

void MessageService::show(const QString &text, const QString &title, Icon icon)
{
    // In the log with a display too: the journal of a bug report holds what
    // the operator was told.
    qWarning().noquote() << "Message:" << text;
    if (m_mode == Mode::Interactive)
        present(text, title, icon);
}

void MessageService::showBeforeExit(const QString &text)
{
    if (m_mode == Mode::Log) {
        show(text);
        return;
    }
    qWarning().noquote() << "Message:" << text;
    const QPointer<QMessageBox> box = present(text, QString(), Icon::None);
    QEventLoop closed;
    QObject::connect(box, &QObject::destroyed, &closed, &QEventLoop::quit);
    if (box)
        closed.exec();
}

QMessageBox *MessageService::present(const QString &text, const QString &title, Icon icon)
{
    const QString caption = title.isEmpty() ? AppTitle : title;
    // A box shown while a modal dialog is in use must belong to it, or the
    // dialog would block its OK button; it then also keeps the operator
    // from editing the dialog until the message is read.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = m_owner;
    const bool ownedByDialog = owner != nullptr;
    if (!owner)
        owner = QApplication::activeWindow();
    auto *box = new QMessageBox(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text,
                                QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown, not run: a box waits for someone to click it, and neither the
    // poll cycle nor a client's call may wait with it (at a telescope
    // computer nobody may be there for hours).
    box->setWindowModality(ownedByDialog ? Qt::WindowModal : Qt::NonModal);
    // The hand box may float above everything; the message must not hide
    // behind it.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->show();
    // Boxes shown together (the rejections of one setup OK) would open on
    // the same spot, the newest hiding the others: each opens below and to
    // the right of the last one still open, its caption clear of it.
    m_open.removeIf([](const QPointer<QMessageBox> &open) { return !open || !open->isVisible(); });
    if (!m_open.isEmpty()) {
        const int step = 2 * box->fontMetrics().height();
        box->move(m_open.last()->pos() + QPoint(step, step));
    }
    m_open.append(box);
    box->raise();
    return box;
}

} // namespace kelto
