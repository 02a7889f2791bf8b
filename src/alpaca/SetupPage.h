// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace kelto::alpaca {

// The maker and the program's version ("6.0.7"), as the management API and
// the page name them.
inline const QString Manufacturer = QStringLiteral("ZEPRA");
QString programVersion();

// What the setup page is made from.  The focuser's live state is not in
// it: the page reads that itself, through the driver's own Alpaca API and
// the page's own resources (PageApi).
struct SetupPageState {
    QString deviceName;
    QString description;
    QString driverVersion;
    QString manufacturer;
    QString programVersion;
    bool absolute = true;
    qint32 manualStep = 0; // the hand box's step, for the page's In and Out
    QString listenUrl;     // "http://127.0.0.1:11111/"
    QString uniqueId;
    QString settingsFile;   // empty: not shown (a peer that is not on this machine)
    bool openSetup = false; // the device's setup page: the setup part shown open
};

// The setup page: a self-contained HTML page (UTF-8, no outside resources,
// the chart drawn by its own script) that is the focuser's control panel and
// the setup dialog's equal.  It refreshes connection, position, movement and
// temperature twice a second, and connects, disconnects, moves to a
// position, steps in and out, halts and sends the focuser to a stored
// position, each by a same-origin request to the device API as its own
// client, a button enabled only when it can act; a refusal shows the
// driver's own text.  It draws the night's history, lists the operator's
// messages, and shows and saves the setup and the traces.  Light, dark and
// red night themes, the choice kept by the browser.  Every text from
// outside is escaped.
QByteArray setupPageHtml(const SetupPageState &state);

} // namespace kelto::alpaca
