// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/XmlElement.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

namespace kelto::indi {

// Cuts the bytes a client sends into the stream's top-level elements, as
// they arrive: one element may come in many pieces, one piece may hold many
// elements.  The stream has no root element of its own, so the reader is
// given one before the first byte.
//
// Limits keep a client from growing the driver's memory: a top-level
// element (or the text between two) longer than maxElementChars, or nested
// deeper than maxDepth, ends the stream as malformed XML does, and so does a
// document type declaration (whose entities could expand a few bytes into
// many).  So does text outside an element other than blanks: the stream is
// XML only, and what a browser sends (an HTTP request whose body is an
// element) must not have its element acted on.  Once failed, the reader
// takes nothing more; error() says why.
class StreamReader {
public:
    static constexpr qsizetype DefaultMaxElementChars = 64 * 1024;
    static constexpr int DefaultMaxDepth = 8;

    explicit StreamReader(qsizetype maxElementChars = DefaultMaxElementChars, int maxDepth = DefaultMaxDepth);

    // The elements completed by these bytes, in order.
    QList<XmlElement> feed(QByteArrayView bytes);

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void fail(const QString &why);

    QXmlStreamReader m_reader;
    qsizetype m_maxElementChars;
    int m_maxDepth;
    // The elements open now, outermost first; the first is the top-level one.
    QList<XmlElement> m_open;
    // Where the current top-level element (or the text before it) began.
    qint64 m_elementStart = 0;
    bool m_wrapperOpen = false;
    QString m_error;
};

} // namespace kelto::indi
