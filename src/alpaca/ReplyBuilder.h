// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace kelto::alpaca {

struct TransactionIds {
    quint32 client = 0; // echoed from the request, 0 when it had none
    quint32 server = 0;
};

// The JSON body every understood request gets:
//   {"ClientTransactionID":7,"ErrorMessage":"","ErrorNumber":0,
//    "ServerTransactionID":12,"Value":1234}
// An undefined value leaves "Value" out (members without a result).
QByteArray jsonReply(const TransactionIds &ids, const QJsonValue &value, int errorNumber = 0,
                     const QString &errorMessage = QString());

// ServerTransactionID: from 1, one up per answer, 0 skipped when the 32-bit
// count wraps (0 reads as "none" to clients).
class TransactionCounter {
public:
    quint32 next()
    {
        if (++m_last == 0)
            m_last = 1;
        return m_last;
    }

private:
    quint32 m_last = 0;
};

} // namespace kelto::alpaca
