// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ServerThread.h"

#include "core/ThreadMailbox.h"

namespace kelto {

ServerThread::ServerThread(const QString &name) : m_mailbox(new ThreadMailbox)
{
    m_thread.setObjectName(name);
    m_mailbox->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_mailbox, &QObject::deleteLater);
    m_thread.start();
}

ServerThread::~ServerThread()
{
    m_thread.quit();
    m_thread.wait();
}

void ServerThread::post(std::function<void()> work) { m_mailbox->post(std::move(work)); }

} // namespace kelto
