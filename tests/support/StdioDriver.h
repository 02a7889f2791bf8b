// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/StreamReader.h"
#include "indi/XmlElement.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelto::test {

// indi_kelto_focuser (this build's, or `program`) as an INDI server runs
// it: its standard input and output are pipes of this object, its log
// (standard error) is kept apart, its settings are below configHome
// (XDG_CONFIG_HOME).  What it sends is cut into elements as it comes.
// Waits run the event loop.
class StdioDriver {
public:
    explicit StdioDriver(const QString &configHome, const QStringList &args = {},
                         const QString &program = QStringLiteral(KELTO_INDI_DRIVER_PATH));
    ~StdioDriver();
    StdioDriver(const StdioDriver &) = delete;
    StdioDriver &operator=(const StdioDriver &) = delete;

    void setEnvironment(const QString &name, const QString &value);
    bool start();

    // Bytes for the driver's standard input.
    void send(const QByteArray &bytes);
    // As a client asks through the server: one switch On, one number.
    void setSwitch(const QString &property, const QString &element);
    void setNumber(const QString &property, const QString &element, double value);
    // The server lets the driver go.
    void closeInput();

    // Every element the driver has sent so far, in order.
    QList<indi::XmlElement> elements();
    // Everything it sent, as it came, and whether every byte was XML.
    QByteArray output();
    bool outputWellFormed();
    // Waits until `ok` holds for what was sent; false after a long time.
    bool waitFor(const std::function<bool()> &ok);
    bool waitFinished();

    // What the driver now shows of a property: defined (and not deleted
    // since), its last state, the last value of an element.
    bool defined(const QString &property);
    QString state(const QString &property);
    QStringList states(const QString &property);
    std::optional<QString> value(const QString &property, const QString &element);
    QStringList messages();
    // Waits until the property is sent in `state` after the element at
    // `from` (an index into elements()).
    bool waitForState(const QString &property, const QString &state, qsizetype from = 0);

    QString device() const { return m_device; }
    QString log();
    QProcess &process() { return m_process; }

private:
    void take();

    QProcess m_process;
    QString m_program;
    QStringList m_args;
    QString m_device = QStringLiteral("ZEPRA KELTO");
    indi::StreamReader m_reader;
    QByteArray m_output;
    QByteArray m_log;
    QList<indi::XmlElement> m_elements;
};

} // namespace kelto::test
