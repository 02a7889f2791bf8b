// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>

#include <functional>
#include <map>

namespace kelto::test {

// Debian's chromium without a window, driven over its DevTools protocol on
// loopback: one page, scripts evaluated in it.  Calls can wait for their
// answer (while nothing holds the thread) or hand it to a callback (from
// inside the driver's pauses, where a waiting caller could not return before
// the move that holds the thread has ended).
class HeadlessChromium {
public:
    using Callback = std::function<void(const QJsonObject &result)>;

    HeadlessChromium() = default;
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium &) = delete;
    HeadlessChromium &operator=(const HeadlessChromium &) = delete;

    // Starts the browser with a page showing `url`; the reason when it
    // cannot.
    QString start(const QString &url);

    // The value of a script in the page, waited for.
    QJsonValue evaluate(const QString &script);
    // The same, handed to `done` when it comes.
    void evaluateLater(const QString &script, const std::function<void(const QJsonValue &)> &done);
    // Waits until the script's value is true.
    bool waitUntil(const QString &script, int timeoutMs = 20000);
    // The page shows `url` from now on, once it has loaded.
    bool navigate(const QString &url);

private:
    static QJsonObject evaluation(const QString &script);
    QJsonObject call(const QString &method, const QJsonObject &params, bool inPage = false);
    void send(const QString &method, const QJsonObject &params, Callback done, bool inPage);
    void take(const QString &text);

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_session;
    int m_lastId = 0;
    std::map<int, Callback> m_callbacks;
};

} // namespace kelto::test
