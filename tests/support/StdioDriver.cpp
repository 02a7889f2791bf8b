// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/StdioDriver.h"

#include <QProcessEnvironment>
#include <QTest>

namespace kelto::test {

namespace {

// Tells a wait that will never end from a slow one.
constexpr int Never = 30000;

// The suffix covers definitions and updates of every vector kind, such as defNumberVector and
// setSwitchVector.
bool isVector(const indi::XmlElement &e, const QString &property)
{
    return e.tag.endsWith(u"Vector") && e.attribute(u"name") == property;
}

} // namespace

StdioDriver::StdioDriver(const QString &configHome, const QStringList &args, const QString &program)
    : m_program(program), m_args(args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // An INDI server on a desktop passes its display and its platform on:
    // the driver shows no window all the same (were it to try, it would
    // find no such display).
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":no-such-display"));
    // A value inherited from the test's own environment would otherwise reach the driver;
    // setEnvironment() can put one in on purpose.
    env.remove(QStringLiteral("INDIDEV"));
    m_process.setProcessEnvironment(env);
    // Keeps log text on standard error out of the XML on standard output.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

StdioDriver::~StdioDriver()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Has to be called before start(), as a running process keeps the environment it was given.
// Setting INDIDEV also changes the device name that setSwitch() and setNumber() address.
void StdioDriver::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(name, value);
    m_process.setProcessEnvironment(env);
    if (name == u"INDIDEV")
        m_device = value;
}

bool StdioDriver::start()
{
    m_process.start(m_program, m_args);
    return m_process.waitForStarted(10000);
}

void StdioDriver::send(const QByteArray &bytes) { m_process.write(bytes); }

void StdioDriver::setSwitch(const QString &property, const QString &element)
{
    send(QStringLiteral("<newSwitchVector device='%1' name='%2'><oneSwitch name='%3'>On</oneSwitch>"
                        "</newSwitchVector>\n")
             .arg(m_device, property, element)
             .toUtf8());
}

void StdioDriver::setNumber(const QString &property, const QString &element, double value)
{
    send(QStringLiteral("<newNumberVector device='%1' name='%2'><oneNumber name='%3'>%4</oneNumber>"
                        "</newNumberVector>\n")
             .arg(m_device, property, element)
             .arg(value)
             .toUtf8());
}

// The driver sees the end of its input once the bytes already queued have been written.
void StdioDriver::closeInput() { m_process.closeWriteChannel(); }

// Reading empties the process's buffers, so this is the one place that does it, and it keeps the
// raw bytes, the parsed elements and the log in step. Elements are only appended, so a count noted
// earlier stays valid as the `from` of waitForState().
void StdioDriver::take()
{
    const QByteArray bytes = m_process.readAllStandardOutput();
    m_output += bytes;
    m_elements += m_reader.feed(bytes);
    m_log += m_process.readAllStandardError();
}

QList<indi::XmlElement> StdioDriver::elements()
{
    take();
    return m_elements;
}

QByteArray StdioDriver::output()
{
    take();
    return m_output;
}

bool StdioDriver::outputWellFormed()
{
    take();
    return !m_reader.failed();
}

bool StdioDriver::waitFor(const std::function<bool()> &ok)
{
    return QTest::qWaitFor(
        [&] {
            // Runs before each test of the condition, so ok() may look at m_elements directly.
            take();
            return ok();
        },
        Never);
}

bool StdioDriver::waitFinished()
{
    // waitForFinished() returns false for a process that has already ended, hence the state test
    // before it.
    const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(Never);
    // Collects what the driver wrote just before it ended.
    take();
    return finished;
}

bool StdioDriver::defined(const QString &property)
{
    bool known = false;
    // Replays the elements in order, so the last word counts: defined, deleted and defined again
    // gives true. A delProperty without a name removes every property.
    for (const indi::XmlElement &e : elements()) {
        if (e.tag.startsWith(u"def") && isVector(e, property))
            known = true;
        else if (e.tag == u"delProperty" && (e.attribute(u"name") == property || e.attribute(u"name").isEmpty()))
            known = false;
    }
    return known;
}

QStringList StdioDriver::states(const QString &property)
{
    QStringList list;
    for (const indi::XmlElement &e : elements())
        if (isVector(e, property))
            list << e.attribute(u"state");
    return list;
}

// Before the first vector the index is -1, for which value() returns an empty string.
QString StdioDriver::state(const QString &property) { return states(property).value(states(property).size() - 1); }

std::optional<QString> StdioDriver::value(const QString &property, const QString &element)
{
    // Later vectors overwrite earlier ones, so the newest value wins. No value at all stays
    // distinct from an empty one.
    std::optional<QString> found;
    for (const indi::XmlElement &e : elements())
        if (isVector(e, property))
            for (const indi::XmlElement &child : e.children)
                if (child.attribute(u"name") == element)
                    found = child.text.trimmed();
    return found;
}

QStringList StdioDriver::messages()
{
    QStringList list;
    for (const indi::XmlElement &e : elements())
        if (e.tag == u"message")
            list << e.attribute(u"message");
    return list;
}

bool StdioDriver::waitForState(const QString &property, const QString &state, qsizetype from)
{
    return waitFor([&] {
        const QList<indi::XmlElement> all = m_elements;
        // `from` counts elements, not bytes; pass the size of elements() taken before the command
        // so that older states do not match.
        for (qsizetype i = from; i < all.size(); ++i)
            if (isVector(all[i], property) && all[i].attribute(u"state") == state)
                return true;
        return false;
    });
}

QString StdioDriver::log()
{
    take();
    return QString::fromLocal8Bit(m_log);
}

} // namespace kelto::test
