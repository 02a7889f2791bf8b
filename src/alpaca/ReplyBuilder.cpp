// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ReplyBuilder.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kelto::alpaca {

// Wraps a result or an error in the JSON envelope with both transaction ids, which are widened to
// qint64 so that ids above 2147483647 stay positive.
QByteArray jsonReply(const TransactionIds &ids, const QJsonValue &value, int errorNumber, const QString &errorMessage)
{
    QJsonObject reply{
        {QStringLiteral("ClientTransactionID"), qint64(ids.client)},
        {QStringLiteral("ServerTransactionID"), qint64(ids.server)},
        {QStringLiteral("ErrorNumber"), errorNumber},
        {QStringLiteral("ErrorMessage"), errorMessage},
    };
    // Null is not undefined: it still appears as "Value":null.
    if (!value.isUndefined())
        reply.insert(QStringLiteral("Value"), value);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace kelto::alpaca
