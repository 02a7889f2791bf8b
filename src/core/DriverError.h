// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kelto {

// The driver's one error convention: a number, a source and a description,
// the form clients receive errors in.  Device procedures throw it where they
// fail; every entry point of the event loop (a timer
// tick, a window event, a client call) catches it, so it never crosses Qt.
class DriverError : public std::exception {
public:
    DriverError(qint32 number, QString source, QString description)
        : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
          m_what(m_description.toStdString())
    {
    }

    qint32 number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

    // The operator has been told of this failure already (a message was
    // shown where it happened), so whoever catches it further up must not
    // tell them again.
    bool operatorTold() const { return m_operatorTold; }
    DriverError told() const
    {
        DriverError e = *this;
        e.m_operatorTold = true;
        return e;
    }

    // What the operator is told when this failure loses the link, in place
    // of the text of the procedure it ends, with the description on a line
    // of its own: a reply the device gave is named, not taken for a port
    // that would not open.  Empty: the procedure's text.
    const QString &linkFailureText() const { return m_linkFailureText; }
    DriverError withLinkFailureText(QString linkFailureText) const
    {
        DriverError e = *this;
        e.m_linkFailureText = std::move(linkFailureText);
        return e;
    }

private:
    qint32 m_number;
    QString m_source;
    QString m_description;
    std::string m_what;
    bool m_operatorTold = false;
    QString m_linkFailureText;
};

// Error numbers the driver raises to clients (the COM form of the ASCOM codes).
namespace errors {
inline constexpr qint32 NotImplemented = qint32(0x80040400);
inline constexpr qint32 NotConnected = qint32(0x80040402);
inline constexpr qint32 MoveDuringTempComp = qint32(0x80040403);
inline constexpr qint32 OutOfRange = qint32(0x80040405);
// The COM form of the standard's "invalid operation": a move asked for while
// one is under way.
inline constexpr qint32 MoveWhileMoving = qint32(0x8004040B);

// Our own platform services (no ASCOM number exists for them): driver range.
inline constexpr qint32 SerialTimeout = qint32(0x80040501);
inline constexpr qint32 SerialOpenFailed = qint32(0x80040502);
inline constexpr qint32 SerialNotOpen = qint32(0x80040503);
inline constexpr qint32 SerialWriteFailed = qint32(0x80040504);
inline constexpr qint32 ConversionFailed =
    qint32(0x8004050D); // a text that does not convert (13, the number of a failed conversion)
inline constexpr qint32 ProfileFailed = qint32(0x80040510);
inline constexpr qint32 DeviceBusy = qint32(0x80040511);
inline constexpr qint32 NoDisplay = qint32(0x80040512);
inline constexpr qint32 HandshakeRefused = qint32(0x80040513);
inline constexpr qint32 PositionReset = qint32(0x80040514);
// A reply of the right length but the wrong form, or with bytes after it:
// the link can no longer be trusted to keep replies in step.
inline constexpr qint32 BadReply = qint32(0x80040515);
inline constexpr qint32 ConnectUnderWay = qint32(0x80040516);
// A setup is being made already (the dialog is open, or one from the setup
// page is being taken).
inline constexpr qint32 SetupInUse = qint32(0x80040517);
// A change of the setup that cannot be made now (the focuser connected) or
// in the way it was asked for.
inline constexpr qint32 SetupRefused = qint32(0x80040518);

inline const QString DriverSource = QStringLiteral("ASCOM ZEPRA_KELTO");
} // namespace errors

} // namespace kelto
