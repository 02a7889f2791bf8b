// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Trace.h"

#include <QDateTime>

namespace kelto::trace {

Q_LOGGING_CATEGORY(lcDevice, "kelto.trace.device", QtInfoMsg)
Q_LOGGING_CATEGORY(lcClients, "kelto.trace.clients", QtInfoMsg)

namespace {

QLoggingCategory &category(Trace trace)
{
    // The categories are made once and live for the process; switching one
    // is an atomic store Qt's own rules make as well.
    return const_cast<QLoggingCategory &>(trace == Trace::Device ? lcDevice() : lcClients());
}

} // namespace

void setOn(Trace trace, bool on) { category(trace).setEnabled(QtDebugMsg, on); }

bool isOn(Trace trace) { return category(trace).isDebugEnabled(); }

void clientCall(const QString &client, const QString &call, const QString &outcome)
{
    qCDebug(lcClients).noquote() << stamp() << client + QStringLiteral(":") << call << "->" << outcome;
}

// In UTC: the same in every bug report whatever the computer's zone, and no
// zone to look up on the threads that trace.
QString stamp() { return QDateTime::currentDateTimeUtc().time().toString(QStringLiteral("hh:mm:ss.zzz")); }

QString printable(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace kelto::trace
