// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ServerThread.h"

#include "core/ThreadMailbox.h"

namespace kelto {

// Runs posted functions on a separate Qt thread through a ThreadMailbox living there. The object
// and its posters share one Door, which holds the pointer to that mailbox. The destructor clears
// the pointer before it stops the thread, so later posts are dropped.
ServerThread::ServerThread(const QString &name) : m_door(std::make_shared<Door>())
{
    auto *mailbox = new ThreadMailbox;
    m_door->mailbox = mailbox;
    m_thread.setObjectName(name);
    mailbox->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, mailbox, &QObject::deleteLater);
    m_thread.start();
}

ServerThread::~ServerThread()
{
    {
        const std::lock_guard lock(m_door->mutex);
        m_door->mailbox = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
}

void ServerThread::Door::post(std::function<void()> work)
{
    // Held during the whole post, so the destructor cannot clear the pointer and end the thread
    // halfway through.
    const std::lock_guard lock(mutex);
    if (mailbox)
        mailbox->post(std::move(work));
}

void ServerThread::post(std::function<void()> work) { m_door->post(std::move(work)); }

std::function<void(std::function<void()>)> ServerThread::poster() const
{
    return [door = m_door](std::function<void()> work) { door->post(std::move(work)); };
}

} // namespace kelto
