// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/StreamReader.h"

namespace kelto::indi {

StreamReader::StreamReader(qsizetype maxElementChars, int maxDepth)
    : m_maxElementChars(maxElementChars), m_maxDepth(maxDepth)
{
    // Names such as "a:b" are plain names here; INDI has no namespaces.
    m_reader.setNamespaceProcessing(false);
    // The wrapper is never closed here, so the parser goes on expecting content and takes one
    // top-level element after another.
    m_reader.addData(QByteArrayLiteral("<stream>"));
}

// A non-empty m_error is the failed state itself, so `why` must not be empty.
void StreamReader::fail(const QString &why)
{
    m_error = why;
    m_open.clear();
}

QList<XmlElement> StreamReader::feed(QByteArrayView bytes)
{
    QList<XmlElement> done;
    if (failed())
        return done;
    m_reader.addData(bytes.toByteArray());
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (!m_wrapperOpen) {
                // The reader's own wrapper, not the client's.
                m_wrapperOpen = true;
                m_elementStart = m_reader.characterOffset();
                break;
            }
            if (m_open.size() >= m_maxDepth) {
                fail(QStringLiteral("elements nested deeper than %1").arg(m_maxDepth));
                return done;
            }
            XmlElement e;
            e.tag = m_reader.name().toString();
            for (const QXmlStreamAttribute &a : m_reader.attributes())
                e.attributes.append({a.name().toString(), a.value().toString()});
            m_open.append(std::move(e));
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (m_open.isEmpty()) {
                // Only the client closing the wrapper gets here.
                fail(QStringLiteral("end of an element that was not open"));
                return done;
            }
            XmlElement e = m_open.takeLast();
            if (m_open.isEmpty()) {
                done.append(std::move(e));
                m_elementStart = m_reader.characterOffset();
            } else {
                m_open.last().children.append(std::move(e));
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (!m_open.isEmpty()) {
                m_open.last().text += m_reader.text();
                break;
            }
            // The stream is elements and the blanks between them.  Anything
            // else is another protocol's text: a browser's HTTP request, say,
            // from a web page that wants its body acted on.
            if (!m_reader.isWhitespace()) {
                fail(QStringLiteral("text outside an element: this port speaks INDI XML only"));
                return done;
            }
            break;
        case QXmlStreamReader::DTD:
            // INDI has no use for one, and its entities would let a few
            // bytes of input expand into many.
            fail(QStringLiteral("a document type declaration"));
            return done;
        case QXmlStreamReader::Invalid:
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                fail(m_reader.errorString());
                return done;
            }
            break;
        default: break;
        }
        if (m_reader.characterOffset() - m_elementStart > m_maxElementChars) {
            fail(QStringLiteral("an element longer than %1 characters").arg(m_maxElementChars));
            return done;
        }
    }
    return done;
}

} // namespace kelto::indi
