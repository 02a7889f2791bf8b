#pragma once

#include <QByteArray>
#include <QString>

namespace kelto::alpaca {

// What the setup page shows: the driver's state and where its settings are
// changed.
struct SetupPageState {
    QString deviceName;
    bool connected = false;
    bool absolute = true;
    qint32 position = 0;
    bool hasTemperature = false;
    double temperature = 0;
    bool centigrade = true;
    QString listenUrl;    // "http://127.0.0.1:11111/"
    QString settingsFile; // the settings store's file
    QString uniqueId;
};

// A small self-contained HTML page (UTF-8); every text from outside is
// escaped.
QByteArray setupPageHtml(const SetupPageState &state);

} // namespace kelto::alpaca
