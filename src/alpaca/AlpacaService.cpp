// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"

#include "alpaca/AlpacaEndpoint.h"
#include "alpaca/AlpacaLog.h"
#include "alpaca/AlpacaSettings.h"
#include "core/DriverState.h"
#include "core/PollTimer.h"
#include "platform/ServerThread.h"

#include <QTimer>

namespace kelto::alpaca {

AlpacaService::AlpacaService(DriverState &state, ClientHost &host, Profile &profile, QString settingsFile,
                             QObject *parent)
    : QObject(parent), m_state(state), m_profile(profile), m_settingsFile(std::move(settingsFile)),
      m_board(state), m_queue(m_board), m_calls(state, host), m_pageSetup(state, profile),
      m_history(state.history), m_messages(state.messageLog),
      m_thread(std::make_unique<ServerThread>(QStringLiteral("Alpaca interface")))
{
}

// The network side goes first, while nothing runs on the driver's thread
// that could hand it an outcome; the calls not made yet go with the queue.
AlpacaService::~AlpacaService()
{
    m_thread->call([this] { delete m_endpoint; });
    m_endpoint = nullptr;
    m_thread.reset();
}

bool AlpacaService::start(const AlpacaSettings &settings)
{
    QStringList warnings;
    m_uniqueId = alpacaUniqueId(m_profile, warnings);
    for (const QString &w : warnings)
        qCWarning(lcAlpaca).noquote() << w;

    m_board.publish();
    if (!m_endpoint) {
        const Dispatcher::Identity identity{m_uniqueId, m_settingsFile, QString()};
        m_endpoint = m_thread->call([this, identity] { return new AlpacaEndpoint(*this, identity); });
    }
    m_error = m_thread->call([this, &settings] { return m_endpoint->start(settings, m_limits); });
    m_port = m_thread->call([this] { return m_endpoint->port(); });
    m_discoveryPort = m_thread->call([this] { return m_endpoint->discoveryPort(); });
    return m_error.isEmpty();
}

int AlpacaService::openConnections() const
{
    AlpacaEndpoint *endpoint = m_endpoint;
    return endpoint ? m_thread->call([endpoint] { return endpoint->openConnections(); }) : 0;
}

StateSnapshot AlpacaService::state() { return m_board.read(); }

void AlpacaService::log(traffic::Notes notes)
{
    // Handed over at once, not with the queue's item: a line the driver's
    // thread writes before the item comes round writes these first.
    traffic::handOver(m_state, std::move(notes));
    m_queue.post([this] { traffic::writeHandedOver(m_state); });
}

void AlpacaService::setup(const SetupCall &call, std::function<void(const SetupAnswer &)> done)
{
    m_queue.post([this, call, done = std::move(done)] { answerSetup(call, done); });
}

// On the driver's thread.
void AlpacaService::answerSetup(const SetupCall &call, const std::function<void(const SetupAnswer &)> &done)
{
    if (m_pageSetup.mustWait(call)) {
        QTimer::singleShot(PollIntervalMs, this, [this, call, done] { answerSetup(call, done); });
        return;
    }
    const SetupAnswer answer = m_pageSetup.answer(call);
    m_board.publish();
    m_thread->post([done, answer] { done(answer); });
}

void AlpacaService::call(const Member &member, quint32 client, const Arguments &args,
                         std::function<void(const CallOutcome &)> done)
{
    m_queue.post([this, &member, client, args, done = std::move(done)] {
        m_calls.call(member, client, args, [this, done](const CallOutcome &outcome) {
            // What the call did is on the board before the client hears of it.
            m_board.publish();
            m_thread->post([done, outcome] { done(outcome); });
        });
    });
}

} // namespace kelto::alpaca
