// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace kelto {

struct DriverState;

// Opens an address in the default browser; tells the operator when no
// browser could be started.
void OpenUrl(DriverState &s, const QString &url);

// Puts a window into (or takes it out of) the stay-on-top layer, keeping its
// place and size, and activates it.
void SetTopMost(QWidget *window, bool onTop);

} // namespace kelto
